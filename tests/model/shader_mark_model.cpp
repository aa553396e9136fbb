#include "model/shader_mark_model.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "model/reference_checksums.hpp"

namespace zeb9::model {
namespace {

constexpr std::uint32_t kKnownModelCode = 0x4F6;

// Only the known shaders that are published; the rest of the set is not ours to guess.
constexpr std::array<std::uint32_t, 12> kKnownShaders = {
    0x00167A57, 0x0084C3C5, 0x00D96537, 0x00F8AFD0, 0x013E27C5, 0x018CA822,
    0x7E979336, 0x7EC7A5B3, 0x7EF35DBA, 0x7F27A69E, 0x7FB9128E, 0x7FFFFFFF,
};

constexpr std::array<ddi::UINT, 8> kModeZeroSizes = {20, 64, 368, 384, 2276, 2820, 3608, 4104};

constexpr std::array<std::uint32_t, 8> kModeZeroCrcs = {
    0x127F5AC7, 0x891C9AC2, 0x92BC2F81, 0xB340F18E, 0xB5535FFB, 0xBC528DE6, 0xC9BCF3DB, 0xEAA2F395,
};

template <typename Range, typename Value>
bool contains(const Range& range, Value value) {
    return std::find(range.begin(), range.end(), value) != range.end();
}

std::uint32_t crcOf(const ddi::D3DDDIARG_CREATEPIXELSHADER& data, const ddi::UINT* pCode) {
    return ReferenceCrc32c(pCode, data.CodeSize);
}

}  // namespace

ShaderMarkModel::ShaderMarkModel(const Host&, Allocations&) {}

ddi::HRESULT ShaderMarkModel::on(At<ddi::entry_index::pfnCreatePixelShader>, const Host& host,
                                 ddi::D3DDDIARG_CREATEPIXELSHADER* pData, const ddi::UINT* pCode) {
    host::DeviceShimHeader& header = host.header();
    // Without code there is nothing to checksum: the shader is neither known nor of mode zero.
    const bool haveCode = pCode != nullptr;
    header.modeWord = 3;
    if (header.deviceModelCode == kKnownModelCode) {
        header.shaderMark = 0;
        if (haveCode && contains(kKnownShaders, crcOf(*pData, pCode))) header.shaderMark = 1;
    } else if (haveCode && contains(kModeZeroSizes, pData->CodeSize)) {
        if (contains(kModeZeroCrcs, crcOf(*pData, pCode))) header.modeWord = 0;
    }
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(pData, pCode);
}

}  // namespace zeb9::model
