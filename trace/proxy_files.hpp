// Where the proxy finds the shipped library and where it writes its recording.
#pragma once

#include <cstdint>

#include "trace/proxy_platform.hpp"

namespace zeb9::trace {

// The shipped library, beside the proxy under this name, which it loads by its full path.
#ifdef _WIN32
inline constexpr char kTracedLibraryFileName[] = "zeb9-traced.dll";
#else
inline constexpr char kTracedLibraryFileName[] = "libzeb9-traced.so";
#endif

// The folder under which each process gets its own; by default zeb9-trace in the user's
// temporary folder.
inline constexpr char kRecordingsRootVariable[] = "ZEB9_TRACE_DIR";
// The recording file's capacity in MiB, DefaultCapacityMiB unless set.
inline constexpr char kCapacityVariable[] = "ZEB9_TRACE_CAPACITY_MB";
inline constexpr std::uint64_t kDefaultCapacityMiB = 4096;

// Makes the process's folder, EXECUTABLE-PID (with -2, -3 ... if that is taken), and its file of
// records, mapped; null when either cannot be made.
void* OpenRecordingFile(const char* executableName, platform::Path& folder, std::uint64_t& capacity) noexcept;

}  // namespace zeb9::trace
