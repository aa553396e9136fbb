#include "recording_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "trace/proxy_files.hpp"

namespace zeb9::trace_test {

namespace {

namespace fs = std::filesystem;

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// A folder of this process's own for the proxy's recordings, named before the proxy starts.
const fs::path& RecordingsRoot() {
    static const fs::path root = [] {
        fs::path folder = fs::temp_directory_path() / ("zeb9-trace-tests-" + std::to_string(
#ifdef _WIN32
                                                                                 _getpid()
#else
                                                                                 getpid()
#endif
                                                                                     ));
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        SetEnvironment(trace::kRecordingsRootVariable, folder.string());
        // Room enough for any test here, and little to leave behind.
        SetEnvironment(trace::kCapacityVariable, "256");
#ifndef _WIN32
        // Kept where nothing destroys it before the process's end. Windows keeps a file mapped
        // until then, and removes no folder that holds one.
        static char removedAtExit[4096];
        std::snprintf(removedAtExit, sizeof removedAtExit, "%s", folder.string().c_str());
        std::atexit([] {
            std::error_code unremoved;
            fs::remove_all(removedAtExit, unremoved);
        });
#endif
        return folder;
    }();
    return root;
}

}  // namespace

const sim::Zeb9Library& LibraryAlone() {
    static const sim::Zeb9Library library(ZEB9_TRACE_TEST_LIBRARY);
    return library;
}

const sim::Zeb9Library& Proxy() {
    RecordingsRoot();
    static const sim::Zeb9Library proxy(ZEB9_TRACE_TEST_PROXY);
    return proxy;
}

std::string RecordingFolder() {
    for (const fs::directory_entry& entry : fs::directory_iterator(RecordingsRoot())) {
        if (entry.is_directory()) return entry.path().string();
    }
    return {};
}

trace::Recording ReadThisRecording() {
    trace::Recording recording;
    // Nothing yet before the proxy's first OpenZEB9.
    if (RecordingFolder().empty()) return recording;
    const trace::ReadResult read = trace::ReadRecording(RecordingFolder(), recording);
    EXPECT_EQ(read.status, trace::ReadStatus::Read) << read.error;
    return recording;
}

std::vector<trace::Record> RecordsFrom(const trace::Recording& recording, std::uint64_t from) {
    std::vector<trace::Record> records;
    for (const trace::Record& record : recording.records) {
        if (record.sequence >= from) records.push_back(record);
    }
    return records;
}

}  // namespace zeb9::trace_test
