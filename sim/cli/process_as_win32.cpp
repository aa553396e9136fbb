#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/process_as.hpp"
#include "platform.hpp"

namespace zeb9::sim {

namespace fs = std::filesystem;

bool IsProcessName(const std::string& name) {
    return !AsWindowsKeepsIt(name).empty() && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

namespace {

std::string SystemError(const char* what) {
    // Fetched before any other call can overwrite the thread's last error.
    const DWORD code = GetLastError();
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string reason(text, length);
    // System messages end in a full stop and a line break, which would spoil a one-line report.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty()) reason = "error " + std::to_string(code);
    return std::string(what) + ": " + reason;
}

// Removes the folder however the run ends. The copy's image may stay mapped for a moment
// after its process has ended, so the removal is tried a few times.
struct TemporaryFolder {
    fs::path path;
    ~TemporaryFolder() {
        if (path.empty()) return;
        // Up to 50 tries 20 ms apart make about one second, after which the folder is left where
        // it is.
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::error_code failure;
            fs::remove_all(path, failure);
            if (!failure) return;
            Sleep(20);
        }
    }
};

// One argument as CommandLineToArgvW and the C runtime split it back.
void AppendQuoted(std::string& line, const std::string& argument) {
    if (!line.empty()) line += ' ';
    // An empty argument must be written as a pair of quotes, or the child would not see it at all.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    // Backslashes are special only in front of a quote, so a run of them is counted and written
    // once the next character is known. Before a quote, n become 2n + 1, the last one escaping the
    // quote; before another character they stay n.
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            line.append(2 * backslashes + 1, '\\');
        else
            line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows directly, so a trailing run is doubled: one backslash at the end
    // becomes two and does not escape that quote.
    line.append(2 * backslashes, '\\');
    line += '"';
}

// A missing or invalid handle is returned as it is, without marking it inheritable.
HANDLE InheritableStandardHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

}  // namespace

int RunSelfAs(const std::string& name, const std::vector<std::string>& arguments, std::string& error) {
    if (!IsProcessName(name)) {
        error = "'" + name + "' is not a file name";
        return -1;
    }
    std::error_code failure;
    const fs::path temporary = fs::temp_directory_path(failure);
    if (failure) {
        error = "cannot find the temporary folder: " + failure.message();
        return -1;
    }
    TemporaryFolder folder;
    // An existing folder moves the search on to the next number. The path is stored only after
    // this call has created the folder, so the destructor cannot delete one that belonged to
    // another run.
    for (unsigned attempt = 0; folder.path.empty(); ++attempt) {
        const fs::path candidate =
            temporary / ("zeb9-sim." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(attempt));
        if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
            folder.path = candidate;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 1000) {
            error = SystemError("cannot create a temporary folder");
            return -1;
        }
    }
    const std::string copy = (folder.path / name).string();
    // TRUE makes the copy fail if the target exists, instead of replacing it.
    if (!CopyFileA(platform::ExecutablePath().c_str(), copy.c_str(), TRUE)) {
        error = SystemError(("cannot copy this program to " + copy).c_str());
        return -1;
    }

    std::string line;
    // The copy's own path goes first, since the child takes the first element as its program name.
    AppendQuoted(line, copy);
    for (const std::string& argument : arguments) AppendQuoted(line, argument);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The three handles are used only with this flag, and reach the child only because
    // CreateProcessA is also told to inherit handles.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = InheritableStandardHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = InheritableStandardHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = InheritableStandardHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(copy.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        error = SystemError("cannot start a process");
        return -1;
    }
    // The thread handle is not needed, but the process handle must stay open until the exit code
    // has been read.
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (!known) {
        error = SystemError("lost the process");
        return -1;
    }
    // An exception code, not an exit code.
    if (code >= 0xC0000000u) {
        char text[64];
        std::snprintf(text, sizeof text, "ended by exception 0x%08lX", static_cast<unsigned long>(code));
        error = "the process as " + name + " " + text;
        return -1;
    }
    return static_cast<int>(code);
}

}  // namespace zeb9::sim
