// Work a hook has only for the calls it watches is kept out of the hook. Drawn into it, the
// work's frame (saved registers, a host call to return to) would be set up on every call, also
// on the calls the hook only passes on, which then reach the host by a jump from a hook
// without a frame.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#define ZEB9_OUT_OF_LINE __declspec(noinline)
#else
#define ZEB9_OUT_OF_LINE [[gnu::noinline]]
#endif
