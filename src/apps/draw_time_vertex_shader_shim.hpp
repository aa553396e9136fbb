// "BF2": four of the application's grid vertex shaders are drawn with our programs instead
// while the application's c10.z and c10.w are both zero. Binds reach the host only at draws,
// one before every draw.
#pragma once

#include <cstdint>
#include <span>

#include "apps/device_shim_catalog.hpp"
#include "apps/replacement_tree.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

struct DrawTimeVertexShaderShim : DeviceShim {
    ddi::HANDLE boundShader = nullptr;
    // Set while the last accepted constant write covering c10 had z and w both zero.
    std::uint8_t substitutionEnabled = 0;
    // A node for each recognised shader alive, by application shader, and how many were made.
    ReplacementNode* replacementTree = nullptr;
    std::uint64_t nodesMade = 0;
    // The newest node for boundShader, and what the next draw binds, chosen whenever what it
    // depends on changes, so that a draw does not look for it.
    ReplacementNode* boundNode = nullptr;
    ddi::HANDLE drawShader = nullptr;
    // The arguments of the indexed draw that is binding its shader. The shim is the host's to
    // change as far as the compiler knows, so they are stored once and read once, where in
    // registers they would be saved and restored around the bind; the fifth only where it is
    // not on the stack.
    struct {
        const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE2* pData;
        ddi::UINT dwIndicesSize;
        const void* pIndexBuffer;
        const ddi::UINT* pFlagBuffer;
    } heldDraw{};
};

extern const DeviceShimType kDrawTimeVertexShaderShimType;

}  // namespace zeb9
