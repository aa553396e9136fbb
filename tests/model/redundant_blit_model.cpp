#include "model/redundant_blit_model.hpp"

#include <cstring>

namespace zeb9::model {

static_assert(sizeof(ddi::D3DDDIARG_BLT) == 72);

RedundantBlitModel::RedundantBlitModel(const Host&, Allocations&) {}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnBlt>, const Host& host, const ddi::D3DDDIARG_BLT* pData) {
    if (std::memcmp(pData, lastBlt_.data(), lastBlt_.size()) != 0) {
        std::memcpy(lastBlt_.data(), pData, lastBlt_.size());
        suppressRepeat_ = true;
        const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnBlt>(pData);
        // A failed blit must not let its retry be answered as a success.
        if (result < 0) suppressRepeat_ = false;
        return result;
    }
    if (suppressRepeat_) return ddi::S_OK;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnBlt>(pData);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnDrawPrimitive>, const Host& host,
                                    const ddi::D3DDDIARG_DRAWPRIMITIVE* pData, const ddi::UINT* pFlagBuffer) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawPrimitive>(pData, pFlagBuffer);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnDrawIndexedPrimitive>, const Host& host,
                                    const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE* pData) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawIndexedPrimitive>(pData);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnDrawRectPatch>, const Host& host,
                                    const ddi::D3DDDIARG_DRAWRECTPATCH* pData, const ddi::D3DDDIRECTPATCH_INFO* pInfo,
                                    const ddi::FLOAT* pPatch) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawRectPatch>(pData, pInfo, pPatch);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnDrawTriPatch>, const Host& host,
                                    const ddi::D3DDDIARG_DRAWTRIPATCH* pData, const ddi::D3DDDITRIPATCH_INFO* pInfo,
                                    const ddi::FLOAT* pPatch) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawTriPatch>(pData, pInfo, pPatch);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnDrawPrimitive2>, const Host& host,
                                    const ddi::D3DDDIARG_DRAWPRIMITIVE2* pData) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawPrimitive2>(pData);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnDrawIndexedPrimitive2>, const Host& host,
                                    const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE2* pData, ddi::UINT dwIndicesSize,
                                    const void* pIndexBuffer, const ddi::UINT* pFlagBuffer) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawIndexedPrimitive2>(pData, dwIndicesSize, pIndexBuffer,
                                                                          pFlagBuffer);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnClear>, const Host& host, const ddi::D3DDDIARG_CLEAR* pData,
                                    ddi::UINT NumRect, const ddi::RECT* pRect) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnClear>(pData, NumRect, pRect);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnColorFill>, const Host& host,
                                    const ddi::D3DDDIARG_COLORFILL* pData) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnColorFill>(pData);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnPresent>, const Host& host,
                                    const ddi::D3DDDIARG_PRESENT* pData) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnPresent>(pData);
}

ddi::HRESULT RedundantBlitModel::on(At<ddi::entry_index::pfnPresent1>, const Host& host, ddi::D3DDDIARG_PRESENT1* pData) {
    suppressRepeat_ = false;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnPresent1>(pData);
}

}  // namespace zeb9::model
