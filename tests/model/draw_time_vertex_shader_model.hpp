// BF2: four vertex shaders get a replacement created beside them; binds are held back and
// given to the host before each draw, the replacement while c10.z and c10.w are zero.
#pragma once

#include <cstddef>
#include <list>

#include "model/model.hpp"

namespace zeb9::model {

struct DrawTimeVertexShaderModel {
    static constexpr std::size_t kTakenOver[] = {
        ddi::entry_index::pfnCreateVertexShaderFunc, ddi::entry_index::pfnDeleteVertexShaderFunc,
        ddi::entry_index::pfnSetVertexShaderFunc,    ddi::entry_index::pfnSetVertexShaderConst,
        ddi::entry_index::pfnDrawPrimitive,          ddi::entry_index::pfnDrawIndexedPrimitive,
        ddi::entry_index::pfnDrawPrimitive2,         ddi::entry_index::pfnDrawIndexedPrimitive2,
    };

    DrawTimeVertexShaderModel(const Host& host, Allocations& allocations);

    ddi::HRESULT on(At<ddi::entry_index::pfnCreateVertexShaderFunc>, const Host& host,
                    ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC* pData, const ddi::UINT* pCode);
    ddi::HRESULT on(At<ddi::entry_index::pfnDeleteVertexShaderFunc>, const Host& host, ddi::HANDLE hShader);
    ddi::HRESULT on(At<ddi::entry_index::pfnSetVertexShaderFunc>, const Host& host, ddi::HANDLE hShader);
    ddi::HRESULT on(At<ddi::entry_index::pfnSetVertexShaderConst>, const Host& host,
                    const ddi::D3DDDIARG_SETVERTEXSHADERCONST* pData, const void* pRegisters);
    ddi::HRESULT on(At<ddi::entry_index::pfnDrawPrimitive>, const Host& host, const ddi::D3DDDIARG_DRAWPRIMITIVE* pData,
                    const ddi::UINT* pFlagBuffer);
    ddi::HRESULT on(At<ddi::entry_index::pfnDrawIndexedPrimitive>, const Host& host,
                    const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE* pData);
    ddi::HRESULT on(At<ddi::entry_index::pfnDrawPrimitive2>, const Host& host,
                    const ddi::D3DDDIARG_DRAWPRIMITIVE2* pData);
    ddi::HRESULT on(At<ddi::entry_index::pfnDrawIndexedPrimitive2>, const Host& host,
                    const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE2* pData, ddi::UINT dwIndicesSize,
                    const void* pIndexBuffer, const ddi::UINT* pFlagBuffer);

private:
    struct Replacement {
        ddi::HANDLE appShader;
        ddi::HANDLE replacementShader;
    };

    // The bind every draw starts with; a negative result stops the draw.
    ddi::HRESULT bindForDraw(const Host& host) const;

    Allocations* allocations_;
    ddi::HANDLE boundShader_ = nullptr;
    bool substitutionEnabled_ = false;
    std::list<Replacement> replacements_;  // newest first
};

}  // namespace zeb9::model
