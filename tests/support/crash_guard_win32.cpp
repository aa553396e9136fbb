/*
 * Installs a process-wide filter that reports an unhandled exception's code on stderr and ends the
 * process with exit code 3.
 */
#include <windows.h>

#include <cstdio>

#include "support/crash_guard.hpp"

namespace zeb9::test {

namespace {

LONG WINAPI ReportAndTerminate(EXCEPTION_POINTERS* exception) {
    std::fprintf(stderr, "unhandled exception 0x%08lX\n",
                 static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
    // TerminateProcess does not flush C streams.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallCrashGuard() { SetUnhandledExceptionFilter(ReportAndTerminate); }

}  // namespace zeb9::test
