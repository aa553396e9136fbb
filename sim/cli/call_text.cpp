/*
 * Turns a host call, its result and the host's device record into lines of text. HostLine joins
 * HostCallText and ResultText; HostCallText starts from the call's name and, for a device entry,
 * adds what Arguments picks out of the captured argument bytes. Those bytes are copied into typed
 * records or words before they are read. One HandleNames object passes by reference through these
 * steps and changes as it goes: a handle without a name gets its number when it is first printed,
 * so calls must be turned into text in the order they happened for the numbers to be repeatable.
 */
#include "cli/call_text.hpp"

#include <fmt/format.h>

#include <cstring>

#include "checksums/crc32c.hpp"
#include "checksums/shader_fingerprint.hpp"
#include "cli/describe.hpp"

namespace zeb9::sim {

namespace {

using namespace ddi;
namespace e = entry_index;

// The value is brought to pointer width first, since reinterpret_cast to a pointer is meant for an
// integer of that size.
HANDLE HandleArgument(const Argument& argument) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(argument.value));
}

std::string RectText(const RECT& rect) {
    return fmt::format("({}, {}, {}, {})", rect.left, rect.top, rect.right, rect.bottom);
}

// `size` counts bytes, and `code.bytes` must hold that many, as nothing here checks it. The copy
// into a vector of words gives the checksums aligned tokens, which a byte buffer does not promise;
// the test for an empty vector keeps memcpy away from a null pointer.
std::string ShaderText(const Argument& code, UINT size) {
    std::vector<std::uint32_t> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), code.bytes.data(), tokens.size() * 4);
    return fmt::format("size {} crc32c 0x{:08X} fingerprint 0x{:016X}", size, Crc32cTable(tokens.data(), size),
                       ShaderFingerprint(tokens.data(), size));
}

// Argument 0 is the register record and argument 1 the raw values, read four bytes at a time; a
// tail shorter than four bytes is left out. The first letter of `kind` selects the reading: the
// bytes 00 00 80 3F are 1.0 when it is 'f' and 1065353216 otherwise.
template <typename Record>
std::string ConstantsText(const HostCall& call, const char* kind) {
    const auto record = call.arguments.at(0).as<Record>();
    std::string values;
    const std::vector<unsigned char>& bytes = call.arguments.at(1).bytes;
    for (std::size_t offset = 0; offset + 4 <= bytes.size(); offset += 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes.data() + offset, 4);
        float real;
        std::memcpy(&real, &word, 4);
        const bool integers = kind[0] != 'f';
        values += offset == 0 ? "" : " ";
        values += integers ? fmt::format("{}", static_cast<std::int32_t>(word)) : fmt::format("{}", real);
    }
    return fmt::format("register {} count {}: {}", record.Register, record.Count, values);
}

// Works for both resource records because it needs just their Format and Flags. The surface list
// is taken as the last argument, whatever its position, and cut into whole D3DDDI_SURFACEINFO
// records. Sizes carry their own leading space, as " none" does, so one 256x128 surface ends the
// line with "surfaces 256x128".
template <typename Record>
std::string ResourceText(const HostCall& call) {
    const auto resource = call.arguments.at(0).as<Record>();
    std::string surfaces;
    const std::vector<unsigned char>& bytes = call.arguments.back().bytes;
    for (std::size_t offset = 0; offset + sizeof(D3DDDI_SURFACEINFO) <= bytes.size();
         offset += sizeof(D3DDDI_SURFACEINFO)) {
        D3DDDI_SURFACEINFO surface;
        std::memcpy(&surface, bytes.data() + offset, sizeof surface);
        surfaces += fmt::format(" {}x{}", surface.Width, surface.Height);
    }
    return fmt::format("format {} flags 0x{:08X} surfaces{}", FormatName(resource.Format), resource.Flags.Value,
                       surfaces.empty() ? " none" : surfaces);
}

