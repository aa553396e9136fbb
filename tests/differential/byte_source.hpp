// The choices of a call sequence, read from a byte string: the fuzzer's input, or the seeded
// driver's random bytes. Past the end every choice reads as zero, so any input is a sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zeb9::differential {

class ByteSource {
public:
    explicit ByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool exhausted() const { return next_ >= bytes_.size(); }

    std::uint8_t byte() { return next_ < bytes_.size() ? bytes_[next_++] : 0; }

    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t{byte()} << (8 * i);
        return value;
    }

    // A value below count (count at least 1): one byte for small counts, else two.
    std::uint32_t below(std::uint32_t count) {
        if (count <= 256) return byte() % count;
        const std::uint32_t wide = byte() | (std::uint32_t{byte()} << 8);
        return wide % count;
    }

    bool oneIn(std::uint32_t count) { return below(count) == 0; }

    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(static_cast<std::uint32_t>(N))];
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
};

}  // namespace zeb9::differential
