// "acad": two of the application's pixel shaders are created as our lighting programs
// instead. With the light-loop one come three companions, one of which is bound in its
// place while the application's i1.x or i2.x (its point and spot light counts) is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "shim/device_shim.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9 {

// Searched in this order. Row 0's replacement is the light-loop program, created with its
// companions.
extern const std::span<const RecognisedShader> kSubstitutionTable;

struct ShaderSubstitutionShim : DeviceShim {
    // The x of i1 and i2 as the application last wrote them; -1 (not 0) until then.
    std::int32_t pointLightCount = -1;
    std::int32_t spotLightCount = -1;
    // The application's view of the binding, never the companion given to the host.
    ddi::HANDLE boundShader = nullptr;
    // Row 0's replacement and its companions, as last created.
    ddi::HANDLE lightLoopShader = nullptr;
    ddi::HANDLE companionShaders[3] = {};
};

DeviceShim* CreateShaderSubstitutionShim(ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept;

namespace shader_substitution {

// What the host is given when the application binds the light-loop replacement. A companion
// that was not made is never bound: the light-loop replacement itself stands in for it.
inline ddi::HANDLE ChosenForLightLoop(const ShaderSubstitutionShim& shim) noexcept {
    std::size_t companion;
    if (shim.pointLightCount == 0) {
        companion = shim.spotLightCount == 0 ? 0 : 1;
    } else if (shim.spotLightCount == 0) {
        companion = 2;
    } else {
        return shim.lightLoopShader;
    }
    const ddi::HANDLE chosen = shim.companionShaders[companion];
    return chosen != nullptr ? chosen : shim.lightLoopShader;
}

// Whether the write covers integer register n, in arithmetic that cannot wrap.
inline bool Writes(const ddi::D3DDDIARG_SETPIXELSHADERCONSTI& data, ddi::UINT n) noexcept {
    return data.Register <= n && n - data.Register < data.Count;
}

// The x of i1 and i2 where the write covers them.
inline void NoteLightCounts(ShaderSubstitutionShim& shim, const ddi::D3DDDIARG_SETPIXELSHADERCONSTI& data,
                            const ddi::INT* pRegisters) noexcept {
    if (pRegisters == nullptr) return;
    if (Writes(data, 1)) shim.pointLightCount = pRegisters[4 * (1 - data.Register)];
    if (Writes(data, 2)) shim.spotLightCount = pRegisters[4 * (2 - data.Register)];
}

// The integer constant writes the hook has work for, made in shader_substitution_watched.cpp,
// apart from the hook: drawn into it, the bind that the first needs would give every write a
// frame, also the writes that the hook only passes on, by a jump.

// Any write while the light-loop replacement is bound.
ddi::HRESULT ZEB9_APIENTRY WriteWithLightLoopBound(ddi::HANDLE hDevice,
                                                   const ddi::D3DDDIARG_SETPIXELSHADERCONSTI* pData,
                                                   const ddi::INT* pRegisters) noexcept;

// A write from i2 down, which may cover i1 or i2, while the light-loop replacement is not bound.
ddi::HRESULT ZEB9_APIENTRY WriteFromI2Down(ddi::HANDLE hDevice, const ddi::D3DDDIARG_SETPIXELSHADERCONSTI* pData,
                                           const ddi::INT* pRegisters) noexcept;

}  // namespace shader_substitution

}  // namespace zeb9
