// GoogleTest's main for every suite, with the crash guard that Windows needs.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/crash_guard.hpp"

int main(int argc, char** argv) {
    // A pipe fully buffers stdout under msvcrt; a crash would lose the report.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    zeb9::test::InstallCrashGuard();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
