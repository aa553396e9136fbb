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

    // Every other entry taken over: a draw, clear, colour fill or present, after which a blit
    // is no longer a repeat; the call goes on to the host unchanged.
    template <std::size_t Index>
    requires(Index != ddi::entry_index::pfnBlt) void before(At<Index>, const Host&) { suppressRepeat_ = false; }

private:
    // Compared and copied as raw bytes, padding included.
    std::array<unsigned char, sizeof(ddi::D3DDDIARG_BLT)> lastBlt_{};
    bool suppressRepeat_ = false;
};

}  // namespace zeb9::model
