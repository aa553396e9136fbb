// What the entries' types alone do not say about their arguments: how long an array argument
// is, which argument is shader code, and which shader handle an entry binds, deletes or makes.
// Arguments are numbered from 0 after the handle, as in the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "ddi/ddi.hpp"

namespace zeb9::trace::rules {

namespace e = ddi::entry_index;

// An array argument whose length the call gives: Count registers, NumRect rectangles ...
struct ArrayExtent {
    std::uint64_t bytes = 0;
    // The length comes from another argument or the record, so a null array with a non-zero
    // length breaks the contract; a patch's fixed control points may be null.
    bool sizedByCall = true;
};

template <typename Record>
std::uint64_t CountOf(const Record* record) noexcept {
    return record != nullptr ? record->Count : 0;
}

// Whether argument Arg of device entry Slot is an array of a length the call says.
template <std::size_t Slot, std::size_t Arg>
constexpr bool kIsArray = (Arg == 1 && (Slot == e::pfnSetPixelShaderConst || Slot == e::pfnSetVertexShaderConst ||
                                        Slot == e::pfnSetVertexShaderConstI || Slot == e::pfnSetVertexShaderConstB ||
                                        Slot == e::pfnSetPixelShaderConstI || Slot == e::pfnSetPixelShaderConstB)) ||
                          (Arg == 2 && (Slot == e::pfnDrawRectPatch || Slot == e::pfnDrawTriPatch ||
                                        Slot == e::pfnDrawIndexedPrimitive2 || Slot == e::pfnClear));

template <std::size_t Slot, std::size_t Arg, typename... Args>
ArrayExtent ArrayOf(const std::tuple<Args...>& args) noexcept {
    if constexpr (Slot == e::pfnSetVertexShaderConstB || Slot == e::pfnSetPixelShaderConstB) {
        return {4 * CountOf(std::get<0>(args))};  // BOOLs
    } else if constexpr (Arg == 1) {
        return {16 * CountOf(std::get<0>(args))};  // four-component registers
    } else if constexpr (Slot == e::pfnDrawRectPatch) {
        return {4 * sizeof(float), false};  // the four segment counts
    } else if constexpr (Slot == e::pfnDrawTriPatch) {
        return {3 * sizeof(float), false};
    } else if constexpr (Slot == e::pfnDrawIndexedPrimitive2) {
        return {std::get<1>(args)};  // dwIndicesSize
    } else {
        static_assert(Slot == e::pfnClear);
        return {sizeof(ddi::RECT) * std::uint64_t{std::get<1>(args)}};  // NumRect
    }
}

// Shader code: argument 1 of the creations, as long as its record says.
template <std::size_t Slot, std::size_t Arg>
constexpr bool kIsShaderCode = Arg == 1 && (Slot == e::pfnCreatePixelShader || Slot == e::pfnCreateVertexShaderFunc);

inline std::uint32_t CodeSizeOf(const ddi::D3DDDIARG_CREATEPIXELSHADER* record) noexcept {
    return record != nullptr ? record->CodeSize : 0;
}
inline std::uint32_t CodeSizeOf(const ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC* record) noexcept {
    return record != nullptr ? record->Size : 0;
}

enum class ShaderStage : std::uint8_t { Pixel = 0, Vertex = 1 };
enum class HandleUse : std::uint8_t { None, Creates, Binds, Deletes };

struct ShaderHandleRule {
    HandleUse use = HandleUse::None;
    ShaderStage stage = ShaderStage::Pixel;
};

// Creations return the handle in their record's ShaderHandle; the others take it as argument 0,
// where a bind may pass null to bind none.
constexpr ShaderHandleRule ShaderHandleOf(std::size_t slot) noexcept {
    switch (slot) {
        case e::pfnCreatePixelShader: return {HandleUse::Creates, ShaderStage::Pixel};
        case e::pfnSetPixelShader: return {HandleUse::Binds, ShaderStage::Pixel};
        case e::pfnDeletePixelShader: return {HandleUse::Deletes, ShaderStage::Pixel};
        case e::pfnCreateVertexShaderFunc: return {HandleUse::Creates, ShaderStage::Vertex};
        case e::pfnSetVertexShaderFunc: return {HandleUse::Binds, ShaderStage::Vertex};
        case e::pfnDeleteVertexShaderFunc: return {HandleUse::Deletes, ShaderStage::Vertex};
        default: return {};
    }
}

}  // namespace zeb9::trace::rules
