// "fifa": one of the application's pixel shaders is drawn with our volume-lookup program
// instead, while the application's c0.x is zero. Binds reach the host only at draws.
#pragma once

#include <cstdint>
#include <span>

#include "shim/device_shim.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9 {

// The application's shader that the volume lookup stands in for.
extern const std::span<const RecognisedShader> kVolumeLookupRecognitionTable;

struct DrawTimePixelShaderShim : DeviceShim {
    ddi::HANDLE boundShader = nullptr;
    ddi::HANDLE hostShader = nullptr;
    std::uint32_t lastC0x = 0;  // the float's bits as the application wrote them
    ddi::HANDLE recognisedShader = nullptr;
    ddi::HANDLE replacementShader = nullptr;
};

DeviceShim* CreateDrawTimePixelShaderShim(ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept;

}  // namespace zeb9
