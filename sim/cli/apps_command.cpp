#include <fmt/format.h>

#include <cstring>

#include "cli/commands.hpp"
#include "cli/describe.hpp"

namespace zeb9::sim {

int ListApps() {
    std::size_t keyWidth = std::strlen("executable");
    for (std::size_t id = 1; id < kAppKeyCount; ++id) keyWidth = std::max(keyWidth, std::strlen(kAppTable[id].key) + 4);
    fmt::print("{:>5}  {:<{}}  {}\n", "AppId", "executable", keyWidth, "what it gets");
    for (std::size_t id = 1; id < kAppKeyCount; ++id) {
        const AppRow& row = kAppTable[id];
        fmt::print("{:>5}  {:<{}}  {}\n", id, std::string(row.key) + ".exe", keyWidth, RowActionsText(row));
    }
    fmt::print("Names match whole, without ASCII case, by the executable's base name without its extension.\n");
    return 0;
}

}  // namespace zeb9::sim
