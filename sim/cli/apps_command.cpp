/*
 * Prints the application table, ids from 1 up to but not including kAppKeyCount, either as
 * indented JSON or as text columns, and returns 0 in both cases.
 */
#include <fmt/format.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/commands.hpp"
#include "cli/describe.hpp"

namespace zeb9::sim {

int ListApps(bool json) {
    if (json) {
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t id = 1; id < kAppKeyCount; ++id) {
            const AppRow& row = kAppTable[id];
            rows.push_back({{"appId", id},
                            {"key", row.key},
                            {"executable", std::string(row.key) + ".exe"},
                            {"actions", RowActionClauses(row)}});
        }
        fmt::print("{}\n", rows.dump(2));
        return 0;
    }
    // The column is as wide as its heading or the longest name, whichever is longer; the 4 is the
    // length of ".exe", so a key of 12 characters needs 16.
    std::size_t keyWidth = std::strlen("executable");
    for (std::size_t id = 1; id < kAppKeyCount; ++id) keyWidth = std::max(keyWidth, std::strlen(kAppTable[id].key) + 4);
    // The inner braces take keyWidth as the field's width, so heading and rows must pass it in the
    // same place.
    fmt::print("{:>5}  {:<{}}  {}\n", "AppId", "executable", keyWidth, "what it gets");
    for (std::size_t id = 1; id < kAppKeyCount; ++id) {
        const AppRow& row = kAppTable[id];
        fmt::print("{:>5}  {:<{}}  {}\n", id, std::string(row.key) + ".exe", keyWidth, RowActionsText(row));
    }
    fmt::print("Names match whole, without ASCII case, by the executable's base name without its extension.\n");
    return 0;
}

}  // namespace zeb9::sim
