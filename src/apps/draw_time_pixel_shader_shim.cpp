#include "apps/draw_time_pixel_shader_shim.hpp"

#include <bit>
#include <cstdint>
#include <new>
#include <span>

#include "apps/volume_lookup_program.hpp"
#include "shim/device_entries.hpp"
#include "shim/fifth_argument.hpp"
#include "shim/float_zero.hpp"
#include "shim/out_of_line.hpp"
#include "shim/record_binding_hook.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;
using Shim = DrawTimePixelShaderShim;

constexpr std::span<const std::uint32_t> kReplacement = kVolumeLookupProgram.tokens;

// The application's shader that the volume lookup stands in for.
constexpr RecognisedShader kRecognised[] = {{392, 0x3C8C2390334EE20Aull, kReplacement}};

// The shader to draw with: the application's, or the replacement in a recognised one's place
// while c0.x is zero.
void ChooseDrawShader(Shim& shim) noexcept {
    HANDLE shader = shim.boundShader;
    if (shim.boundRecognised && IsZeroFloatBits(shim.lastC0x) && shim.replacementShader != nullptr) {
        shader = shim.replacementShader;
    }
    shim.drawShader = shader;
    shim.drawBinds = shader != shim.hostShader;
}

// Looked up at the bind, so that neither a constant write nor a draw looks; a null handle is
// never in the tree.
void NoteBinding(Shim& shim) noexcept {
    shim.boundRecognised = NewestReplacementNode(shim.recognisedTree, shim.boundShader) != nullptr;
    ChooseDrawShader(shim);
}

// A write that covers c0: the host's, then c0.x noted where the host took it.
ZEB9_OUT_OF_LINE HRESULT WriteC0(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONST* pData,
                                 const FLOAT* pRegisters) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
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
    return ShimOf<Shim>(hDevice).host.pfnSetPixelShaderConst(hDevice, pData, pRegisters);
}

// Each recognised shader keeps its node until it is deleted. Without the memory for one it stays
// unrecognised, drawn as it is, and its creation succeeds all the same.
void Recognise(Shim& shim, HANDLE shader) noexcept {
    auto* node = new (std::nothrow) ReplacementNode{shader, nullptr};
    if (node == nullptr) return;
    node->age = shim.nodesMade++;
    InsertReplacementNode(shim.recognisedTree, node);
    if (shader == shim.boundShader) NoteBinding(shim);
}

HRESULT ZEB9_APIENTRY CreatePixelShaderHook(HANDLE hDevice, D3DDDIARG_CREATEPIXELSHADER* pData,
                                            const UINT* pCode) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const HRESULT result = shim.host.pfnCreatePixelShader(hDevice, pData, pCode);
    if (result >= 0 && FindRecognisedShader(kRecognised, pData->CodeSize, pCode) != nullptr &&
        pData->ShaderHandle != nullptr) {
        Recognise(shim, pData->ShaderHandle);
    }
    return result;
}

// The host may give a deleted shader's handle to another shader from now on, so the shim keeps
// nothing of it: not its recognition, not the application's binding of it, not the host's.
void Forget(Shim& shim, HANDLE shader) noexcept {
    if (ReplacementNode* node = NewestReplacementNode(shim.recognisedTree, shader)) {
        RemoveReplacementNode(shim.recognisedTree, node);
        delete node;
    }
    if (shader == shim.boundShader) {
        shim.boundShader = nullptr;
        shim.boundRecognised = false;
    }
    if (shader == shim.hostShader) shim.hostShader = UnknownBinding(shim);
    // The replacement's handle is never the application's to delete, but one that does so has
    // it deleted once, not again at the end.
    if (shader == shim.replacementShader) shim.replacementShader = nullptr;
    ChooseDrawShader(shim);
}

HRESULT ZEB9_APIENTRY DeletePixelShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const HRESULT result = shim.host.pfnDeletePixelShader(hDevice, hShader);
    if (result >= 0 && hShader != nullptr) Forget(shim, hShader);
    return result;
}

