// The create hook of a vertex shim that has the host make a program of ours beside each
// application shader it recognises, for the shim to bind in that shader's place.
#pragma once

#include <cstddef>
#include <iterator>

#include "shim/device_shim.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9 {

// A recognised application shader and the replacement made beside it.
struct ShaderPair {
    std::size_t row;
    ddi::HANDLE appShader;
    ddi::HANDLE replacementShader;
};

// The host creates the application's shader unchanged. Where a row of Table recognises it, the
// row's program is created with a record of the shim's own, and, once it is made,
// Keep(shim, hDevice, pair, result of that creation) records the pair and gives the hook's
// result. A creation that fails leaves nothing it made: what the host made in this call is
// deleted again, the last made first.
template <typename Shim, const auto& Table, auto Keep>
ddi::HRESULT ZEB9_APIENTRY CreateBesideHook(ddi::HANDLE hDevice, ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC* pData,
                                            const ddi::UINT* pCode) noexcept {
    using D = ddi::D3DDDI_DEVICEFUNCS;
    Shim& shim = ShimOf<Shim>(hDevice);
    const ddi::PFND3DDDI_CREATEVERTEXSHADERFUNC create = shim.host.pfnCreateVertexShaderFunc;
    const ddi::HRESULT result = create(hDevice, pData, pCode);
    if (result < 0) return result;
    const RecognisedShader* row = FindRecognisedShader(Table, pData->Size, pCode);
    if (row == nullptr) return result;
    ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC replacement{row->replacementSize(), nullptr};
    const ddi::HRESULT made = create(hDevice, &replacement, row->replacement.data());
    if (made < 0) {
        DeleteThroughHost<&D::pfnDeleteVertexShaderFunc>(shim, hDevice, pData->ShaderHandle);
        return made;
    }
    const auto index = static_cast<std::size_t>(row - std::data(Table));
    const ddi::HRESULT kept =
        Keep(shim, hDevice, ShaderPair{index, pData->ShaderHandle, replacement.ShaderHandle}, made);
    if (kept < 0) {
        DeleteThroughHost<&D::pfnDeleteVertexShaderFunc>(shim, hDevice, replacement.ShaderHandle);
        DeleteThroughHost<&D::pfnDeleteVertexShaderFunc>(shim, hDevice, pData->ShaderHandle);
    }
    return kept;
}

}  // namespace zeb9
