// Where the DDI's calling convention passes a call's fifth argument. Windows x64 passes it on the
// stack, and a call that ends a hook is made by a jump only when it passes on, untouched, the one
// the hook was given; System V passes it in a register, which a hook that calls the host first
// would save and restore around that call, where keeping it in the shim costs less.
#pragma once

namespace zeb9 {

#if defined(_WIN64)
inline constexpr bool kFifthArgumentOnStack = true;
#else
inline constexpr bool kFifthArgumentOnStack = false;
#endif

}  // namespace zeb9
