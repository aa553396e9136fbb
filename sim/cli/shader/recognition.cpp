/*
 * Reports which recognition tables know a shader and which come close. Recognise hashes the first
 * codeSize bytes once per checksum, walks the fingerprint tables of the shader's kind, and then,
 * for pixel shaders, asks the two CRC-32C tables. The helpers turn a hit into text naming the
 * applications, the shim, the row and the replacement. TableRows computes the same checksums to
 * print rows that would make a shader match.
 */
#include "cli/shader/recognition.hpp"

#include <fmt/format.h>

#include "apps/device_shim_catalog.hpp"
#include "apps/draw_time_pixel_shader_shim.hpp"
#include "apps/draw_time_vertex_shader_shim.hpp"
#include "apps/replacement_programs.hpp"
#include "apps/shader_mark_shim.hpp"
#include "apps/shader_substitution_shim.hpp"
#include "apps/two_light_shader_shim.hpp"
#include "checksums/crc32c.hpp"
#include "checksums/shader_fingerprint.hpp"
#include "entry/app_table.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9::sim {

namespace {

using bytecode::ShaderKind;

// The shims that recognise shaders by size and fingerprint, what each does with one, and
// the table it searches.
struct FingerprintTable {
    DeviceShimKind shim;
    ShaderKind kind;
    const char* effect;  // {} is the replacement's name
    std::span<const RecognisedShader> rows;
};

// Built at first use: the tables are the library's objects, of other translation units.
std::span<const FingerprintTable> FingerprintTables() {
    static const FingerprintTable tables[] = {
        {DeviceShimKind::ShaderSubstitution, ShaderKind::Pixel, "replaced at creation by {}", kSubstitutionTable},
        {DeviceShimKind::DrawTimePixelShader, ShaderKind::Pixel, "{} bound in its place at draws while c0.x is 0",
         kVolumeLookupRecognitionTable},
        {DeviceShimKind::TwoLightShader, ShaderKind::Vertex,
         "{} created beside it and bound in its place while i0.x is 2", kTwoLightRecognitionTable},
        {DeviceShimKind::DrawTimeVertexShader, ShaderKind::Vertex,
         "{} created beside it and bound in its place at draws while c10.z and c10.w are 0", kVertexSubstitutionTable},
    };
    return tables;
}

// The applications whose row installs `shim`, as "acad" or "csgo", "dota2".
std::string ApplicationsWith(DeviceShimKind shim) {
    std::string names;
    // Starts at 1, so the entry with id 0 is never named. The result is empty when no application
    // installs the shim.
    for (std::size_t id = 1; id < kAppKeyCount; ++id) {
        if (kAppTable[id].shim != shim) continue;
        names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", kAppTable[id].key);
    }
    return names;
}

std::string ProgramName(std::span<const std::uint32_t> tokens) {
    for (const CataloguedProgram& entry : kReplacementPrograms) {
        // Compares addresses, not contents: only a span that points at a catalogued program's own
        // tokens gets its name. A copy is described by size, so 98 tokens read as "a program of
        // 392 bytes".
        if (entry.program.tokens.data() == tokens.data()) return entry.program.name;
    }
    return fmt::format("a program of {} bytes", tokens.size_bytes());
}

std::string RowName(const FingerprintTable& table, std::size_t row) {
    return fmt::format("{} ({}, row {})", ApplicationsWith(table.shim), DeviceShimTypeOf(table.shim).name, row);
}

}  // namespace

Recognition Recognise(ShaderKind kind, std::span<const std::uint32_t> tokens, std::uint32_t codeSize) {
    Recognition result;
    // The span's length isn't passed on, so `tokens` must hold at least codeSize bytes.
    const std::uint64_t fingerprint = ShaderFingerprint(tokens.data(), codeSize);
    for (const FingerprintTable& table : FingerprintTables()) {
        if (table.kind != kind) continue;
        for (std::size_t row = 0; row < table.rows.size(); ++row) {
            const RecognisedShader& entry = table.rows[row];
            // A near miss needs an equal size, so rows of other sizes are passed over silently.
            // The search goes on after a match, so one shader can have several matches and near
            // misses together.
            if (entry.codeSize != codeSize) continue;
            if (entry.fingerprint == fingerprint) {
                result.matches.push_back(RowName(table, row) + ": " +
                                         fmt::format(fmt::runtime(table.effect), ProgramName(entry.replacement)));
            } else {
                result.nearMisses.push_back(fmt::format("{} has {} bytes with fingerprint 0x{:016X}",
                                                        RowName(table, row), entry.codeSize, entry.fingerprint));
            }
        }
    }
    if (kind == ShaderKind::Pixel) {
        const std::string marking = ApplicationsWith(DeviceShimKind::ShaderMark);
        const char* shim = DeviceShimTypeOf(DeviceShimKind::ShaderMark).name;
        const std::uint32_t crc = Crc32c(tokens.data(), codeSize);
        // This table is searched by checksum alone, so there is no size to compare and no near
        // miss to report. The mode-zero test below is independent, and a shader can match both.
        if (IsKnownShader(crc)) {
            result.matches.push_back(fmt::format(
                "{} ({}, known-shader table): marked with shaderMark 1 on adapters of model 0x4F6", marking, shim));
        }
        if (IsModeZeroShaderSize(codeSize)) {
            if (IsModeZeroShaderCrc(crc)) {
                result.matches.push_back(fmt::format(
                    "{} ({}, mode-zero shaders): modeWord 0 at its creation on other adapters", marking, shim));
            } else {
                // Shows this shader's own checksum, whereas the near misses above show the
                // fingerprint stored in the row.
                result.nearMisses.push_back(
                    fmt::format("{} ({}, mode-zero shaders) takes shaders of {} bytes, but not of CRC-32C 0x{:08X}",
                                marking, shim, codeSize, crc));
            }
        }
    }
    return result;
}

std::string TableRows(std::span<const std::uint32_t> tokens, std::uint32_t codeSize) {
    // Doubled braces print as single ones, so a size of 392 begins the row with "{392, 0x". The
    // hexadecimal values are padded to 16 and 8 digits.
    return fmt::format(
        "// a row of a shim's recognition table: code size, fingerprint, the program given in its place\n"
        "{{{}, 0x{:016X}ull, kReplacementProgram.tokens}},\n"
        "// a value of the known-shader table (kept ascending)\n"
        "0x{:08X},\n",
        codeSize, ShaderFingerprint(tokens.data(), codeSize), Crc32c(tokens.data(), codeSize));
}

}  // namespace zeb9::sim
