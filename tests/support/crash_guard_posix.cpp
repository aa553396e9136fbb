#include "support/crash_guard.hpp"

namespace zeb9::test {

// A crash on Linux already ends the process with a signal.
void InstallCrashGuard() {}

}  // namespace zeb9::test
