/*
 * Names shader code by its model, size in bytes and fingerprint, and keeps it as a file of that
 * name in the recording's folder. KeepShader checks the input before ShaderFileName reads the
 * version token from it.
 */
#include "trace/shader_capture.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "checksums/shader_fingerprint.hpp"
#include "trace/proxy_state.hpp"

namespace zeb9::trace {

namespace {

// "ps30", "vs11", "ps2x", "vs3sw", as the fixtures' names shorten the model's name.
void ModelName(std::uint32_t token, char (&model)[16]) noexcept {
    // The high half tells pixel (0xFFFF) from vertex (0xFFFE) code, the low half holds major and
    // minor: 0xFFFF0300 becomes ps30.
    const std::uint32_t kind = token >> 16;
    if (kind != 0xFFFFu && kind != 0xFFFEu) {
        std::snprintf(model, sizeof model, "unknown");
        return;
    }
    const unsigned major = (token >> 8) & 0xFFu;
    const unsigned minor = token & 0xFFu;
    const char* stage = kind == 0xFFFFu ? "ps" : "vs";
    // Must come before the general form, which would turn 2.1 into ps21.
    if (major == 2 && minor == 1) {
        std::snprintf(model, sizeof model, "%s2x", stage);
    } else if (minor == 0xFF) {
        std::snprintf(model, sizeof model, "%s%usw", stage, major);
    } else {
        std::snprintf(model, sizeof model, "%s%u%u", stage, major, minor);
    }
}

}  // namespace

void ShaderFileName(const std::uint32_t* tokens, std::uint32_t sizeInBytes,
                    char (&name)[kShaderFileNameSize]) noexcept {
    char model[16];
    ModelName(tokens[0], model);
    std::snprintf(name, sizeof name, "%s-%" PRIu32 "-%016" PRIx64 ".bin", model, sizeInBytes,
                  ShaderFingerprint(tokens, sizeInBytes));
}

bool KeepShader(const void* code, std::uint32_t sizeInBytes, char (&name)[kShaderFileNameSize]) noexcept {
    // Shorter code has no whole version token to read; name is left unwritten then.
    if (code == nullptr || sizeInBytes < sizeof(std::uint32_t)) return false;
    ShaderFileName(static_cast<const std::uint32_t*>(code), sizeInBytes, name);
    platform::Path path = RecordingFolder();
    // A capture of that name is the same shader: nothing to write again.
    if (path.append(name)) platform::WriteNewFile(path, code, sizeInBytes);
    // True even where the append or the write failed: name is filled either way.
    return true;
}

}  // namespace zeb9::trace
