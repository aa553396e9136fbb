// An application shader that a shim recognises when it is created: by its code size first
// and its fingerprint second, never by the fingerprint alone.
#pragma once

#include <cstdint>
#include <span>

#include "checksums/shader_fingerprint.hpp"

namespace zeb9 {

struct RecognisedShader {
    std::uint32_t codeSize;
    std::uint64_t fingerprint;
    // The program the host is given in its place or beside it.
    std::span<const std::uint32_t> replacement;

    std::uint32_t replacementSize() const noexcept { return static_cast<std::uint32_t>(replacement.size_bytes()); }
};

// The first row the shader is, or null. Only a shader of a row's size is fingerprinted, and
// at most once; null code is no row's and is never read.
inline const RecognisedShader* FindRecognisedShader(std::span<const RecognisedShader> rows, std::uint32_t sizeInBytes,
                                                    const std::uint32_t* tokens) noexcept {
    bool fingerprinted = false;
    std::uint64_t fingerprint = 0;
    for (const RecognisedShader& row : rows) {
        if (row.codeSize != sizeInBytes) continue;
        if (!fingerprinted) {
            if (tokens == nullptr) return nullptr;
            fingerprint = ShaderFingerprint(tokens, sizeInBytes);
            fingerprinted = true;
        }
        if (fingerprint == row.fingerprint) return &row;
    }
    return nullptr;
}

}  // namespace zeb9
