/*
 * Reserves and commits whole pages of tokens in one allocation, then makes its first and last page
 * inaccessible so that stepping outside the tokens faults.
 */
#include <windows.h>

#include <stdexcept>

#include "guarded_pages.hpp"

namespace zeb9::test {

GuardedTokens::GuardedTokens(std::size_t count) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
    const std::size_t dataBytes = (count * sizeof(std::uint32_t) + page - 1) / page * page;
    mappedBytes_ = dataBytes + 2 * page;
    mapping_ = VirtualAlloc(nullptr, mappedBytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping_ == nullptr) throw std::runtime_error("VirtualAlloc failed");
    auto* bytes = static_cast<unsigned char*>(mapping_);
    DWORD previous = 0;
    // VirtualProtect fails without somewhere to store the old protection, though that value goes
    // unused.
    if (!VirtualProtect(bytes, page, PAGE_NOACCESS, &previous) ||
        !VirtualProtect(bytes + page + dataBytes, page, PAGE_NOACCESS, &previous)) {
        // MEM_RELEASE requires size 0 and frees the whole reservation; the destructor won't run
        // after a throw.
        VirtualFree(mapping_, 0, MEM_RELEASE);
        throw std::runtime_error("VirtualProtect failed");
    }
    first_ = reinterpret_cast<std::uint32_t*>(bytes + page);
    end_ = reinterpret_cast<std::uint32_t*>(bytes + page + dataBytes);
}

GuardedTokens::~GuardedTokens() { VirtualFree(mapping_, 0, MEM_RELEASE); }

}  // namespace zeb9::test
