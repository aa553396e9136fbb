/*
 * Swaps a recognised vertex shader for its replacement at draw time, not at bind time. Creation
 * pairs the caller's handle with the replacement's in replacements_, and deletion takes both out
 * of the host. A bind is only remembered, while a constant write reaches the host and may also
 * flip substitutionEnabled_. Each draw then goes through bindForDraw, which turns the remembered
 * handle, the flag and the pairs into the handle the host gets. As the choice waits for the draw,
 * bind and constant write may come in either order.
 */
#include "model/draw_time_vertex_shader_model.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "model/recognition.hpp"
#include "model/reference_checksums.hpp"

namespace zeb9::model {
namespace {

// The four sizes differ, so at most one row can match a shader. Each name must be in the program
// catalogue, since ReplacementTokens answers an unknown one with an empty span.
constexpr Recognition kRows[] = {
    {844, 0x6BC980B17810306F, "GridVertexProgram0"},
    {804, 0x7A4526344AF43CB0, "GridVertexProgram1"},
    {892, 0x1799FEEB0925EDEC, "GridVertexProgram2"},
    {852, 0xCD13072F95102E83, "GridVertexProgram3"},
};

constexpr ddi::UINT kSubstitutionRegister = 10;

}  // namespace

DrawTimeVertexShaderModel::DrawTimeVertexShaderModel(const Host&, Allocations& allocations)
    : allocations_(&allocations) {}

ddi::HRESULT DrawTimeVertexShaderModel::on(At<ddi::entry_index::pfnCreateVertexShaderFunc>, const Host& host,
                                           ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC* pData, const ddi::UINT* pCode) {
    // The caller's shader is created first, unchanged, so its handle is the one the caller keeps
    // and later binds or deletes by.
    ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreateVertexShaderFunc>(pData, pCode);
    if (result < 0) return result;
    for (const Recognition& row : kRows) {
        // Code the runtime did not give is no shader of a row.
        if (pData->Size != row.codeSize || pCode == nullptr) continue;
        if (ReferenceFingerprint(pCode, pData->Size) != row.fingerprint) continue;
        const std::span<const std::uint32_t> replacement = ReplacementTokens(row.replacement);
        // A separate record receives the replacement's handle, leaving the caller's pData as the
        // host filled it.
        ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC own{static_cast<ddi::UINT>(replacement.size_bytes()), nullptr};
        result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnCreateVertexShaderFunc>(&own, replacement.data());
        // A failure reported to the caller leaves nothing of the call in the host, newest first.
        if (result < 0) {
            host.deleteOwn<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(pData->ShaderHandle);
            return result;
        }
        // The node is counted only once both shaders exist, so a failed allocation has two shaders
        // to undo.
        if (!allocations_->allocate(AllocationSite::ReplacementNode)) {
            host.deleteOwn<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(own.ShaderHandle);
            host.deleteOwn<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(pData->ShaderHandle);
            return ddi::E_OUTOFMEMORY;
        }
        // At the front, the newest pair is the one a search finds first, should a handle value
        // ever recur.
        replacements_.push_front({pData->ShaderHandle, own.ShaderHandle});
    }
    return result;
}

// The replacement is deleted and the pair dropped even if the host refused the first delete. The
// first failure wins: a negative result for the caller's shader hides whatever the replacement's
// delete returned.
ddi::HRESULT DrawTimeVertexShaderModel::on(At<ddi::entry_index::pfnDeleteVertexShaderFunc>, const Host& host,
                                           ddi::HANDLE hShader) {
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(hShader);
    if (hShader == nullptr) return result;
    const auto node = std::ranges::find(replacements_, hShader, &Replacement::appShader);
    if (node == replacements_.end()) return result;
    const ddi::HRESULT replacementResult =
        host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDeleteVertexShaderFunc>(node->replacementShader);
    replacements_.erase(node);
    return result < 0 ? result : replacementResult;
}

ddi::HRESULT DrawTimeVertexShaderModel::on(At<ddi::entry_index::pfnSetVertexShaderFunc>, const Host&,
                                           ddi::HANDLE hShader) {
    boundShader_ = hShader;
    return ddi::S_OK;
}

ddi::HRESULT DrawTimeVertexShaderModel::on(At<ddi::entry_index::pfnSetVertexShaderConst>, const Host& host,
                                           const ddi::D3DDDIARG_SETVERTEXSHADERCONST* pData, const void* pRegisters) {
    const ddi::HRESULT result = host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderConst>(pData, pRegisters);
    // A write the host refused leaves the flag as it was, and so does one whose range misses
    // register 10.
    if (result < 0 || pData == nullptr || pRegisters == nullptr) return result;
    // Summed in 64 bits, so no Count wraps round.
    if (pData->Register <= kSubstitutionRegister &&
        std::uint64_t{pData->Register} + pData->Count > kSubstitutionRegister) {
        // Index of the register's third float within the caller's data, four floats a register.
        // With Register 8 and Count 4 the write covers 8 to 11, and z is 4 * 2 + 2 = 10, so floats
        // 10 and 11 are read.
        const std::size_t z = 4 * std::size_t{kSubstitutionRegister - pData->Register} + 2;
        std::uint32_t zw[2];
        std::memcpy(zw, static_cast<const float*>(pRegisters) + z, sizeof zw);
        // Zero is +0 or -0 alone, by their bits, whatever the processor's mode makes of denormals.
        substitutionEnabled_ = (zw[0] == 0 || zw[0] == 0x80000000u) && (zw[1] == 0 || zw[1] == 0x80000000u);
    }
    return result;
}

// Binds on every draw, without comparing against the previous one. An unrecognised or null bound
// shader passes through as it is.
ddi::HRESULT DrawTimeVertexShaderModel::bindForDraw(const Host& host) const {
    ddi::HANDLE shader = boundShader_;
    if (boundShader_ != nullptr && substitutionEnabled_) {
        const auto node = std::ranges::find(replacements_, boundShader_, &Replacement::appShader);
        if (node != replacements_.end()) shader = node->replacementShader;
    }
    // Without the host's bind there is nothing to call; the draw still goes on.
    if (!host.has<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderFunc>()) return ddi::S_OK;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnSetVertexShaderFunc>(shader);
}

ddi::HRESULT DrawTimeVertexShaderModel::on(At<ddi::entry_index::pfnDrawPrimitive>, const Host& host,
                                           const ddi::D3DDDIARG_DRAWPRIMITIVE* pData, const ddi::UINT* pFlagBuffer) {
    // Only a negative bind result stops the draw; other success codes are dropped and the draw's
    // own result is returned.
    if (const ddi::HRESULT bind = bindForDraw(host); bind < 0) return bind;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawPrimitive>(pData, pFlagBuffer);
}

ddi::HRESULT DrawTimeVertexShaderModel::on(At<ddi::entry_index::pfnDrawIndexedPrimitive>, const Host& host,
                                           const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE* pData) {
    if (const ddi::HRESULT bind = bindForDraw(host); bind < 0) return bind;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawIndexedPrimitive>(pData);
}

ddi::HRESULT DrawTimeVertexShaderModel::on(At<ddi::entry_index::pfnDrawPrimitive2>, const Host& host,
                                           const ddi::D3DDDIARG_DRAWPRIMITIVE2* pData) {
    if (const ddi::HRESULT bind = bindForDraw(host); bind < 0) return bind;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawPrimitive2>(pData);
}

ddi::HRESULT DrawTimeVertexShaderModel::on(At<ddi::entry_index::pfnDrawIndexedPrimitive2>, const Host& host,
                                           const ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE2* pData, ddi::UINT dwIndicesSize,
                                           const void* pIndexBuffer, const ddi::UINT* pFlagBuffer) {
    if (const ddi::HRESULT bind = bindForDraw(host); bind < 0) return bind;
    return host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawIndexedPrimitive2>(pData, dwIndicesSize, pIndexBuffer,
                                                                         pFlagBuffer);
}

}  // namespace zeb9::model
