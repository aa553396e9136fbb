// "MstnBenchmark": two of the application's vertex shaders, which loop over its lights, are
// given a companion that lights exactly two without a loop; the companion is bound in their
// place while the application's i0.x, its light count, is 2.
#pragma once

#include <cstdint>
#include <span>

#include "shim/device_shim.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9 {

// The application's shaders that loop over their lights, and what stands in for each.
inline constexpr std::size_t kTwoLightRecognitionRows = 2;
extern const std::span<const RecognisedShader, kTwoLightRecognitionRows> kTwoLightRecognitionTable;

struct TwoLightShaderShim : DeviceShim {
    std::int32_t lightCount = 0;        // i0.x as the application last wrote it alone
    ddi::HANDLE boundShader = nullptr;  // the application's view, also while a replacement is bound
    // By row of the recognition table.
    ddi::HANDLE appShaders[kTwoLightRecognitionRows] = {};
    ddi::HANDLE replacementShaders[kTwoLightRecognitionRows] = {};
    // The i0 the host last took from this shim, so that only an exact repeat is dropped.
    bool hostI0Known = false;
    std::int32_t hostI0[4] = {};
};

DeviceShim* CreateTwoLightShaderShim(ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept;

namespace two_light_shader {

inline constexpr std::int32_t kTwoLights = 2;

// The recognition row of an application shader the shim holds, or -1.
inline int RowOfHandle(const TwoLightShaderShim& shim, ddi::HANDLE shader) noexcept {
    if (shader == nullptr) return -1;
    for (int row = 0; row < static_cast<int>(kTwoLightRecognitionRows); ++row) {
        if (shader == shim.appShaders[row]) return row;
    }
    return -1;
}

// What the host is to be bound with while the light count is 2.
inline ddi::HANDLE WithTwoLights(const TwoLightShaderShim& shim, ddi::HANDLE shader) noexcept {
    const int row = RowOfHandle(shim, shader);
    return row < 0 ? shader : shim.replacementShaders[row];
}

// A write from i0: made in two_light_shader_watched.cpp, apart from the constant hook, so that
// the writes the hook only passes on go to the host by a jump from a hook without a frame.
ddi::HRESULT ZEB9_APIENTRY WriteI0(ddi::HANDLE hDevice, const ddi::D3DDDIARG_SETVERTEXSHADERCONSTI* pData,
                                   const ddi::INT* pRegisters) noexcept;

}  // namespace two_light_shader

}  // namespace zeb9
