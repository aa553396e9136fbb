// fifa: one replacement created with the device; binds are held back and the host is given,
// before each draw and only when it changes, the shader to draw with: the replacement for a
// recognised shader while c0.x is zero. A bind the host refuses is the draw's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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
    // The six draws: the host is bound first if the shader to draw with changed; a failed bind
    // is the draw's result.
    template <std::size_t Index>
    requires(Index >= ddi::entry_index::pfnDrawPrimitive &&
             Index <= ddi::entry_index::pfnDrawIndexedPrimitive2) ddi::HRESULT before(At<Index>, const Host& host) {
        return bindForDraw(host);
    }

    // The replacement is the shim's own and goes before the device does.
    void beforeDestroy(const Host& host);

private:
    ddi::HRESULT bindForDraw(const Host& host);

    Allocations* allocations_;
    ddi::HANDLE boundShader_ = nullptr;
    // What the host holds as far as the model knows; nothing once a bind failed or the shader
    // it held was deleted.
    std::optional<ddi::HANDLE> hostShader_ = ddi::HANDLE{nullptr};
    std::uint32_t lastC0x_ = 0;                   // the float's bits
    std::vector<ddi::HANDLE> recognisedShaders_;  // one a live recognised shader, newest last
    ddi::HANDLE replacementShader_ = nullptr;
};

}  // namespace zeb9::model
