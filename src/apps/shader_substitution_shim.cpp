#include "apps/shader_substitution_shim.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "apps/light_loop_programs.hpp"
#include "shim/out_of_line.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;
using Shim = ShaderSubstitutionShim;

// What the host is given when the application binds the light-loop replacement. A companion
// that was not made is never bound: the light-loop replacement itself stands in for it.
HANDLE ChosenForLightLoop(const Shim& shim) noexcept {
    std::size_t companion;
    if (shim.pointLightCount == 0) {
        companion = shim.spotLightCount == 0 ? 0 : 1;
    } else if (shim.spotLightCount == 0) {
        companion = 2;
    } else {
        return shim.lightLoopShader;
    }
    const HANDLE chosen = shim.companionShaders[companion];
    return chosen != nullptr ? chosen : shim.lightLoopShader;
}

// Whether the write covers integer register n, in arithmetic that cannot wrap.
bool Writes(const D3DDDIARG_SETPIXELSHADERCONSTI& data, UINT n) noexcept {
    return data.Register <= n && n - data.Register < data.Count;
}

// The x of i1 and i2 where the write covers them.
void NoteLightCounts(Shim& shim, const D3DDDIARG_SETPIXELSHADERCONSTI& data, const INT* pRegisters) noexcept {
    if (pRegisters == nullptr) return;
    if (Writes(data, 1)) shim.pointLightCount = pRegisters[4 * (1 - data.Register)];
    if (Writes(data, 2)) shim.spotLightCount = pRegisters[4 * (2 - data.Register)];
}

// Searched in this order. Row 0's replacement is the light-loop program, created with its
// companions.
constexpr RecognisedShader kRows[] = {
    {4472, 0xA5B027762722E487ull, kLightLoopProgram.tokens},
    {4056, 0xF8FF326D136925EFull, kUnrolledLightProgram.tokens},
};
constexpr std::size_t kCompanionCount = std::extent_v<decltype(Shim::companionShaders)>;
static_assert(kLightLoopCompanions.size() == kCompanionCount);

// A bind whose answer is noted; one the host refused leaves it holding what it held.
HRESULT BindInHost(Shim& shim, HANDLE hDevice, HANDLE shader) noexcept {
    const HRESULT result = shim.host.pfnSetPixelShader(hDevice, shader);
    if (result >= 0) shim.hostShader = shader;
    return result;
}

// The host may give a handle it deleted to a new shader, which nothing here is to take for
// the old one.
void Forget(Shim& shim, HANDLE deleted) noexcept {
    if (shim.boundShader == deleted) shim.boundShader = nullptr;
    if (shim.hostShader == deleted) shim.hostShader = nullptr;
    // The companions' slots are read only while there is a light-loop shader.
    if (shim.lightLoopShader == nullptr) return;
    for (HANDLE& companion : shim.companionShaders) {
        if (companion == deleted) companion = nullptr;
    }
}

// Deletes a shader the shim had the host make, where the host can.
void DeleteOwn(Shim& shim, HANDLE hDevice, HANDLE shader) noexcept {
    const PFND3DDDI_DELETEPIXELSHADER remove = shim.host.pfnDeletePixelShader;
    if (remove != nullptr && shader != nullptr && remove(hDevice, shader) >= 0) Forget(shim, shader);
}

// The light-loop set created last takes the place of the earlier one. The earlier companions,
// which nothing can bind any more, are deleted; where the host holds one, it is first given
// the earlier replacement, which is what a bind of it gives from now on. While the host keeps
// the companion, the earlier set stays until the device ends.
void RememberLightLoopSet(Shim& shim, HANDLE hDevice, HANDLE lightLoop,
                          const HANDLE (&companions)[kCompanionCount]) noexcept {
    const HANDLE earlier = shim.lightLoopShader;
    HANDLE earlierCompanions[kCompanionCount];
    std::copy(std::begin(shim.companionShaders), std::end(shim.companionShaders), earlierCompanions);
    shim.lightLoopShader = lightLoop;
    std::copy(std::begin(companions), std::end(companions), shim.companionShaders);
    // Without an earlier set the companions' slots may hold handles already deleted.
    if (earlier == nullptr) return;
    const bool hostHoldsEarlierCompanion =
        shim.hostShader != nullptr && std::find(std::begin(earlierCompanions), std::end(earlierCompanions),
                                                shim.hostShader) != std::end(earlierCompanions);
    // hostShader is set only by a bind the host took, so the host has a pfnSetPixelShader here.
    if (hostHoldsEarlierCompanion && BindInHost(shim, hDevice, earlier) < 0) return;
    for (const HANDLE companion : earlierCompanions) DeleteOwn(shim, hDevice, companion);
}

HRESULT ZEB9_APIENTRY CreatePixelShaderHook(HANDLE hDevice, D3DDDIARG_CREATEPIXELSHADER* pData,
                                            const UINT* pCode) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const PFND3DDDI_CREATEPIXELSHADER create = shim.host.pfnCreatePixelShader;
    // A null record or code is passed on unread, beyond what the runtime guarantees.
    const RecognisedShader* entry =
        pData != nullptr && pCode != nullptr ? FindRecognisedShader(kRows, pData->CodeSize, pCode) : nullptr;
    if (entry == nullptr) return create(hDevice, pData, pCode);

    // The application's tokens never reach the host.
    D3DDDIARG_CREATEPIXELSHADER record{entry->replacementSize(), pData->ShaderHandle};
    HRESULT result = create(hDevice, &record, entry->replacement.data());
    pData->ShaderHandle = record.ShaderHandle;
    if (entry != &kRows[0] || result != S_OK) return result;

    const HANDLE lightLoop = record.ShaderHandle;
    HANDLE companions[kCompanionCount] = {};
    std::size_t made = 0;
    while (made < kCompanionCount) {
        const HANDLE asked = record.ShaderHandle;
        record.CodeSize = kLightLoopCompanions[made].sizeInBytes();
        result = create(hDevice, &record, kLightLoopCompanions[made].tokens.data());
        if (result == S_OK) {
            companions[made++] = record.ShaderHandle;
            continue;
        }
        // Only S_OK makes a companion, and after anything else no further one is made. What the
        // host made with another success code is deleted at once; a handle left as it went in
        // is the last one made, not a new one.
        if (result > 0 && record.ShaderHandle != asked) DeleteOwn(shim, hDevice, record.ShaderHandle);
        break;
    }
    if (result < 0) {
        // A failed creation leaves nothing it made, the last made going first; the earlier set stays.
        while (made > 0) DeleteOwn(shim, hDevice, companions[--made]);
        DeleteOwn(shim, hDevice, lightLoop);
        return result;
    }
    RememberLightLoopSet(shim, hDevice, lightLoop, companions);
    // S_OK, or the success code that stopped the companions.
    return result;
}

