// csgo: before the host creates a pixel shader, label it in the device record by its
// CRC-32C, on the branch that the device's model code selects.
#pragma once

#include <cstddef>

#include "model/model.hpp"

namespace zeb9::model {

struct ShaderMarkModel {
    static constexpr std::size_t kTakenOver[] = {ddi::entry_index::pfnCreatePixelShader};

    ShaderMarkModel(const Host& host, Allocations& allocations);

    ddi::HRESULT on(At<ddi::entry_index::pfnCreatePixelShader>, const Host& host,
                    ddi::D3DDDIARG_CREATEPIXELSHADER* pData, const ddi::UINT* pCode);
};

}  // namespace zeb9::model
