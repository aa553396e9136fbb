#include "bytecode/names.hpp"

#include <cstdio>
#include <iterator>

#include "bytecode/registers.hpp"

namespace zeb9::bytecode {

std::string_view UsageName(std::uint8_t usage) {
    static constexpr std::string_view kNames[] = {"position", "blendweight", "blendindices", "normal",     "psize",
                                                  "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                                  "color",    "fog",         "depth",        "sample"};
    return usage < std::size(kNames) ? kNames[usage] : std::string_view{};
}

std::string ModelName(const Version& version) {
    std::string name = version.kind == ShaderKind::Vertex ? "vs_" : "ps_";
    name += std::to_string(version.major);
    name += '_';
    if (version.major == 2 && version.minor == 1) {
        name += 'x';
    } else if (version.minor == 0xFF) {
        name += "sw";  // the software models
    } else {
        name += std::to_string(version.minor);
    }
    return name;
}

std::string RegisterName(const Version& version, RegisterType type, std::uint32_t number) {
    const std::string n = std::to_string(number);
    const bool vertex = version.kind == ShaderKind::Vertex;
    switch (type) {
        case RegisterType::Temp: return "r" + n;
        case RegisterType::Input: return "v" + n;
        case RegisterType::Const:
        case RegisterType::Const2:
        case RegisterType::Const3:
        case RegisterType::Const4: return "c" + std::to_string(ConstNumber(type, number));
        case RegisterType::Addr: return (vertex ? "a" : "t") + n;
        case RegisterType::RastOut:
            if (number == 0) return "oPos";
            if (number == 1) return "oFog";
            if (number == 2) return "oPts";
            return "oRast" + n;
        case RegisterType::AttrOut: return "oD" + n;
        case RegisterType::Output: return (vertex && version.major < 3 ? "oT" : "o") + n;
        case RegisterType::ConstInt: return "i" + n;
        case RegisterType::ColorOut: return "oC" + n;
        case RegisterType::DepthOut: return number == 0 ? "oDepth" : "oDepth" + n;
        case RegisterType::Sampler: return "s" + n;
        case RegisterType::ConstBool: return "b" + n;
        case RegisterType::Loop: return number == 0 ? "aL" : "aL" + n;
        case RegisterType::TempFloat16: return "half" + n;
        case RegisterType::MiscType:
            if (number == 0) return "vPos";
            if (number == 1) return "vFace";
            return "vMisc" + n;
        case RegisterType::Label: return "l" + n;
        case RegisterType::Predicate: return "p" + n;
    }
    return "type" + std::to_string(static_cast<unsigned>(type)) + "_" + n;
}

std::string MaskText(std::uint8_t mask) {
    std::string text;
    for (unsigned i = 0; i < 4; ++i) {
        if ((static_cast<unsigned>(mask) >> i) & 1u) text += ComponentLetter(i);
    }
    return text;
}

std::string Hex(std::uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

}  // namespace zeb9::bytecode
