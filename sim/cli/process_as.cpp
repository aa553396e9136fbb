/*
 * Flushes the output streams before the copy starts, so that text printed earlier comes out first,
 * and turns a negative result into exit code 1.
 */
#include "cli/process_as.hpp"

#include <cstdio>

namespace zeb9::sim {

int RunAs(const std::string& name, const std::vector<std::string>& arguments) {
    std::fflush(nullptr);
    std::string error;
    const int code = RunSelfAs(name, arguments, error);
    if (code < 0) {
        std::fprintf(stderr, "zeb9-sim: %s\n", error.c_str());
        return 1;
    }
    return code;
}

}  // namespace zeb9::sim
