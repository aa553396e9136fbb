/*
 * Sends a blit on when its bytes differ from the stored record, and drops an equal one while
 * suppressRepeat_ holds.
 */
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
    // Forwarding here leaves suppressRepeat_ false, so more repeats of this record also reach the
    // host until a different blit succeeds.
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnBlt>(pData);
}

}  // namespace zeb9::model
