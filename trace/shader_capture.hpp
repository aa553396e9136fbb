// Every shader created is kept beside the records as a raw capture, named as the fixtures are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb9::trace {

inline constexpr std::size_t kShaderFileNameSize = 64;

// "ps30-392-3c8c2390334ee20a.bin": the model of the version token, the size in bytes and the
// fingerprint the shims recognise shaders by. `tokens` holds sizeInBytes bytes, at least 4.
void ShaderFileName(const std::uint32_t* tokens, std::uint32_t sizeInBytes, char (&name)[kShaderFileNameSize]) noexcept;

// Names the capture and writes it into the recording's folder unless a capture of that name
// is there already. False when there is no code to keep.
bool KeepShader(const void* code, std::uint32_t sizeInBytes, char (&name)[kShaderFileNameSize]) noexcept;

}  // namespace zeb9::trace
