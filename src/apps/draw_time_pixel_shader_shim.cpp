#include "apps/draw_time_pixel_shader_shim.hpp"

#include <bit>
#include <cstdint>

#include "apps/volume_lookup_program.hpp"
#include "shim/device_entries.hpp"
#include "shim/out_of_line.hpp"
#include "shim/record_binding_hook.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using namespace draw_time_pixel_shader;
using D = D3DDDI_DEVICEFUNCS;

constexpr std::span<const std::uint32_t> kReplacement = kVolumeLookupProgram.tokens;

// The application's shader that the volume lookup stands in for.
constexpr RecognisedShader kRecognised[] = {{392, 0x3C8C2390334EE20Aull, kReplacement}};

// A write that covers c0: the host's, then c0.x noted where the host took it.
ZEB9_OUT_OF_LINE HRESULT WriteC0(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONST* pData,
                                 const FLOAT* pRegisters) noexcept {
    DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
    const HRESULT result = shim.host.pfnSetPixelShaderConst(hDevice, pData, pRegisters);
    if (result >= 0) {
        shim.lastC0x = std::bit_cast<std::uint32_t>(pRegisters[0]);
        ChooseDrawShader(shim);
    }
    return result;
}

HRESULT ZEB9_APIENTRY SetPixelShaderConstHook(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONST* pData,
                                              const FLOAT* pRegisters) noexcept {
    if (pData->Register == 0 && pData->Count != 0) return WriteC0(hDevice, pData, pRegisters);
    return ShimOf<DrawTimePixelShaderShim>(hDevice).host.pfnSetPixelShaderConst(hDevice, pData, pRegisters);
}

HRESULT ZEB9_APIENTRY CreatePixelShaderHook(HANDLE hDevice, D3DDDIARG_CREATEPIXELSHADER* pData,
                                            const UINT* pCode) noexcept {
    DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
    const HRESULT result = shim.host.pfnCreatePixelShader(hDevice, pData, pCode);
    if (result >= 0 && FindRecognisedShader(kRecognised, pData->CodeSize, pCode) != nullptr) {
        shim.recognisedShader = pData->ShaderHandle;
        ChooseDrawShader(shim);
    }
    return result;
}

HRESULT ZEB9_APIENTRY DeletePixelShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
    const HRESULT result = shim.host.pfnDeletePixelShader(hDevice, hShader);
    // The host may give the handle to an unrelated shader from now on.
    if (result >= 0 && hShader == shim.recognisedShader) {
        shim.recognisedShader = nullptr;
        ChooseDrawShader(shim);
    }
    return result;
}

// A draw that must give the host another shader first.
template <auto Member, typename Entry = typename DeviceEntry<Member>::Type>
struct BindingDraw;

template <auto Member, typename... Args>
struct BindingDraw<Member, HRESULT(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    ZEB9_OUT_OF_LINE static HRESULT call(HANDLE hDevice, Args... args) noexcept {
        DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
        shim.hostShader = shim.drawShader;
        shim.drawBinds = false;
        // A failed bind leaves the draw to the host's own state.
        static_cast<void>(shim.host.pfnSetPixelShader(hDevice, shim.hostShader));
        return (shim.host.*Member)(hDevice, args...);
    }
};

// A draw mostly finds the host holding the shader to draw with.
template <auto Member, typename Entry = typename DeviceEntry<Member>::Type>
struct DrawHook;

template <auto Member, typename... Args>
struct DrawHook<Member, HRESULT(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    static HRESULT ZEB9_APIENTRY hook(HANDLE hDevice, Args... args) noexcept {
        const DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
        if (shim.drawBinds) return BindingDraw<Member>::call(hDevice, args...);
        return (shim.host.*Member)(hDevice, args...);
    }
};

template <auto... Members>
void TakeOverDraws(DrawTimePixelShaderShim& shim, D3DDDI_DEVICEFUNCS& table, DeviceEntries<Members...>) noexcept {
    (TakeOver<Members>(shim, table, DrawHook<Members>::hook), ...);
}

// A host without pfnDeletePixelShader keeps the replacement until the device goes.
void DeleteReplacement(DrawTimePixelShaderShim& shim, HANDLE hDevice) noexcept {
    DeleteThroughHost<&D::pfnDeletePixelShader>(shim, hDevice, shim.replacementShader);
}

// Made with the device, before the application can create anything; a failure leaves the
// device without it.
void CreateReplacement(DrawTimePixelShaderShim& shim, const D3DDDIARG_CREATEDEVICE& createData) noexcept {
    const PFND3DDDI_CREATEPIXELSHADER create = shim.host.pfnCreatePixelShader;
    if (create == nullptr) return;
    D3DDDIARG_CREATEPIXELSHADER replacement{static_cast<UINT>(kReplacement.size_bytes()), nullptr};
    if (create(createData.hDevice, &replacement, kReplacement.data()) >= 0) {
        shim.replacementShader = replacement.ShaderHandle;
        ChooseDrawShader(shim);
    }
}

// The set, constant and draw hooks pass every call on but those they have work for.
constexpr std::uint8_t kTakenOver[] = {
    entry_index::pfnSetPixelShader,       entry_index::pfnSetPixelShaderConst,   entry_index::pfnDrawPrimitive,
    entry_index::pfnDrawIndexedPrimitive, entry_index::pfnDrawRectPatch,         entry_index::pfnDrawTriPatch,
    entry_index::pfnDrawPrimitive2,       entry_index::pfnDrawIndexedPrimitive2, entry_index::pfnCreatePixelShader,
    entry_index::pfnDeletePixelShader,    entry_index::pfnDestroyDevice,
};
constexpr std::uint8_t kPassedOn[] = {
    entry_index::pfnSetPixelShader,       entry_index::pfnSetPixelShaderConst,   entry_index::pfnDrawPrimitive,
    entry_index::pfnDrawIndexedPrimitive, entry_index::pfnDrawRectPatch,         entry_index::pfnDrawTriPatch,
    entry_index::pfnDrawPrimitive2,       entry_index::pfnDrawIndexedPrimitive2,
};

void TakeOverEntries(DrawTimePixelShaderShim& shim, D3DDDI_DEVICEFUNCS& table,
                     const D3DDDIARG_CREATEDEVICE& createData) noexcept {
    TakeOver<&D::pfnSetPixelShader>(shim, table, RecordBindingHook<DrawTimePixelShaderShim, ChooseDrawShader>);
    TakeOver<&D::pfnSetPixelShaderConst>(shim, table, SetPixelShaderConstHook);
    TakeOver<&D::pfnCreatePixelShader>(shim, table, CreatePixelShaderHook);
    TakeOver<&D::pfnDeletePixelShader>(shim, table, DeletePixelShaderHook);
    TakeOverDraws(shim, table, kDrawEntries);
    CreateReplacement(shim, createData);
}

}  // namespace

const DeviceShimType kDrawTimePixelShaderShimType = {
    .name = "DrawTimePixelShaderShim",
    .create = CreateDeviceShim<DrawTimePixelShaderShim, TakeOverEntries, DeleteReplacement>,
    .takenOver = kTakenOver,
    .passedOn = kPassedOn,
    .recognisedStage = ShaderStage::Pixel,
    .recognised = kRecognised,
    .replacementEffect = "{} bound in its place at draws while c0.x is 0",
};

}  // namespace zeb9
