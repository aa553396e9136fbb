// What the proxy's tests share: the library alone and the proxy in front of a copy of it, and
// the recording the proxy writes for this process, in a folder of the test's own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "trace/trace_reader.hpp"
#include "zeb9_library.hpp"

namespace zeb9::trace_test {

const sim::Zeb9Library& LibraryAlone();
const sim::Zeb9Library& Proxy();

// The folder this process's recording is in, once the proxy has written to it; it is made the
// first time the proxy is asked for.
std::string RecordingFolder();

// The records of this process so far, read as a replay would (none before the proxy's first
// open); the test fails on a read error.
trace::Recording ReadThisRecording();

// The records from sequence number `from` on.
std::vector<trace::Record> RecordsFrom(const trace::Recording& recording, std::uint64_t from);

}  // namespace zeb9::trace_test
