// fixture: a capture written as the token file the tests find a recognised shader by.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bytecode/names.hpp"
#include "checksums/crc32c.hpp"
#include "checksums/shader_fingerprint.hpp"
#include "cli/shader/shader_commands.hpp"
#include "cli/shader/shader_source.hpp"
#include "file_bytes.hpp"

namespace zeb9::sim {

namespace {

// Every refusal in this command, from an unreadable capture to a failed write, ends with this one
// exit code.
int Fail(const std::string& message) {
    fmt::print(stderr, "zeb9-sim: {}\n", message);
    return kShaderUnreadable;
}

// The model of a version token, or none for another word.
std::optional<bytecode::Version> VersionOf(std::uint32_t token) {
    // The upper half tells the stage, 0xFFFE for vertex and 0xFFFF for pixel; anything else is
    // refused before it can go into a file name.
    if ((token >> 16) != 0xFFFEu && (token >> 16) != 0xFFFFu) return std::nullopt;
    bytecode::Version version;
    version.kind = (token >> 16) == 0xFFFFu ? bytecode::ShaderKind::Pixel : bytecode::ShaderKind::Vertex;
    // The casts keep the low byte of what is left: 0xFFFF0300 gives pixel, major 3 and minor 0.
    version.major = static_cast<std::uint8_t>(token >> 8);
    version.minor = static_cast<std::uint8_t>(token);
    version.token = token;
    return version;
}

// "vs_2_0" as the fixtures' names write it: "vs20".
std::string ShortModelName(const bytecode::Version& version) {
    std::string name = bytecode::ModelName(version);
    std::erase(name, '_');
    return name;
}

// Builds the whole file in memory, with the checksums passed in so that header and file name show
// the same values. The text depends only on the arguments, with no time or folder in it, so
// repeating the command yields identical contents.
std::string FixtureText(const std::string& name, const std::string& capture, const ShaderSource& shader,
                        const bytecode::Version& version, std::uint64_t fingerprint, std::uint32_t crc) {
    std::string text = fmt::format(
        "# Direct3D 9 shader token stream test fixture: {}\n"
        "# model: {} (version token 0x{:08X})\n"
        "# sizeInBytes: {}\n"
        "# tokens: {}\n"
        "# fingerprint: 0x{:016X}\n"
        "# crc32c: 0x{:08X}\n"
        "# kind: capture (written by zeb9-sim shader fixture from {})\n",
        name, bytecode::ModelName(version), version.token, shader.codeSize, shader.tokens.size(), fingerprint, crc,
        std::filesystem::path(capture).filename().string());
    // Lists all the tokens loaded, eight to a line, with a line break after the last even when its
    // line is short.
    for (std::size_t i = 0; i < shader.tokens.size(); ++i)
        text += fmt::format("0x{:08X}{}", shader.tokens[i], i % 8 == 7 || i + 1 == shader.tokens.size() ? "\n" : " ");
    return text;
}

}  // namespace

int ShaderFixture(const std::string& capture, const std::string& folder) {
    ShaderSource shader;
    std::string error;
    if (!LoadShader(capture, false, shader, error)) return Fail(error);
    const std::optional<bytecode::Version> version = VersionOf(shader.tokens.front());
    // Checked before anything is computed, since the model is the first part of the file's name.
    if (!version)
        return Fail(fmt::format("{}: its first token 0x{:08X} is no shader version", capture, shader.tokens.front()));
    // The checksums run over the code tokens and codeSize, the same inputs that recognition uses,
    // so the fingerprint in the name can be compared with a table row's.
    const std::span<const std::uint32_t> tokens = CodeTokens(shader);
    const std::uint64_t fingerprint = ShaderFingerprint(tokens.data(), shader.codeSize);
    const std::uint32_t crc = Crc32c(tokens.data(), shader.codeSize);
    // The name the tests find a recognised shader's fixture by, its size and fingerprint last.
    const std::string name =
        fmt::format("{}-{}-{:016x}.tokens", ShortModelName(*version), shader.codeSize, fingerprint);
    // The name has the fingerprint in lower-case hex, while the header and messages print it in
    // upper case. An empty folder becomes the current one, and the path is written with forward
    // slashes on every platform.
    const std::string path = (std::filesystem::path(folder.empty() ? "." : folder) / name).generic_string();
    const std::string text = FixtureText(name, capture, shader, *version, fingerprint, crc);

    std::string existing;
    std::string unread;
    // A failed read is taken to mean that there is no such file yet, so its message is dropped and
    // writing goes ahead.
    if (ReadFileText(path, existing, unread)) {
        // The comparison covers the header too, including the capture's file name: the same shader
        // from a.bin and then from b.bin differs in that line and is refused, while repeating the
        // first command returns 0 without writing.
        if (existing != text) return Fail(path + " is there already with other contents; it is left as it is");
        fmt::print("{} is there already\n", path);
        return 0;
    }
    // Reset here because the failed read just above may have set it, and the message below should
    // tell of the write.
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    // A short write and a failed flush count as failures just like a failed open; after either, a
    // partial file may remain at the path.
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
        std::fflush(file.get()) != 0) {
        return Fail("cannot write " + path + ": " + std::strerror(errno));
    }
    fmt::print("wrote {}: {}, {} bytes, fingerprint 0x{:016X}\n", path, bytecode::ModelName(*version), shader.codeSize,
               fingerprint);
    return 0;
}

}  // namespace zeb9::sim
