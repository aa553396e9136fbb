/*
 * Looks a shader up by code size and checksum in the tables the shims search, and words the
 * answers for people. Recognise walks the device shim types for the shader's stage, sorting rows
 * of the same size into matches and near misses, then puts a pixel shader through two CRC-32C
 * tests of the shader-mark shim. TableRows uses the same fingerprint to print rows ready to paste.
 * Both hand the checksums only a pointer and codeSize, so the tokens must hold at least codeSize
 * bytes.
 */
#include "cli/shader/recognition.hpp"

#include <fmt/format.h>

#include "apps/device_shim_catalog.hpp"
#include "apps/replacement_programs.hpp"
#include "apps/shader_mark_shim.hpp"
#include "checksums/crc32c.hpp"
#include "checksums/shader_fingerprint.hpp"
#include "entry/app_table.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9::sim {

namespace {

using bytecode::ShaderKind;

// The applications whose row installs `shim`, as "acad" or "csgo", "dota2".
std::string ApplicationsWith(DeviceShimKind shim) {
    std::string names;
    // Entry 0 of the table is passed over; the keys listed start at id 1.
    for (std::size_t id = 1; id < kAppKeyCount; ++id) {
        if (kAppTable[id].shim != shim) continue;
        names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", kAppTable[id].key);
    }
    return names;
}

// Finds the name by address: an entry matches only when its tokens start at the same place in
// memory, so a copy with equal words gets the size wording instead. Recognition rows therefore
// have to point at the catalogue's own arrays to be shown by name.
std::string ProgramName(std::span<const std::uint32_t> tokens) {
    for (const CataloguedProgram& entry : kReplacementPrograms) {
        if (entry.program.tokens.data() == tokens.data()) return entry.program.name;
    }
    return fmt::format("a program of {} bytes", tokens.size_bytes());
}

// The row number counts from 0 within that one shim's table, so it changes when rows are inserted
// above it.
std::string RowName(DeviceShimKind shim, std::size_t row) {
    return fmt::format("{} ({}, row {})", ApplicationsWith(shim), DeviceShimTypeOf(shim).name, row);
}

ShaderStage StageOf(ShaderKind kind) { return kind == ShaderKind::Pixel ? ShaderStage::Pixel : ShaderStage::Vertex; }

}  // namespace

// Different rows can add to both lists, and the search does not stop at the first match. Empty
// lists mean that no row of this stage has the size and, for a pixel shader, that the CRC tests
// found nothing either.
Recognition Recognise(ShaderKind kind, std::span<const std::uint32_t> tokens, std::uint32_t codeSize) {
    Recognition result;
    const std::uint64_t fingerprint = ShaderFingerprint(tokens.data(), codeSize);
    const std::span<const DeviceShimType* const> types = DeviceShimTypes();
    // The index is cast to DeviceShimKind below, so DeviceShimTypes() must list the types in the
    // enumeration's order; otherwise a row would be reported under another shim's applications.
    for (std::size_t shim = 0; shim < types.size(); ++shim) {
        const DeviceShimType& type = *types[shim];
        if (type.recognisedStage != StageOf(kind)) continue;
        for (std::size_t row = 0; row < type.recognised.size(); ++row) {
            const RecognisedShader& entry = type.recognised[row];
            // Size decides whether a row is worth mentioning: for a shader of 392 bytes, a
            // 392-byte row with another fingerprint is a near miss, while a 396-byte row is left
            // out altogether.
            if (entry.codeSize != codeSize) continue;
            const std::string name = RowName(static_cast<DeviceShimKind>(shim), row);
            if (entry.fingerprint == fingerprint) {
                // The effect text is itself a format string, known only at run time, and receives
                // the replacement's name as its one argument.
                result.matches.push_back(
                    name + ": " + fmt::format(fmt::runtime(type.replacementEffect), ProgramName(entry.replacement)));
            } else {
                result.nearMisses.push_back(
                    fmt::format("{} has {} bytes with fingerprint 0x{:016X}", name, entry.codeSize, entry.fingerprint));
            }
        }
    }
    if (kind == ShaderKind::Pixel) {
        const std::string marking = ApplicationsWith(DeviceShimKind::ShaderMark);
        const char* shim = DeviceShimTypeOf(DeviceShimKind::ShaderMark).name;
        const std::uint32_t crc = Crc32c(tokens.data(), codeSize);
        // This test goes by CRC alone, so it has no near miss to report. It is independent of the
        // next one, and a shader can be in both.
        if (IsKnownShader(crc)) {
            result.matches.push_back(fmt::format(
                "{} ({}, known-shader table): marked with shaderMark 1 on adapters of model 0x4F6", marking, shim));
        }
        // Here the size is tested before the CRC, so a shader of a listed size with another CRC is
        // reported as a near miss.
        if (IsModeZeroShaderSize(codeSize)) {
            if (IsModeZeroShaderCrc(crc)) {
                result.matches.push_back(fmt::format(
                    "{} ({}, mode-zero shaders): modeWord 0 at its creation on other adapters", marking, shim));
            } else {
                result.nearMisses.push_back(
                    fmt::format("{} ({}, mode-zero shaders) takes shaders of {} bytes, but not of CRC-32C 0x{:08X}",
                                marking, shim, codeSize, crc));
            }
        }
    }
    return result;
}

std::string TableRows(ShaderKind kind, std::span<const std::uint32_t> tokens, std::uint32_t codeSize) {
    const std::uint64_t fingerprint = ShaderFingerprint(tokens.data(), codeSize);
    // Doubled braces print as single ones, so 392 bytes with fingerprint 0x3C8C2390334EE20A gives
    // {392, 0x3C8C2390334EE20Aull, PROGRAM.tokens}, followed by the reference model's form without
    // the ull suffix and with a quoted name.
    std::string rows = fmt::format(
        "// a row of a shim's recognition table, in its source in src/apps: code size, fingerprint, and for\n"
        "// PROGRAM the replacement program given in its place, written as the table's other rows write theirs\n"
        "{{{}, 0x{:016X}ull, PROGRAM.tokens}},\n"
        "// the same row of the shim's reference model, in tests/model, with the program's name for PROGRAM\n"
        "{{{}, 0x{:016X}, \"PROGRAM\"}},\n",
        codeSize, fingerprint, codeSize, fingerprint);
    const std::span<const DeviceShimType* const> types = DeviceShimTypes();
    for (std::size_t shim = 0; shim < types.size(); ++shim) {
        const DeviceShimType& type = *types[shim];
        // A shim whose table is empty has no programs to list as examples, so it is left out even
        // when its stage fits.
        if (type.recognisedStage != StageOf(kind) || type.recognised.empty()) continue;
        std::vector<std::string> programs;
        for (const RecognisedShader& entry : type.recognised) programs.push_back(ProgramName(entry.replacement));
        rows += fmt::format("// the table of {} ({}) gives {}\n", ApplicationsWith(static_cast<DeviceShimKind>(shim)),
                            type.name, fmt::join(programs, ", "));
    }
    if (kind == ShaderKind::Pixel) {
        rows += fmt::format("// a value of the known-shader table (kept ascending)\n0x{:08X},\n",
                            Crc32c(tokens.data(), codeSize));
    }
    return rows;
}

}  // namespace zeb9::sim
