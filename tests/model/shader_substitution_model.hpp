// acad: two lighting pixel shaders replaced at creation; the light-loop replacement is
// swapped for the companion that fits the light counts in i1.x and i2.x.
#pragma once

#include <array>
#include <cstddef>

#include "model/model.hpp"

namespace zeb9::model {

struct ShaderSubstitutionModel {
    static constexpr std::size_t kTakenOver[] = {
        ddi::entry_index::pfnCreatePixelShader,
        ddi::entry_index::pfnDeletePixelShader,
        ddi::entry_index::pfnSetPixelShader,
        ddi::entry_index::pfnSetPixelShaderConstI,
    };

    ShaderSubstitutionModel(const Host& host, Allocations& allocations);

    ddi::HRESULT on(At<ddi::entry_index::pfnCreatePixelShader>, const Host& host,
                    ddi::D3DDDIARG_CREATEPIXELSHADER* pData, const ddi::UINT* pCode);
    ddi::HRESULT on(At<ddi::entry_index::pfnDeletePixelShader>, const Host& host, ddi::HANDLE hShader);
    ddi::HRESULT on(At<ddi::entry_index::pfnSetPixelShader>, const Host& host, ddi::HANDLE hShader);
    ddi::HRESULT on(At<ddi::entry_index::pfnSetPixelShaderConstI>, const Host& host,
                    const ddi::D3DDDIARG_SETPIXELSHADERCONSTI* pData, const ddi::INT* pRegisters);

private:
    // What the host is to bind while the application has the light-loop shader bound.
    ddi::HANDLE lightLoopChoice() const;
    // A bind, noted as what the host holds where the host accepts it.
    ddi::HRESULT bindInHost(const Host& host, ddi::HANDLE shader);
    // A handle the host deleted may be handed to a new shader: it is dropped from every field.
    void forget(ddi::HANDLE deleted);
    // Deletes a shader the model had made, where the host can.
    void deleteOwn(const Host& host, ddi::HANDLE shader);
    ddi::INT pointLightCount_ = -1;
    ddi::INT spotLightCount_ = -1;
    ddi::HANDLE boundShader_ = nullptr;
    ddi::HANDLE lightLoopShader_ = nullptr;
    std::array<ddi::HANDLE, 3> companionShaders_{};
    ddi::HANDLE hostShader_ = nullptr;  // the last handle the host accepted a bind of
};

}  // namespace zeb9::model
