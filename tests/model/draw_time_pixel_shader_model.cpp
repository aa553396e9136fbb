#include "model/draw_time_pixel_shader_model.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "model/recognition.hpp"
#include "model/reference_checksums.hpp"

namespace zeb9::model {
namespace {

constexpr ddi::UINT kRecognisedSize = 392;
constexpr std::uint64_t kRecognisedFingerprint = 0x3C8C2390334EE20A;

}  // namespace

DrawTimePixelShaderModel::DrawTimePixelShaderModel(const Host& host, Allocations& allocations)
    : allocations_(&allocations) {
    if (!host.has<&ddi::D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>()) return;
    const std::span<const std::uint32_t> replacement = ReplacementTokens("VolumeLookupProgram");
    ddi::D3DDDIARG_CREATEPIXELSHADER own{static_cast<ddi::UINT>(replacement.size_bytes()), nullptr};
    if (host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(&own, replacement.data()) >= 0) {
        replacementShader_ = own.ShaderHandle;
    }
}

ddi::HRESULT DrawTimePixelShaderModel::on(At<ddi::entry_index::pfnSetPixelShader>, const Host&, ddi::HANDLE hShader) {
    boundShader_ = hShader;
    // Success is reported without asking the host, which learns of the bind at the next draw.
    return ddi::S_OK;
}

ddi::HRESULT DrawTimePixelShaderModel::on(At<ddi::entry_index::pfnSetPixelShaderConst>, const Host& host,
                                          const ddi::D3DDDIARG_SETPIXELSHADERCONST* pData,
                                          const ddi::FLOAT* pRegisters) {
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetPixelShaderConst>(pData, pRegisters);
    // Only a write starting at register 0 can reach c0, and its first float is c0.x. Failed writes
    // leave the remembered value alone.
    if (result >= 0 && pData != nullptr && pRegisters != nullptr && pData->Register == 0 && pData->Count >= 1) {
        std::memcpy(&lastC0x_, pRegisters, sizeof lastC0x_);
    }
    return result;
}

ddi::HRESULT DrawTimePixelShaderModel::on(At<ddi::entry_index::pfnCreatePixelShader>, const Host& host,
                                          ddi::D3DDDIARG_CREATEPIXELSHADER* pData, const ddi::UINT* pCode) {
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(pData, pCode);
    // A null handle names no shader, and null code is not read.
    if (result < 0 || pData->ShaderHandle == nullptr || pCode == nullptr) return result;
    if (pData->CodeSize != kRecognisedSize || ReferenceFingerprint(pCode, kRecognisedSize) != kRecognisedFingerprint) {
        return result;
    }
    // Without the memory to remember it, the shader is not recognised; its creation still succeeds.
    if (allocations_->allocate(AllocationSite::ReplacementNode)) recognisedShaders_.push_back(pData->ShaderHandle);
    return result;
}

ddi::HRESULT DrawTimePixelShaderModel::on(At<ddi::entry_index::pfnDeletePixelShader>, const Host& host,
                                          ddi::HANDLE hShader) {
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeletePixelShader>(hShader);
    if (result < 0 || hShader == nullptr) return result;
    // A handle the host has let go of may come back for another shader: nothing of the deleted
    // one is kept, wherever the model held it.
    const auto recognised = std::ranges::find(recognisedShaders_, hShader);
    if (recognised != recognisedShaders_.end()) recognisedShaders_.erase(recognised);
    if (boundShader_ == hShader) boundShader_ = nullptr;
    if (hostShader_ == hShader) hostShader_.reset();
    if (replacementShader_ == hShader) replacementShader_ = nullptr;
    return result;
}

ddi::HRESULT DrawTimePixelShaderModel::bindForDraw(const Host& host) {
    ddi::HANDLE shader = boundShader_;
    // Zero is +0 or -0 alone, by their bits, whatever the processor's mode makes of denormals.
    const bool c0xIsZero = lastC0x_ == 0 || lastC0x_ == 0x80000000u;
    const bool boundIsRecognised =
        boundShader_ != nullptr && std::ranges::find(recognisedShaders_, boundShader_) != recognisedShaders_.end();
    if (boundIsRecognised && c0xIsZero && replacementShader_ != nullptr) shader = replacementShader_;
    if (hostShader_ == shader) return ddi::S_OK;
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetPixelShader>(shader);
    // The host's binding after a refusal is not known: the next draw binds again.
    if (result >= 0) {
        hostShader_ = shader;
    } else {
        hostShader_.reset();
    }
    return result;
}

void DrawTimePixelShaderModel::beforeDestroy(const Host& host) {
    // A host that can create pixel shaders may still lack the delete entry, so that is checked
    // separately.
    if (replacementShader_ != nullptr && host.has<&ddi::D3DDDI_DEVICEFUNCS::pfnDeletePixelShader>()) {
        host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeletePixelShader>(replacementShader_);
    }
}

}  // namespace zeb9::model
