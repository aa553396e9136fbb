#include "model/shader_substitution_model.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "model/recognition.hpp"
#include "model/reference_checksums.hpp"

namespace zeb9::model {
namespace {

ddi::UINT ByteSize(std::span<const std::uint32_t> tokens) { return static_cast<ddi::UINT>(tokens.size_bytes()); }

// The order matters: creation tests for index 0 to decide whether companions are made.
constexpr Recognition kSubstitutions[] = {
    {4472, 0xA5B027762722E487, "LightLoopProgram"},
    {4056, 0xF8FF326D136925EF, "UnrolledLightProgram"},
};

// Positions are the indices lightLoopChoice uses: 0 for no lights, 1 for spot lights alone, 2 for
// point lights alone.
constexpr std::string_view kCompanions[] = {"LightLoopCompanion0", "LightLoopCompanion1", "LightLoopCompanion2"};

}  // namespace

ShaderSubstitutionModel::ShaderSubstitutionModel(const Host&, Allocations&) {}

ddi::HANDLE ShaderSubstitutionModel::lightLoopChoice() const {
    // With point and spot counts 0 and 0 this picks companion 0, with 0 and 3 companion 1, with 2
    // and 0 companion 2, and with 2 and 3 the light-loop program. The starting value -1 counts as
    // not zero, so the light-loop program also runs until a count of 0 is written.
    ddi::HANDLE companion = lightLoopShader_;
    if (pointLightCount_ == 0) {
        companion = spotLightCount_ == 0 ? companionShaders_[0] : companionShaders_[1];
    } else if (spotLightCount_ == 0) {
        companion = companionShaders_[2];
    }
    // A companion that was never made is not bound; the light-loop program runs instead.
    return companion == nullptr ? lightLoopShader_ : companion;
}

ddi::HRESULT ShaderSubstitutionModel::bindInHost(const Host& host, ddi::HANDLE shader) {
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetPixelShader>(shader);
    if (result >= 0) hostShader_ = shader;
    return result;
}

void ShaderSubstitutionModel::forget(ddi::HANDLE deleted) {
    if (boundShader_ == deleted) boundShader_ = nullptr;
    if (hostShader_ == deleted) hostShader_ = nullptr;
    for (ddi::HANDLE& companion : companionShaders_) {
        if (companion == deleted) companion = nullptr;
    }
}

void ShaderSubstitutionModel::deleteOwn(const Host& host, ddi::HANDLE shader) {
    if (shader == nullptr || !host.has<&ddi::D3DDDI_DEVICEFUNCS::pfnDeletePixelShader>()) return;
    if (host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeletePixelShader>(shader) >= 0) forget(shader);
}

ddi::HRESULT ShaderSubstitutionModel::on(At<ddi::entry_index::pfnCreatePixelShader>, const Host& host,
                                         ddi::D3DDDIARG_CREATEPIXELSHADER* pData, const ddi::UINT* pCode) {
    // Without a record or code there is nothing to recognise, and nothing is read.
    if (pData == nullptr || pCode == nullptr) {
        return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(pData, pCode);
    }
    const std::uint64_t fingerprint = ReferenceFingerprint(pCode, pData->CodeSize);
    std::size_t entry = std::size(kSubstitutions);
    for (std::size_t e = 0; e < std::size(kSubstitutions); ++e) {
        if (pData->CodeSize == kSubstitutions[e].codeSize && fingerprint == kSubstitutions[e].fingerprint) {
            entry = e;
            break;
        }
    }
    if (entry == std::size(kSubstitutions))
        return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(pData, pCode);

    const std::span<const std::uint32_t> replacement = ReplacementTokens(kSubstitutions[entry].replacement);
    ddi::D3DDDIARG_CREATEPIXELSHADER own{ByteSize(replacement), pData->ShaderHandle};
    ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(&own, replacement.data());
    pData->ShaderHandle = own.ShaderHandle;
    if (entry != 0 || result != ddi::S_OK) return result;

    const ddi::HANDLE lightLoop = own.ShaderHandle;
    std::array<ddi::HANDLE, 3> companions{};
    std::vector<ddi::HANDLE> made = {lightLoop};  // in the order the host made them
    // The companions go through the same record, so each sees the handle the last call left.
    for (std::size_t c = 0; c < std::size(kCompanions); ++c) {
        const std::span<const std::uint32_t> companion = ReplacementTokens(kCompanions[c]);
        own.CodeSize = ByteSize(companion);
        const ddi::HANDLE handleBefore = own.ShaderHandle;
        result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(&own, companion.data());
        if (result != ddi::S_OK) {
            // Any other success still hands over a new shader; it is no companion, so it goes now.
            if (result > 0 && own.ShaderHandle != handleBefore) deleteOwn(host, own.ShaderHandle);
            break;
        }
        companions[c] = own.ShaderHandle;
        made.push_back(own.ShaderHandle);
    }
    if (result < 0) {
        // The caller hears of a failure, so nothing of this call stays: newest first.
        for (auto shader = made.rbegin(); shader != made.rend(); ++shader) deleteOwn(host, *shader);
        return result;
    }

    // The new set replaces the remembered one. The old companions can never be bound again and
    // go, but never one the host holds: it gets the old light-loop program first, and if it
    // refuses that, the old set is left to end with the device.
    const bool hadSet = lightLoopShader_ != nullptr;
    const ddi::HANDLE oldLightLoop = lightLoopShader_;
    const std::array<ddi::HANDLE, 3> oldCompanions = companionShaders_;
    lightLoopShader_ = lightLoop;
    companionShaders_ = companions;
    if (!hadSet) return result;
    bool hostHoldsOldCompanion = false;
    for (const ddi::HANDLE companion : oldCompanions) {
        if (companion != nullptr && companion == hostShader_) hostHoldsOldCompanion = true;
    }
    if (hostHoldsOldCompanion && bindInHost(host, oldLightLoop) < 0) return result;
    for (const ddi::HANDLE companion : oldCompanions) deleteOwn(host, companion);
    return result;
}

ddi::HRESULT ShaderSubstitutionModel::on(At<ddi::entry_index::pfnDeletePixelShader>, const Host& host,
                                         ddi::HANDLE hShader) {
    ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeletePixelShader>(hShader);
    if (result >= 0) forget(hShader);
    if (hShader == nullptr || hShader != lightLoopShader_) return result;
    const std::array<ddi::HANDLE, 3> companions = companionShaders_;
    for (const ddi::HANDLE companion : companions) {
        if (result != ddi::S_OK) break;
        if (companion == nullptr) continue;
        result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeletePixelShader>(companion);
        if (result >= 0) forget(companion);
    }
    lightLoopShader_ = nullptr;
    return result;
}

ddi::HRESULT ShaderSubstitutionModel::on(At<ddi::entry_index::pfnSetPixelShader>, const Host& host,
                                         ddi::HANDLE hShader) {
    boundShader_ = hShader;
    if (lightLoopShader_ != nullptr && hShader == lightLoopShader_) hShader = lightLoopChoice();
    return bindInHost(host, hShader);
}

ddi::HRESULT ShaderSubstitutionModel::on(At<ddi::entry_index::pfnSetPixelShaderConstI>, const Host& host,
                                         const ddi::D3DDDIARG_SETPIXELSHADERCONSTI* pData, const ddi::INT* pRegisters) {
    const ddi::INT pointBefore = pointLightCount_;
    const ddi::INT spotBefore = spotLightCount_;
    if (pData != nullptr && pRegisters != nullptr) {
        // Summed in 64 bits, so no Count wraps round to cover a low register.
        const std::uint64_t first = pData->Register;
        const std::uint64_t end = first + pData->Count;
        if (first <= 1 && 1 < end) pointLightCount_ = pRegisters[4 * (1 - first)];
        if (first <= 2 && 2 < end) spotLightCount_ = pRegisters[4 * (2 - first)];
    }
    if (boundShader_ != nullptr && boundShader_ == lightLoopShader_) {
        // The re-bind goes first; if the host refuses it, that is the write's answer, the
        // constants stay unsent and the counts as they were.
        const ddi::HRESULT rebound = bindInHost(host, lightLoopChoice());
        if (rebound < 0) {
            pointLightCount_ = pointBefore;
            spotLightCount_ = spotBefore;
            return rebound;
        }
    }
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetPixelShaderConstI>(pData, pRegisters);
}

}  // namespace zeb9::model
