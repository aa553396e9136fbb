// Whether a host call of a replay is the one a recording saw: the entry, every argument (a
// value, a handle by its name, what a pointer points to byte for byte, less the bytes that are
// addresses, padding or what the call writes), the result, the handle made and the device
// record the host saw at the call.
#pragma once

#include <string>

#include "cli/call_text.hpp"
#include "simulated_host.hpp"

namespace zeb9::sim {

// The first difference, in words ("argument 0 (hShader): zeb9#1, recorded scene"), or empty
// when there is none. `headerKnown`: the recording has the device record at the call.
std::string HostCallDifference(const HostCall& replayed, const HostCall& recorded, bool headerKnown,
                               HandleNames& names);

// The first difference of two device records in the fields the library writes, or empty.
std::string RecordDifference(const host::DeviceShimHeader& replayed, const host::DeviceShimHeader& recorded);

}  // namespace zeb9::sim
