#include "apps/shader_mark_shim.hpp"

#include <algorithm>
#include <array>

#include "checksums/crc32c.hpp"
#include "shim/forwarding_hook.hpp"

namespace zeb9 {

namespace {

// CRC-32C of the known shaders, ascending. The host's table of known shaders holds 348
// values; only its first six and last six are known to us, and the others go in between
// them, in order, as they become available.
constexpr std::uint32_t kKnownShaderCrcs[] = {
    // The lowest known values.
    0x00167A57,
    0x0084C3C5,
    0x00D96537,
    0x00F8AFD0,
    0x013E27C5,
    0x018CA822,
    // The highest known values.
    0x7E979336,
    0x7EC7A5B3,
    0x7EF35DBA,
    0x7F27A69E,
    0x7FB9128E,
    0x7FFFFFFF,
};

constexpr bool StrictlyAscending(const std::uint32_t* begin, const std::uint32_t* end) {
    return std::adjacent_find(begin, end, [](std::uint32_t a, std::uint32_t b) { return a >= b; }) == end;
}
// Ascending without repeats is what the bisection needs.
static_assert(StrictlyAscending(std::begin(kKnownShaderCrcs), std::end(kKnownShaderCrcs)));
constexpr std::size_t kHostKnownShaderCount = 348;
static_assert(std::size(kKnownShaderCrcs) <= kHostKnownShaderCount);
// The host's set holds only values below 0x80000000.
static_assert(std::end(kKnownShaderCrcs)[-1] < 0x80000000u);

constexpr std::array<std::uint32_t, 8> kModeZeroShaderSizes = {20, 64, 368, 384, 2276, 2820, 3608, 4104};
// Any of these with any of the sizes above: the two lists are not paired.
constexpr std::array<std::uint32_t, 8> kModeZeroShaderCrcs = {
    0x127F5AC7, 0x891C9AC2, 0x92BC2F81, 0xB340F18E, 0xB5535FFB, 0xBC528DE6, 0xC9BCF3DB, 0xEAA2F395,
};

// A predicate holding the value, not std::find, which takes it by reference: where the search
// is not inlined, a local whose address was passed on keeps the host call after it from being a
// jump.
constexpr bool Contains(const std::array<std::uint32_t, 8>& values, std::uint32_t value) {
    return std::find_if(values.begin(), values.end(), [value](std::uint32_t listed) { return listed == value; }) !=
           values.end();
}

constexpr bool NoModeZeroCrcIsKnown() {
    for (const std::uint32_t crc : kModeZeroShaderCrcs) {
        if (std::binary_search(std::begin(kKnownShaderCrcs), std::end(kKnownShaderCrcs), crc)) return false;
    }
    return true;
}
static_assert(NoModeZeroCrcIsKnown());

// Before the host creates the shader, which it then does unchanged. Null code is not read: it
// is marked as a shader neither known nor of mode zero.
void MarkShader(const ShaderMarkShim&, ddi::HANDLE hDevice, const ddi::D3DDDIARG_CREATEPIXELSHADER* pData,
                const ddi::UINT* pCode) noexcept {
    host::DeviceShimHeader& device = host::HostDevice(hDevice);
    device.modeWord = host::kModeWordValue;
    if (device.deviceModelCode == static_cast<std::uint32_t>(host::kModelCode4F6)) {
        device.shaderMark = 0;
        if (pCode != nullptr && IsKnownShader(Crc32c(pCode, pData->CodeSize))) device.shaderMark = 1;
    } else if (IsModeZeroShaderSize(pData->CodeSize) && pCode != nullptr &&
               IsModeZeroShaderCrc(Crc32c(pCode, pData->CodeSize))) {
        device.modeWord = 0;
    }
}

constexpr std::uint8_t kTakenOver[] = {ddi::entry_index::pfnCreatePixelShader, ddi::entry_index::pfnDestroyDevice};

void TakeOverEntries(ShaderMarkShim& shim, ddi::D3DDDI_DEVICEFUNCS& table,
                     const ddi::D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOverForwarding<MarkShader>(shim, table, DeviceEntries<&ddi::D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>{});
}

}  // namespace

bool IsKnownShader(std::uint32_t crc) noexcept {
    return std::binary_search(std::begin(kKnownShaderCrcs), std::end(kKnownShaderCrcs), crc);
}

bool IsModeZeroShaderSize(std::uint32_t codeSize) noexcept { return Contains(kModeZeroShaderSizes, codeSize); }

bool IsModeZeroShaderCrc(std::uint32_t crc) noexcept { return Contains(kModeZeroShaderCrcs, crc); }

const DeviceShimType kShaderMarkShimType = {
    .name = "ShaderMarkShim",
    .create = CreateDeviceShim<ShaderMarkShim, TakeOverEntries>,
    .takenOver = kTakenOver,
};

}  // namespace zeb9
