// fifa: one replacement created with the device; binds are held back and the host is given,
// before each draw and only when it changes, the shader to draw with: the replacement for the
// recognised shader while c0.x is zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/model.hpp"

namespace zeb9::model {

struct DrawTimePixelShaderModel {
    static constexpr std::size_t kTakenOver[] = {
        ddi::entry_index::pfnDestroyDevice,         ddi::entry_index::pfnSetPixelShader,
        ddi::entry_index::pfnSetPixelShaderConst,   ddi::entry_index::pfnCreatePixelShader,
        ddi::entry_index::pfnDeletePixelShader,     ddi::entry_index::pfnDrawPrimitive,
        ddi::entry_index::pfnDrawIndexedPrimitive,  ddi::entry_index::pfnDrawRectPatch,
        ddi::entry_index::pfnDrawTriPatch,          ddi::entry_index::pfnDrawPrimitive2,
        ddi::entry_index::pfnDrawIndexedPrimitive2,
    };

    // Creates the replacement when the host can create pixel shaders.
    DrawTimePixelShaderModel(const Host& host, Allocations& allocations);

    ddi::HRESULT on(At<ddi::entry_index::pfnSetPixelShader>, const Host& host, ddi::HANDLE hShader);
    ddi::HRESULT on(At<ddi::entry_index::pfnSetPixelShaderConst>, const Host& host,
                    const ddi::D3DDDIARG_SETPIXELSHADERCONST* pData, const ddi::FLOAT* pRegisters);
    ddi::HRESULT on(At<ddi::entry_index::pfnCreatePixelShader>, const Host& host,
                    ddi::D3DDDIARG_CREATEPIXELSHADER* pData, const ddi::UINT* pCode);
    ddi::HRESULT on(At<ddi::entry_index::pfnDeletePixelShader>, const Host& host, ddi::HANDLE hShader);
    // The six draws: the host is bound first if the shader to draw with changed.
    template <std::size_t Index>
    requires(Index >= ddi::entry_index::pfnDrawPrimitive &&
             Index <= ddi::entry_index::pfnDrawIndexedPrimitive2) void before(At<Index>, const Host& host) {
        bindForDraw(host);
    }

    // The replacement is the shim's own and goes before the device does.
    void beforeDestroy(const Host& host);

private:
    void bindForDraw(const Host& host);

    ddi::HANDLE boundShader_ = nullptr;
    ddi::HANDLE hostShader_ = nullptr;
    std::uint32_t lastC0x_ = 0;  // the float's bits
    ddi::HANDLE recognisedShader_ = nullptr;
    ddi::HANDLE replacementShader_ = nullptr;
};

}  // namespace zeb9::model
