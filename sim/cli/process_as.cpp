#include "cli/process_as.hpp"

#include <cstdio>

namespace zeb9::sim {

std::string AsWindowsKeepsIt(const std::string& name) {
    const std::size_t last = name.find_last_not_of(". ");
    return last == std::string::npos ? std::string{} : name.substr(0, last + 1);
}

int RunAs(const std::string& name, const std::vector<std::string>& arguments) {
    std::fflush(nullptr);
    std::string error;
    const int code = RunSelfAs(AsWindowsKeepsIt(name), arguments, error);
    if (code < 0) {
        std::fprintf(stderr, "zeb9-sim: %s\n", error.c_str());
        return 1;
    }
    return code;
}

}  // namespace zeb9::sim