// A bind the host refused is the draw's result, and the draw does not reach the host. What the
// host holds after it is not known, so the next draw binds again.
HRESULT RefusedBind(Shim& shim, HRESULT bound) noexcept {
    shim.hostShader = UnknownBinding(shim);
    shim.drawBinds = true;
    return bound;
}

// A draw that must give the host another shader first.
template <auto Member, typename Entry = typename DeviceEntry<Member>::Type>
struct BindingDraw;

template <auto Member, typename... Args>
struct BindingDraw<Member, HRESULT(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    ZEB9_OUT_OF_LINE static HRESULT ZEB9_APIENTRY call(HANDLE hDevice, Args... args) noexcept {
        Shim& shim = ShimOf<Shim>(hDevice);
        shim.hostShader = shim.drawShader;
        shim.drawBinds = false;
        const HRESULT bound = shim.host.pfnSetPixelShader(hDevice, shim.hostShader);
        if (bound < 0) return RefusedBind(shim, bound);
        return (shim.host.*Member)(hDevice, args...);
    }
};

// A draw mostly finds the host holding the shader to draw with. A draw with an argument on the
// stack goes on by one call for both ways: of two, Clang makes only one a jump.
template <auto Member, typename Entry = typename DeviceEntry<Member>::Type>
struct DrawHook;

template <auto Member, typename... Args>
struct DrawHook<Member, HRESULT(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    static HRESULT ZEB9_APIENTRY hook(HANDLE hDevice, Args... args) noexcept {
        const Shim& shim = ShimOf<Shim>(hDevice);
        if constexpr (kFifthArgumentOnStack && sizeof...(Args) >= 4) {
            const auto draw = shim.drawBinds ? &BindingDraw<Member>::call : shim.host.*Member;
            return draw(hDevice, args...);
        } else {
            if (shim.drawBinds) return BindingDraw<Member>::call(hDevice, args...);
            return (shim.host.*Member)(hDevice, args...);
        }
    }
};

template <auto... Members>
void TakeOverDraws(Shim& shim, D3DDDI_DEVICEFUNCS& table, DeviceEntries<Members...>) noexcept {
    (TakeOver<Members>(shim, table, DrawHook<Members>::hook), ...);
}

// A host without pfnDeletePixelShader keeps the replacement until the device goes.
void DeleteReplacement(Shim& shim, HANDLE hDevice) noexcept {
    DeleteThroughHost<&D::pfnDeletePixelShader>(shim, hDevice, shim.replacementShader);
}

// The nodes still in the tree are the shim's and go with it.
void ReleaseWithNodes(DeviceShim* base) noexcept {
    DeleteReplacementNodes(static_cast<Shim*>(base)->recognisedTree);
    ReleaseDeviceShim<Shim>(base);
}

// Made with the device, before the application can create anything; a failure leaves the
// device without it.
void CreateReplacement(Shim& shim, const D3DDDIARG_CREATEDEVICE& createData) noexcept {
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

void TakeOverEntries(Shim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE& createData) noexcept {
    TakeOver<&D::pfnSetPixelShader>(shim, table, RecordBindingHook<Shim, NoteBinding>);
    TakeOver<&D::pfnSetPixelShaderConst>(shim, table, SetPixelShaderConstHook);
    TakeOver<&D::pfnCreatePixelShader>(shim, table, CreatePixelShaderHook);
    TakeOver<&D::pfnDeletePixelShader>(shim, table, DeletePixelShaderHook);
    TakeOverDraws(shim, table, kDrawEntries);
    CreateReplacement(shim, createData);
}

}  // namespace

const DeviceShimType kDrawTimePixelShaderShimType = {
    .name = "DrawTimePixelShaderShim",
    .create = CreateDeviceShim<Shim, TakeOverEntries, DeleteReplacement, ReleaseWithNodes>,
    .takenOver = kTakenOver,
    .passedOn = kPassedOn,
    .recognisedStage = ShaderStage::Pixel,
    .recognised = kRecognised,
    .replacementEffect = "{} bound in its place at draws while c0.x is 0",
};

}  // namespace zeb9
