/*
 * Builds the values a shader run reads (inputs, constants, texels, pixel position and face),
 * either from a JSON file or from seeded pseudo-random numbers. For a file, ReadEnvironment hands
 * each top-level key to its reader; the readers throw on a bad entry, and ReadEnvironment turns
 * that into false and a message. For random values, CollectReadRegisters first lists what a
 * program reads, and RandomEnvironment then draws a value for each listed register. The draws
 * follow the order of those lists, so the same lists, seed and run give the same values again.
 */
#include "cli/shader/environment.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "bytecode/disassembler.hpp"
#include "file_bytes.hpp"

namespace zeb9::sim {

namespace {

using namespace bytecode;
using interp::Environment;
using interp::Float4;
using nlohmann::json;

// "c12" -> 12 for prefix "c"; false for anything else.
bool RegisterNumber(const std::string& key, const char* prefix, std::uint32_t& number) {
    // The whole rest of the key must be digits: "c", "c-1", "c1x" and a number too large for 32
    // bits all fail. Whether the shader model has such a register is not checked here.
    const std::string_view text(key);
    const std::size_t length = std::char_traits<char>::length(prefix);
    if (!text.starts_with(prefix) || text.size() == length) return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + length, end, number);
    return error == std::errc{} && stop == end;
}

// "texcoord1" -> (TexCoord, 1); "normal" -> (Normal, 0).
bool UsageKey(const std::string& key, Usage& usage, std::uint8_t& index) {
    // Without digits, substr takes the whole key and the index stays 0. An index ends at 15, so
    // "texcoord15" passes and "texcoord16" does not.
    const std::size_t digits = key.find_first_of("0123456789");
    const std::string name = key.substr(0, digits);
    unsigned value = 0;
    if (digits != std::string::npos) {
        const char* end = key.data() + key.size();
        const auto [stop, error] = std::from_chars(key.data() + digits, end, value);
        if (error != std::errc{} || stop != end || value > 15) return false;
    }
    // Walks the usages by value, which needs Usage::Sample to stay the last one. The outputs are
    // written only on a match.
    for (std::uint8_t u = 0; u <= static_cast<std::uint8_t>(Usage::Sample); ++u) {
        if (UsageName(u) == name) {
            usage = static_cast<Usage>(u);
            index = static_cast<std::uint8_t>(value);
            return true;
        }
    }
    return false;
}

template <typename T>
std::array<T, 4> Four(const json& value, const std::string& key) {
    if (!value.is_array() || value.size() != 4) throw std::runtime_error("'" + key + "' needs 4 numbers");
    std::array<T, 4> result{};
    for (std::size_t k = 0; k < 4; ++k) {
        if (!value[k].is_number()) throw std::runtime_error("'" + key + "' needs 4 numbers");
        result[k] = value[k].get<T>();
    }
    return result;
}

// Register numbers are tried first; "v" without a number after it falls through to the usage
// names.
void ReadInputs(const json& inputs, Environment& environment) {
    for (const auto& [key, value] : inputs.items()) {
        std::uint32_t number = 0;
        Usage usage{};
        std::uint8_t index = 0;
        if (RegisterNumber(key, "v", number)) {
            environment.Input(number, Four<float>(value, key));
        } else if (UsageKey(key, usage, index)) {
            environment.Input(usage, index, Four<float>(value, key));
        } else {
            throw std::runtime_error("input '" + key + "' is neither v# nor a usage such as texcoord1");
        }
    }
}

void ReadConstants(const json& constants, Environment& environment) {
    for (const auto& [key, value] : constants.items()) {
        std::uint32_t number = 0;
        if (RegisterNumber(key, "c", number)) {
            environment.Const(number, Four<float>(value, key));
        } else if (RegisterNumber(key, "i", number)) {
            // A fraction passes the number test and is cut towards zero, so 2.9 becomes 2.
            environment.Int(number, Four<std::int32_t>(value, key));
        } else if (RegisterNumber(key, "b", number)) {
            if (!value.is_boolean()) throw std::runtime_error("'" + key + "' needs true or false");
            environment.Bool(number, value.get<bool>());
        } else {
            throw std::runtime_error("constant '" + key + "' is not c#, i# or b#");
        }
    }
}

void ReadSamplers(const json& samplers, Environment& environment) {
    std::map<std::uint32_t, Float4> colours;
    for (const auto& [key, value] : samplers.items()) {
        std::uint32_t number = 0;
        if (!RegisterNumber(key, "s", number)) throw std::runtime_error("sampler '" + key + "' is not s#");
        colours[number] = Four<float>(value, key);
    }
    // The map is captured by value because the sampler is called after this function has returned.
    // With only "s0" given, sampler 0 answers its one colour at every coordinate and sampler 1
    // still answers its coordinates.
    environment.sampler = [colours](const interp::SampleRequest& request) {
        const auto found = colours.find(request.sampler);
        return found == colours.end() ? CoordinateTexel(request) : found->second;
    };
}

// The pointer to member picks which of json's own type tests to apply, so one helper serves
// objects and numbers alike.
void Expect(const json& value, bool (json::*is)() const noexcept, const char* key, const char* what) {
    if (!(value.*is)()) throw std::runtime_error(std::string("'") + key + "' must be " + what);
}

// SplitMix64: the same numbers on every platform and standard library.
std::uint64_t Mix(std::uint64_t x) {
    // The addition keeps zero from mapping to itself, which matters because Draws feeds each
    // result back in as its next state.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The 24 bits left by the shift fit a float exactly, so unit() never rounds up to 1. A value()
// takes two steps of the state whichever way it goes.
struct Draws {
    std::uint64_t state;
    std::uint64_t next() { return state = Mix(state); }
    float unit() { return static_cast<float>(next() >> 40) / 16777216.0f * 2.0f - 1.0f; }  // [-1, 1)
    // A quarter of the values are whole numbers from 0 to 3, which constants used as
    // indices or counts must be for the code behind them to run.
    float value() { return next() % 4 == 0 ? static_cast<float>(next() % 4) : unit(); }
    // Braces fix the evaluation order from left to right; as function arguments the four draws
    // could come in another order.
    Float4 four() { return {value(), value(), value(), value()}; }
};

// Keeps the order of first appearance, which decides the draw each register gets in
// RandomEnvironment.
template <typename T>
void AddOnce(std::vector<T>& values, T value) {
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

}  // namespace

Float4 CoordinateTexel(const interp::SampleRequest& request) {
    return {request.coords[0], request.coords[1], request.coords[2], 1.0f};
}

bool ReadEnvironment(const std::string& path, Environment& environment, std::string& error) {
    std::string text;
    if (!ReadFileText(path, text, error)) return false;
    // An unreadable file leaves the caller's environment as it was; from here on a failure can
    // leave it partly filled.
    environment = {};
    // Set before parsing, so a file without "samplers" still has texels to give.
    environment.sampler = CoordinateTexel;
    try {
        const json document = json::parse(text);
        Expect(document, &json::is_object, "the file", "a JSON object");
        for (const auto& [key, value] : document.items()) {
            if (key == "inputs") {
                Expect(value, &json::is_object, "inputs", "an object");
                ReadInputs(value, environment);
            } else if (key == "constants") {
                Expect(value, &json::is_object, "constants", "an object");
                ReadConstants(value, environment);
            } else if (key == "samplers") {
                Expect(value, &json::is_object, "samplers", "an object");
                ReadSamplers(value, environment);
            } else if (key == "position") {
                if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
                    throw std::runtime_error("'position' needs 2 numbers");
                }
                environment.position = {value[0].get<float>(), value[1].get<float>(), 0.0f, 0.0f};
            } else if (key == "face") {
                Expect(value, &json::is_number, "face", "a number");
                environment.face = value.get<float>();
            } else {
                throw std::runtime_error("unknown key '" + key + "' (inputs, constants, samplers, position, face)");
            }
        }
    } catch (const std::exception& problem) {
        error = path + ": " + problem.what();
        return false;
    }
    return true;
}

void CollectReadRegisters(const Program& program, ReadRegisters& registers) {
    const std::uint32_t floatFile = interp::DefaultFloatConstantCount(program.version);
    // Below ps_3_0 a pixel program's v# are its colours and its t# its texture coordinates,
    // declared from ps_2_0 and used as they are in ps_1_x.
    const bool pixelBelow3 = program.version.kind == ShaderKind::Pixel && program.version.major < 3;
    // Operands of other types pass through without effect, so callers need not test the type
    // first.
    const auto pixelInput = [&](RegisterType type, std::uint32_t number) {
        const auto index = static_cast<std::uint8_t>(number);
        if (type == RegisterType::Input) AddOnce(registers.inputs, {Usage::Color, index});
        if (type == kTexture) AddOnce(registers.inputs, {Usage::TexCoord, index});
    };
    for (const Instruction& instruction : program.instructions) {
        if (pixelBelow3) {
            if (instruction.opcode == Opcode::Dcl && instruction.dst)
                pixelInput(instruction.dst->type, instruction.dst->number);
            if (program.version.Ps1x()) {
                // texkill's operand, and the t# a texture instruction writes from its coordinates.
                if (instruction.dst) pixelInput(instruction.dst->type, instruction.dst->number);
                for (const Source& source : instruction.src) pixelInput(source.type, source.number);
            }
        } else if (instruction.opcode == Opcode::Dcl && instruction.dst && instruction.dcl) {
            if (instruction.dst->type == RegisterType::Input) {
                AddOnce(registers.inputs, {static_cast<Usage>(instruction.dcl->usage), instruction.dcl->usageIndex});
            } else if (instruction.dst->type == RegisterType::MiscType) {
                // One flag stands for both the pixel position and the face; RandomEnvironment
                // fills the two together.
                registers.position = true;
            }
        }
        for (const Source& source : instruction.src) {
            if (source.type == RegisterType::Const) {
                if (source.relative) {
                    // The index is known only when the shader runs, so a relative read may reach
                    // any float constant and the whole file is listed.
                    for (std::uint32_t n = 0; n < floatFile; ++n) AddOnce(registers.floatConstants, n);
                } else {
                    AddOnce(registers.floatConstants, source.number);
                }
            } else if (source.type == RegisterType::ConstInt) {
                AddOnce(registers.intConstants, source.number);
            } else if (source.type == RegisterType::ConstBool) {
                AddOnce(registers.boolConstants, source.number);
            }
        }
    }
}

Environment RandomEnvironment(const ReadRegisters& registers, std::uint64_t seed, std::uint32_t run) {
    // The offset keeps an equal seed and run from cancelling: without it, seed 3 with run 3 and
    // seed 4 with run 4 would both start from zero.
    Draws draws{Mix(seed) ^ Mix(run + 0x5EEDull)};
    Environment environment;
    for (const auto& [usage, index] : registers.inputs) environment.Input(usage, index, draws.four());
    for (const std::uint32_t n : registers.floatConstants) environment.Const(n, draws.four());
    for (const std::uint32_t n : registers.intConstants) {
        // As a loop's count, start and step this gives zero to two passes, counting up from 0 by
        // 1, so random loops stay short.
        environment.Int(n, {static_cast<std::int32_t>(draws.next() % 3), 0, 1, 0});
    }
    for (const std::uint32_t n : registers.boolConstants) environment.Bool(n, (draws.next() & 1) != 0);
    if (registers.position) {
        // Gives whole pixels from 0 to 1023: a draw of 0.25 becomes 640. Position and face are
        // drawn last, so reading them does not shift the values above.
        environment.position = {std::floor(draws.unit() * 512.0f + 512.0f), std::floor(draws.unit() * 512.0f + 512.0f),
                                0.0f, 0.0f};
        environment.face = draws.unit() < 0 ? -1.0f : 1.0f;
    }
    // A texel that changes with every coordinate, so that a different look-up shows.
    environment.sampler = [](const interp::SampleRequest& request) {
        // Alpha stays between 0.25 and 0.75, and the sampler's number plays no part.
        const Float4& c = request.coords;
        return Float4{std::sin(3.1f * c[0] + 1.7f * c[1]), std::cos(2.3f * c[1] - 0.7f * c[2]),
                      std::sin(1.3f * c[2] + 2.9f * c[0] + 0.3f * c[3]), 0.5f + 0.25f * std::cos(c[0] - c[1])};
    };
    return environment;
}

}  // namespace zeb9::sim