// An entry with no case gives an empty string, and HostCallText then prints the bare name. The
// at() calls throw std::out_of_range when a call carries fewer arguments than its case expects.
std::string Arguments(const HostCall& call, HandleNames& names) {
    switch (call.index) {
        case e::pfnCreatePixelShader:
            return ShaderText(call.arguments.at(1), call.arguments.at(0).as<D3DDDIARG_CREATEPIXELSHADER>().CodeSize);
        case e::pfnCreateVertexShaderFunc:
            return ShaderText(call.arguments.at(1), call.arguments.at(0).as<D3DDDIARG_CREATEVERTEXSHADERFUNC>().Size);
        case e::pfnDeletePixelShader:
        case e::pfnDeleteVertexShaderFunc:
        case e::pfnSetPixelShader:
        case e::pfnSetVertexShaderFunc:
        case e::pfnDestroyResource: return names.of(HandleArgument(call.arguments.at(0)));
        // One record type is read for the pixel and vertex entries and for the float, integer and
        // boolean ones. This holds as long as their records share the layout of Register and
        // Count.
        case e::pfnSetPixelShaderConst:
        case e::pfnSetVertexShaderConst: return ConstantsText<D3DDDIARG_SETPIXELSHADERCONST>(call, "float");
        case e::pfnSetPixelShaderConstI:
        case e::pfnSetVertexShaderConstI:
        case e::pfnSetPixelShaderConstB:
        case e::pfnSetVertexShaderConstB: return ConstantsText<D3DDDIARG_SETPIXELSHADERCONST>(call, "integer");
        case e::pfnDrawPrimitive: {
            const auto draw = call.arguments.at(0).as<D3DDDIARG_DRAWPRIMITIVE>();
            return fmt::format("type {} start {} count {}", static_cast<int>(draw.PrimitiveType), draw.VStart,
                               draw.PrimitiveCount);
        }
        case e::pfnDrawIndexedPrimitive2: {
            const auto draw = call.arguments.at(0).as<D3DDDIARG_DRAWINDEXEDPRIMITIVE2>();
            return fmt::format("type {} count {} index bytes {}", static_cast<int>(draw.PrimitiveType),
                               draw.PrimitiveCount, call.arguments.at(1).value);
        }
        case e::pfnBlt: {
            const auto blt = call.arguments.at(0).as<D3DDDIARG_BLT>();
            return fmt::format("{}[{}] {} -> {}[{}] {} color-key 0x{:08X} flags 0x{:08X}", names.of(blt.hSrcResource),
                               blt.SrcSubResourceIndex, RectText(blt.SrcRect), names.of(blt.hDstResource),
                               blt.DstSubResourceIndex, RectText(blt.DstRect), blt.ColorKey, blt.Flags);
        }
        case e::pfnColorFill: {
            const auto fill = call.arguments.at(0).as<D3DDDIARG_COLORFILL>();
            return fmt::format("{}[{}] {} color 0x{:08X} flags 0x{:08X}", names.of(fill.hResource),
                               fill.SubResourceIndex, RectText(fill.DstRect), fill.Color, fill.Flags);
        }
        case e::pfnClear: {
            const auto clear = call.arguments.at(0).as<D3DDDIARG_CLEAR>();
            return fmt::format("flags 0x{:08X} color 0x{:08X} rects {}", clear.Flags, clear.FillColor,
                               call.arguments.at(1).value);
        }
        case e::pfnCreateResource: return ResourceText<D3DDDIARG_CREATERESOURCE>(call);
        case e::pfnCreateResource2: return ResourceText<D3DDDIARG_CREATERESOURCE2>(call);
        default: return {};
    }
}

}  // namespace

std::string HandleNames::of(HANDLE handle) {
    // Null never takes a number, so it does not shift the numbering of real handles.
    if (handle == nullptr) return "none";
    const auto found = names_.find(handle);
    if (found != names_.end()) return found->second;
    // The increment comes first, so numbering starts at host#1. The name is stored, so the handle
    // keeps it and named() answers true from then on; a later name() call replaces it.
    const std::string name = fmt::format("host#{}", ++unnamed_);
    names_[handle] = name;
    return name;
}

std::string ResultText(HRESULT result) {
    switch (result) {
        case S_OK: return "S_OK";
        case 1: return "S_FALSE";
        case E_FAIL: return "E_FAIL";
        case E_INVALIDARG: return "E_INVALIDARG";
        case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
        // The cast shows the bit pattern instead of a signed number: -1 prints as 0xFFFFFFFF.
        default: return fmt::format("0x{:08X}", static_cast<std::uint32_t>(result));
    }
}

std::string HostCallText(const HostCall& call, HandleNames& names) {
    // Adapter calls are handled before Arguments because its switch knows device entries alone; an
    // adapter index would be taken for the device entry of the same number.
    if (call.table == Table::Adapter) {
        if (call.index == kCreateDevice) {
            return fmt::format("pfnCreateDevice flags 0x{:08X}",
                               call.arguments.at(0).as<D3DDDIARG_CREATEDEVICE>().Flags.Value);
        }
        return call.name();
    }
    std::string text = call.name();
    const std::string arguments = Arguments(call, names);
    if (!arguments.empty()) text += " " + arguments;
    // A new handle that has no name yet is numbered here, so a caller that wants its own name in
    // this line must register it with name() first.
    if (call.createdHandle != nullptr) text += ", made " + names.of(call.createdHandle);
    return text;
}

std::string HostLine(const HostCall& call, HandleNames& names) {
    return fmt::format("  host    {} -> {}", HostCallText(call, names), ResultText(call.result));
}

// The shim's address is left out and replaced by the caller's yes or no, since an address can
// differ from run to run.
std::string RecordLine(const host::DeviceShimHeader& header, bool withShim) {
    return fmt::format("  record  workaround {:02X} modeWord 0x{:08X} shaderMark 0x{:02X} deviceModelCode 0x{:08X} {}",
                       fmt::join(header.workaround, " "), header.modeWord, header.shaderMark, header.deviceModelCode,
                       withShim ? "with a shim" : "no shim");
}

// Lines come in a fixed order: workaround bytes by index, then the mode word, then the shader
// mark. The shim pointer and deviceModelCode are not compared, and an unchanged record gives an
// empty vector.
std::vector<std::string> RecordChangeLines(const host::DeviceShimHeader& before, const host::DeviceShimHeader& after) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < host::kWorkaroundCount; ++k) {
        if (before.workaround[k] != after.workaround[k]) {
            lines.push_back(
                fmt::format("  record  workaround[{}] {} -> {}", k, before.workaround[k], after.workaround[k]));
        }
    }
    if (before.modeWord != after.modeWord) {
        lines.push_back(fmt::format("  record  modeWord 0x{:08X} -> 0x{:08X}", before.modeWord, after.modeWord));
    }
    if (before.shaderMark != after.shaderMark) {
        lines.push_back(fmt::format("  record  shaderMark 0x{:02X} -> 0x{:02X}", before.shaderMark, after.shaderMark));
    }
    return lines;
}

}  // namespace zeb9::sim
