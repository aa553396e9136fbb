// "BF2": four of the application's grid vertex shaders are drawn with our programs instead
// while the application's c10.z and c10.w are both zero. Binds reach the host only at draws,
// one before every draw.
#pragma once

#include <cstdint>
#include <span>

#include "shim/device_shim.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9 {

// The application's grid shaders and the programs drawn in their place.
extern const std::span<const RecognisedShader> kVertexSubstitutionTable;

// One recognised application shader still alive, with the replacement made for it.
struct ReplacementNode {
    ddi::HANDLE appShader;
    ddi::HANDLE replacementShader;
    ReplacementNode* next;  // the next older
};

struct DrawTimeVertexShaderShim : DeviceShim {
    ddi::HANDLE boundShader = nullptr;
    // Set while the last accepted constant write covering c10 had z and w both zero.
    std::uint8_t substitutionEnabled = 0;
    ReplacementNode* replacementList = nullptr;  // newest first
};

DeviceShim* CreateDrawTimeVertexShaderShim(ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept;

}  // namespace zeb9
