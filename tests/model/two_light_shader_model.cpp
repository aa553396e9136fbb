#include "model/two_light_shader_model.hpp"

#include <cstdint>
#include <span>
#include <string_view>

#include "model/recognition.hpp"
#include "model/reference_checksums.hpp"

namespace zeb9::model {
namespace {

constexpr Recognition kRows[] = {
    {2404, 0xABD4D9E573AADFF3, "TwoLightVs20Program"},
    {2504, 0xAF80253753A67CDD, "TwoLightVs30Program"},
};

constexpr ddi::INT kTwoLights = 2;

}  // namespace

TwoLightShaderModel::TwoLightShaderModel(const Host&, Allocations&) {}

ddi::HRESULT TwoLightShaderModel::on(At<ddi::entry_index::pfnCreateVertexShaderFunc>, const Host& host,
                                     ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC* pData, const ddi::UINT* pCode) {
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreateVertexShaderFunc>(pData, pCode);
    if (result < 0) return result;
    for (std::size_t r = 0; r < std::size(kRows); ++r) {
        if (pData->Size != kRows[r].codeSize) continue;
        if (ReferenceFingerprint(pCode, pData->Size) != kRows[r].fingerprint) continue;
        const std::span<const std::uint32_t> replacement = ReplacementTokens(kRows[r].replacement);
        ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC own{static_cast<ddi::UINT>(replacement.size_bytes()), nullptr};
        const ddi::HRESULT replacementResult =
            host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreateVertexShaderFunc>(&own, replacement.data());
        if (replacementResult < 0) {
            // The caller hears of a failure, so its shader goes again and the row stays as it was.
            host.deleteOwn<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(pData->ShaderHandle);
            return replacementResult;
        }
        // The row's old replacement can never be bound again and goes; if the host is drawing
        // with it, it gets the old application shader back first.
        const ddi::HANDLE oldShader = appShaders_[r];
        const ddi::HANDLE oldReplacement = replacementShaders_[r];
        const bool hostHasOld = oldReplacement != nullptr && lightCount_ == kTwoLights && boundShader_ != nullptr &&
                                boundShader_ == oldShader;
        appShaders_[r] = pData->ShaderHandle;
        replacementShaders_[r] = own.ShaderHandle;
        if (hostHasOld) host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderFunc>(oldShader);
        host.deleteOwn<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(oldReplacement);
        return replacementResult;
    }
    return result;
}

ddi::HRESULT TwoLightShaderModel::on(At<ddi::entry_index::pfnDeleteVertexShaderFunc>, const Host& host,
                                     ddi::HANDLE hShader) {
    ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(hShader);
    if (result < 0 || hShader == nullptr) return result;
    for (std::size_t r = 0; r < appShaders_.size(); ++r) {
        if (hShader != appShaders_[r]) continue;
        if (replacementShaders_[r] != nullptr) {
            result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(replacementShaders_[r]);
        }
        appShaders_[r] = nullptr;
        replacementShaders_[r] = nullptr;
        break;
    }
    return result;
}

// Every i0 write reaches the host but an exact repeat of the last one it accepted, so the
// application's own shaders never run with integer constants it did not set; the swap of a
// bound recognised shader follows the change of i0.x to or away from 2.
ddi::HRESULT TwoLightShaderModel::on(At<ddi::entry_index::pfnSetVertexShaderConstI>, const Host& host,
                                     const ddi::D3DDDIARG_SETVERTEXSHADERCONSTI* pData, const ddi::INT* pRegisters) {
    if (pData == nullptr || pRegisters == nullptr || pData->Register != 0 || pData->Count != 1) {
        // A longer write from i0 leaves the host an i0 this hook has not seen.
        if (pData != nullptr && pData->Register == 0 && pData->Count != 0) hostI0Known_ = false;
        return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderConstI>(pData, pRegisters);
    }
    const std::array<ddi::INT, 4> values{pRegisters[0], pRegisters[1], pRegisters[2], pRegisters[3]};
    ddi::HRESULT result = ddi::S_OK;
    if (!hostI0Known_ || values != hostI0_) {
        result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderConstI>(pData, pRegisters);
        hostI0Known_ = result >= 0;
        if (hostI0Known_) hostI0_ = values;
    }
    const bool hadTwoLights = lightCount_ == kTwoLights;
    lightCount_ = values[0];
    const bool hasTwoLights = lightCount_ == kTwoLights;
    std::size_t row = appShaders_.size();
    for (std::size_t r = 0; r < appShaders_.size(); ++r) {
        if (boundShader_ != nullptr && boundShader_ == appShaders_[r]) {
            row = r;
            break;
        }
    }
    if (hadTwoLights == hasTwoLights || row == appShaders_.size()) return result;
    const ddi::HRESULT bound = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderFunc>(
        hasTwoLights ? replacementShaders_[row] : boundShader_);
    return result < 0 ? result : bound;
}

ddi::HRESULT TwoLightShaderModel::on(At<ddi::entry_index::pfnSetVertexShaderFunc>, const Host& host,
                                     ddi::HANDLE hShader) {
    if (hShader == boundShader_) return ddi::S_OK;
    boundShader_ = hShader;
    if (hShader != nullptr && lightCount_ == kTwoLights) {
        for (std::size_t r = 0; r < appShaders_.size(); ++r) {
            if (hShader == appShaders_[r]) {
                hShader = replacementShaders_[r];
                break;
            }
        }
    }
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderFunc>(hShader);
}

}  // namespace zeb9::model
