#include "model/two_light_shader_model.hpp"

#include <algorithm>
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

TwoLightShaderModel::TwoLightShaderModel(const Host&, Allocations& allocations) : allocations_(&allocations) {}

const TwoLightShaderModel::Replacement* TwoLightShaderModel::replacementOf(ddi::HANDLE appShader) const {
    if (appShader == nullptr) return nullptr;
    const auto found = std::ranges::find(replacements_, appShader, &Replacement::appShader);
    return found != replacements_.end() ? &*found : nullptr;
}

ddi::HRESULT TwoLightShaderModel::on(At<ddi::entry_index::pfnCreateVertexShaderFunc>, const Host& host,
                                     ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC* pData, const ddi::UINT* pCode) {
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreateVertexShaderFunc>(pData, pCode);
    if (result < 0) return result;
    for (const Recognition& row : kRows) {
        // Code the runtime did not give is no shader of a row.
        if (pData->Size != row.codeSize || pCode == nullptr) continue;
        if (ReferenceFingerprint(pCode, pData->Size) != row.fingerprint) continue;
        const std::span<const std::uint32_t> replacement = ReplacementTokens(row.replacement);
        ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC own{static_cast<ddi::UINT>(replacement.size_bytes()), nullptr};
        const ddi::HRESULT replacementResult =
            host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreateVertexShaderFunc>(&own, replacement.data());
        // The caller hears of a failure, so what the call made goes again, newest first.
        if (replacementResult < 0) {
            host.deleteOwn<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(pData->ShaderHandle);
            return replacementResult;
        }
        if (!allocations_->allocate(AllocationSite::ReplacementNode)) {
            host.deleteOwn<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(own.ShaderHandle);
            host.deleteOwn<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(pData->ShaderHandle);
            return ddi::E_OUTOFMEMORY;
        }
        // Each live instance keeps its own: an earlier one of the same shader is left alone.
        replacements_.push_front({pData->ShaderHandle, own.ShaderHandle});
        return replacementResult;
    }
    return result;
}

ddi::HRESULT TwoLightShaderModel::on(At<ddi::entry_index::pfnDeleteVertexShaderFunc>, const Host& host,
                                     ddi::HANDLE hShader) {
    ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(hShader);
    if (result < 0 || hShader == nullptr) return result;
    // The handle is free for the host to give again: what the host has bound is no longer known.
    if (boundShader_ == hShader) boundShader_.reset();
    const auto node = std::ranges::find(replacements_, hShader, &Replacement::appShader);
    if (node == replacements_.end()) return result;
    if (node->replacementShader != nullptr) {
        result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(node->replacementShader);
    }
    replacements_.erase(node);
    return result;
}

// Every i0 write reaches the host but an exact repeat of the last one it accepted, so the
// application's own shaders never run with integer constants it did not set; the swap of a
// bound recognised shader follows the change of i0.x to or away from 2, and the new count
// holds only once the host has taken the swap.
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
    const bool hasTwoLights = values[0] == kTwoLights;
    const Replacement* bound = boundShader_ ? replacementOf(*boundShader_) : nullptr;
    if (hadTwoLights == hasTwoLights || bound == nullptr) {
        lightCount_ = values[0];
        return result;
    }
    const ddi::HRESULT swapped = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderFunc>(
        hasTwoLights ? bound->replacementShader : bound->appShader);
    if (swapped >= 0) lightCount_ = values[0];
    return result < 0 ? result : swapped;
}

// A bind counts as made only once the host has taken it, so a retry after a refusal reaches it.
ddi::HRESULT TwoLightShaderModel::on(At<ddi::entry_index::pfnSetVertexShaderFunc>, const Host& host,
                                     ddi::HANDLE hShader) {
    if (boundShader_ == hShader) return ddi::S_OK;
    ddi::HANDLE given = hShader;
    if (lightCount_ == kTwoLights) {
        if (const Replacement* replacement = replacementOf(hShader)) given = replacement->replacementShader;
    }
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderFunc>(given);
    if (result >= 0) boundShader_ = hShader;
    return result;
}

}  // namespace zeb9::model
