// BatmanAC: a blit that repeats the last different blit, byte for byte, with nothing drawn,
// cleared, filled or presented since, is answered S_OK without reaching the host.
#pragma once

#include <array>
#include <cstddef>

#include "model/model.hpp"

namespace zeb9::model {

struct RedundantBlitModel {
    static constexpr std::size_t kTakenOver[] = {
        ddi::entry_index::pfnBlt,
        ddi::entry_index::pfnDrawPrimitive,
        ddi::entry_index::pfnDrawIndexedPrimitive,
        ddi::entry_index::pfnDrawRectPatch,
        ddi::entry_index::pfnDrawTriPatch,
        ddi::entry_index::pfnDrawPrimitive2,
        ddi::entry_index::pfnDrawIndexedPrimitive2,
        ddi::entry_index::pfnClear,
        ddi::entry_index::pfnColorFill,
        ddi::entry_index::pfnPresent,
        ddi::entry_index::pfnPresent1,
    };

    RedundantBlitModel(const Host& host, Allocations& allocations);

    ddi::HRESULT on(At<ddi::entry_index::pfnBlt>, const Host& host, const ddi::D3DDDIARG_BLT* pData);

    ddi::HRESULT on(At<ddi::entry_index::pfnDrawPrimitive>, const Host& host, const ddi::D3DDDIARG_DRAWPRIMITIVE* pData,
                    const ddi::UINT* pFlagBuffer);
    ddi::HRESULT on(At<ddi::entry_index::pfnDrawIndexedPrimitive>, const Host& host,
                    const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE* pData);
    ddi::HRESULT on(At<ddi::entry_index::pfnDrawRectPatch>, const Host& host, const ddi::D3DDDIARG_DRAWRECTPATCH* pData,
                    const ddi::D3DDDIRECTPATCH_INFO* pInfo, const ddi::FLOAT* pPatch);
    ddi::HRESULT on(At<ddi::entry_index::pfnDrawTriPatch>, const Host& host, const ddi::D3DDDIARG_DRAWTRIPATCH* pData,
                    const ddi::D3DDDITRIPATCH_INFO* pInfo, const ddi::FLOAT* pPatch);
    ddi::HRESULT on(At<ddi::entry_index::pfnDrawPrimitive2>, const Host& host,
                    const ddi::D3DDDIARG_DRAWPRIMITIVE2* pData);
    ddi::HRESULT on(At<ddi::entry_index::pfnDrawIndexedPrimitive2>, const Host& host,
                    const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE2* pData, ddi::UINT dwIndicesSize,
                    const void* pIndexBuffer, const ddi::UINT* pFlagBuffer);
    ddi::HRESULT on(At<ddi::entry_index::pfnClear>, const Host& host, const ddi::D3DDDIARG_CLEAR* pData,
                    ddi::UINT NumRect, const ddi::RECT* pRect);
    ddi::HRESULT on(At<ddi::entry_index::pfnColorFill>, const Host& host, const ddi::D3DDDIARG_COLORFILL* pData);
    ddi::HRESULT on(At<ddi::entry_index::pfnPresent>, const Host& host, const ddi::D3DDDIARG_PRESENT* pData);
    ddi::HRESULT on(At<ddi::entry_index::pfnPresent1>, const Host& host, ddi::D3DDDIARG_PRESENT1* pData);

private:
    // Compared and copied as raw bytes, padding included.
    std::array<unsigned char, sizeof(ddi::D3DDDIARG_BLT)> lastBlt_{};
    bool suppressRepeat_ = false;
};

}  // namespace zeb9::model
