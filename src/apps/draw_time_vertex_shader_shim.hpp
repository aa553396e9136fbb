// "BF2": four of the application's grid vertex shaders are drawn with our programs instead
// while the application's c10.z and c10.w are both zero. Binds reach the host only at draws,
// one before every draw.
#pragma once

#include <cstdint>
#include <span>

#include "apps/replacement_tree.hpp"
#include "shim/device_shim.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9 {

// The application's grid shaders and the programs drawn in their place.
extern const std::span<const RecognisedShader> kVertexSubstitutionTable;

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
    // registers they would be saved and restored around the bind.
    struct {
        const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE2* pData;
        ddi::UINT dwIndicesSize;
        const void* pIndexBuffer;
        const ddi::UINT* pFlagBuffer;
    } heldDraw{};
};

DeviceShim* CreateDrawTimeVertexShaderShim(ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept;

namespace draw_time_vertex_shader {

// The float constant whose z and w switch the substitution.
inline constexpr ddi::UINT kSubstitutionSwitchRegister = 10;

// The shader to draw with: the bound one, or its newest node's replacement while the
// substitution is on.
inline void ChooseDrawShader(DrawTimeVertexShaderShim& shim) noexcept {
    shim.drawShader = shim.substitutionEnabled != 0 && shim.boundNode != nullptr ? shim.boundNode->replacementShader
                                                                                 : shim.boundShader;
}

// A write that covers c10: the host's, then the substitution switched by its z and w where the
// host took it. Made in draw_time_vertex_shader_watched.cpp, apart from the constant hook, so
// that the writes the hook only passes on go to the host by a jump from a hook without a frame.
ddi::HRESULT ZEB9_APIENTRY WriteC10(ddi::HANDLE hDevice, const ddi::D3DDDIARG_SETVERTEXSHADERCONST* pData,
                                    const void* pRegisters) noexcept;

}  // namespace draw_time_vertex_shader

}  // namespace zeb9
