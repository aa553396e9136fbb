// Host calls as one line of text each, with handles by the names the script gave them.
#pragma once

#include <map>
#include <string>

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

}  // namespace zeb9::sim
