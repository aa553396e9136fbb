// Tokens between two pages the process may not touch, so that a checksum that
// reads one byte before its input or past its end faults instead of passing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb9::test {

class GuardedTokens {
public:
    // At least `count` tokens; first() lies just after a guard page and end()
    // just before one.
    explicit GuardedTokens(std::size_t count);
    ~GuardedTokens();
    GuardedTokens(const GuardedTokens&) = delete;
    GuardedTokens& operator=(const GuardedTokens&) = delete;

    std::uint32_t* first() const { return first_; }
    std::uint32_t* end() const { return end_; }

private:
    void* mapping_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::uint32_t* first_ = nullptr;
    std::uint32_t* end_ = nullptr;
};

}  // namespace zeb9::test
