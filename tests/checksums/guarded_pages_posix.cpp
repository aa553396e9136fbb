/*
 * Maps whole pages of writable tokens with an inaccessible page on each side, so a read or write
 * just outside them faults.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#include "guarded_pages.hpp"

namespace zeb9::test {

GuardedTokens::GuardedTokens(std::size_t count) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 1025 tokens (4100 bytes) take 8192.
    const std::size_t dataBytes = (count * sizeof(std::uint32_t) + page - 1) / page * page;
    mappedBytes_ = dataBytes + 2 * page;
    mapping_ = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    auto* bytes = static_cast<unsigned char*>(mapping_);
    // A throwing constructor never runs the destructor, so the mapping is released here.
    if (mprotect(bytes, page, PROT_NONE) != 0 || mprotect(bytes + page + dataBytes, page, PROT_NONE) != 0) {
        munmap(mapping_, mappedBytes_);
        throw std::runtime_error("mprotect failed");
    }
    first_ = reinterpret_cast<std::uint32_t*>(bytes + page);
    end_ = reinterpret_cast<std::uint32_t*>(bytes + page + dataBytes);
}

GuardedTokens::~GuardedTokens() { munmap(mapping_, mappedBytes_); }

}  // namespace zeb9::test
