// Prints the library's application table, one row a line from AppId 0 ("None") on: the
// AppId, the device shim's name (empty for none) and the key, separated by tabs. ctest
// registers each application's tests from these lines (app_tests_from_rows.cmake), and
// scripts that run something under every application's name read them too.
#include <cstdio>

#include "entry/app_table.hpp"

int main() {
    for (std::size_t id = 0; id < zeb9::kAppKeyCount; ++id) {
        const zeb9::AppRow& row = zeb9::kAppTable[id];
        const char* shim = row.shim == zeb9::DeviceShimKind::None ? "" : zeb9::DeviceShimTypeOf(row.shim).name;
        std::printf("%u\t%s\t%s\n", static_cast<unsigned>(id), shim, row.key);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
