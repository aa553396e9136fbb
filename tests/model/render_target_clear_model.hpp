// 3dsmax: every new render-target texture of a format under four bytes an element is
// filled with opaque black, one colour fill per surface, once the host has created it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/model.hpp"

namespace zeb9::model {

// Bytes of one element (of one 4x4 block for compressed formats); unknown codes count 1.
std::uint32_t FormatElementBytes(std::uint32_t format);

struct RenderTargetClearModel {
    static constexpr std::size_t kTakenOver[] = {ddi::entry_index::pfnCreateResource,
                                                 ddi::entry_index::pfnCreateResource2};

    RenderTargetClearModel(const Host& host, Allocations& allocations);

    ddi::HRESULT on(At<ddi::entry_index::pfnCreateResource>, const Host& host,
                    ddi::D3DDDIARG_CREATERESOURCE* pResource);
    ddi::HRESULT on(At<ddi::entry_index::pfnCreateResource2>, const Host& host,
                    ddi::D3DDDIARG_CREATERESOURCE2* pResource);
};

}  // namespace zeb9::model