// The light-loop shader's deletion takes its companions with it.
ZEB9_OUT_OF_LINE HRESULT DeleteLightLoop(HANDLE hDevice, HANDLE hShader) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const PFND3DDDI_DELETEPIXELSHADER remove = shim.host.pfnDeletePixelShader;
    HRESULT result = remove(hDevice, hShader);
    if (result >= 0) Forget(shim, hShader);
    HANDLE companions[kCompanionCount];
    std::copy(std::begin(shim.companionShaders), std::end(shim.companionShaders), companions);
    for (const HANDLE companion : companions) {
        if (result != S_OK) break;
        if (companion == nullptr) continue;
        result = remove(hDevice, companion);
        if (result >= 0) Forget(shim, companion);
    }
    shim.lightLoopShader = nullptr;
    return result;
}

HRESULT ZEB9_APIENTRY DeletePixelShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    if (hShader != nullptr && hShader == shim.lightLoopShader) return DeleteLightLoop(hDevice, hShader);
    const HRESULT result = shim.host.pfnDeletePixelShader(hDevice, hShader);
    if (result >= 0) Forget(shim, hShader);
    return result;
}

HRESULT ZEB9_APIENTRY SetPixelShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    shim.boundShader = hShader;
    if (shim.lightLoopShader != nullptr && hShader == shim.lightLoopShader) hShader = ChosenForLightLoop(shim);
    return BindInHost(shim, hDevice, hShader);
}

// Any write while the light-loop replacement is bound.
ZEB9_OUT_OF_LINE HRESULT WriteWithLightLoopBound(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONSTI* pData,
                                                 const INT* pRegisters) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const std::int32_t counts[] = {shim.pointLightCount, shim.spotLightCount};
    if (pData != nullptr) NoteLightCounts(shim, *pData, pRegisters);
    // Before the constants reach the host. boundShader is set only by the set hook, so the
    // host has a pfnSetPixelShader here. A bind it refuses is the write's answer: the constants
    // do not reach it, and the counts stay those of the constants it holds.
    const HRESULT bound = BindInHost(shim, hDevice, ChosenForLightLoop(shim));
    if (bound < 0) {
        shim.pointLightCount = counts[0];
        shim.spotLightCount = counts[1];
        return bound;
    }
    return shim.host.pfnSetPixelShaderConstI(hDevice, pData, pRegisters);
}

// A write from i2 down, which may cover i1 or i2, while the light-loop replacement is not bound.
ZEB9_OUT_OF_LINE HRESULT WriteFromI2Down(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONSTI* pData,
                                         const INT* pRegisters) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    NoteLightCounts(shim, *pData, pRegisters);
    return shim.host.pfnSetPixelShaderConstI(hDevice, pData, pRegisters);
}

HRESULT ZEB9_APIENTRY SetPixelShaderConstIHook(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONSTI* pData,
                                               const INT* pRegisters) noexcept {
    const Shim& shim = ShimOf<Shim>(hDevice);
    if (shim.boundShader == shim.lightLoopShader && shim.boundShader != nullptr) {
        return WriteWithLightLoopBound(hDevice, pData, pRegisters);
    }
    // A null record or value array is passed on, beyond what the runtime guarantees.
    if (pData != nullptr && pData->Register <= 2) return WriteFromI2Down(hDevice, pData, pRegisters);
    return shim.host.pfnSetPixelShaderConstI(hDevice, pData, pRegisters);
}

constexpr std::uint8_t kTakenOver[] = {entry_index::pfnSetPixelShader, entry_index::pfnSetPixelShaderConstI,
                                       entry_index::pfnCreatePixelShader, entry_index::pfnDeletePixelShader,
                                       entry_index::pfnDestroyDevice};
constexpr std::uint8_t kPassedOn[] = {entry_index::pfnSetPixelShaderConstI};

void TakeOverEntries(Shim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOver<&D::pfnCreatePixelShader>(shim, table, CreatePixelShaderHook);
    TakeOver<&D::pfnDeletePixelShader>(shim, table, DeletePixelShaderHook);
    TakeOver<&D::pfnSetPixelShader>(shim, table, SetPixelShaderHook);
    TakeOver<&D::pfnSetPixelShaderConstI>(shim, table, SetPixelShaderConstIHook);
}

}  // namespace

const DeviceShimType kShaderSubstitutionShimType = {
    .name = "ShaderSubstitutionShim",
    .create = CreateDeviceShim<Shim, TakeOverEntries>,
    .takenOver = kTakenOver,
    .passedOn = kPassedOn,
    .recognisedStage = ShaderStage::Pixel,
    .recognised = kRows,
    .replacementEffect = "replaced at creation by {}",
};

}  // namespace zeb9
