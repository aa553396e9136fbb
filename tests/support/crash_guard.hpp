#pragma once

namespace zeb9::test {

// Makes an unhandled exception end the process with a non-zero code. Under Wine a
// crash can otherwise exit 0 and pass.
void InstallCrashGuard();

}  // namespace zeb9::test
