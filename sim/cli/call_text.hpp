// Host calls as one line of text each, with handles by the names the script gave them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "simulated_host.hpp"

namespace zeb9::sim {

class HandleNames {
public:
    void name(ddi::HANDLE handle, const std::string& name) { names_[handle] = name; }
    bool named(ddi::HANDLE handle) const { return names_.count(handle) != 0; }
    // The script's name, or "host#N" for a handle the script never named, N in order of
    // first appearance, so that the text does not depend on the handles' values.
    std::string of(ddi::HANDLE handle);

private:
    std::map<ddi::HANDLE, std::string> names_;
    std::size_t unnamed_ = 0;
};

std::string HostCallText(const HostCall& call, HandleNames& names);

std::string ResultText(ddi::HRESULT result);

// The lines `run` prints of what reached the host and of the host's device record, for a
// played script and for a recording alike, so that the two compare line for line.
std::string HostLine(const HostCall& call, HandleNames& names);
// The record as the host holds it once the device is made; `withShim` when the library has put
// its shim in the header's first field.
std::string RecordLine(const host::DeviceShimHeader& header, bool withShim);
// What changed in the record across a call.
std::vector<std::string> RecordChangeLines(const host::DeviceShimHeader& before, const host::DeviceShimHeader& after);

}  // namespace zeb9::sim
