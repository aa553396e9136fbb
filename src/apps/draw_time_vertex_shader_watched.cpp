// "BF2"'s constant hook's work for the writes it watches, apart from the hook.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "apps/draw_time_vertex_shader_shim.hpp"
#include "shim/float_zero.hpp"

namespace zeb9::draw_time_vertex_shader {

using namespace ddi;

HRESULT ZEB9_APIENTRY WriteC10(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONST* pData,
                               const void* pRegisters) noexcept {
    DrawTimeVertexShaderShim& shim = ShimOf<DrawTimeVertexShaderShim>(hDevice);
    const HRESULT result = HostEntry<&D3DDDI_DEVICEFUNCS::pfnSetVertexShaderConst>(shim)(hDevice, pData, pRegisters);
    // A rejected write leaves the switch as the last accepted one set it.
    if (result < 0) return result;
    std::uint32_t zw[2];
    // Four floats to a register, and z is the third: a write from c8 gives (4 * 2 + 2) * 4 = 40,
    // so z and w are bytes 40 to 47. The hook passes only writes with Register <= 10, so the
    // subtraction cannot wrap.
    const std::size_t at = (4 * std::size_t{kSubstitutionSwitchRegister - pData->Register} + 2) * sizeof(float);
    std::memcpy(zw, static_cast<const unsigned char*>(pRegisters) + at, sizeof zw);
    shim.substitutionEnabled = IsZeroFloatBits(zw[0]) && IsZeroFloatBits(zw[1]) ? 1 : 0;
    ChooseDrawShader(shim);
    return result;
}

}  // namespace zeb9::draw_time_vertex_shader
