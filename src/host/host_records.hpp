// Views of the host's adapter and device records. The host owns both; the library
// touches only the fields below, at the host's offsets and widths, which zeb9.h states for
// the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ddi/types.hpp"
#include "zeb9.h"

namespace zeb9::host {

// Offsets into the host's adapter record, which hAdapter points to.
inline constexpr std::size_t kAdapterModelCodeOffset = ZEB9_ADAPTER_MODEL_CODE_OFFSET;
inline constexpr std::size_t kAdapterGroupCodeOffset = ZEB9_ADAPTER_GROUP_CODE_OFFSET;
inline constexpr std::size_t kAdapterHookSlotOffset = ZEB9_ADAPTER_HOOK_SLOT_OFFSET;
inline constexpr std::size_t kCapsFilterLevelOffset = ZEB9_ADAPTER_CAPS_FILTER_LEVEL_OFFSET;
inline constexpr std::size_t kHostAdapterMinimumSize = ZEB9_ADAPTER_RECORD_MIN_SIZE;

// The adapter codes that some applications' workarounds are for: the group codes of two
// adapter families and one model code, which the library also copies into the device record.
inline constexpr std::int32_t kGroupCodeC05 = 0xC05;
inline constexpr std::int32_t kGroupCode11 = 0x11;
inline constexpr std::int32_t kModelCode4F6 = 0x4F6;

// The adapter record is the host's own layout, so its fields are read and written
// as bytes at their offsets.
class HostAdapter {
public:
    explicit HostAdapter(ddi::HANDLE hAdapter) noexcept : record_(static_cast<unsigned char*>(hAdapter)) {}

    std::int32_t adapterModelCode() const noexcept { return load<std::int32_t>(kAdapterModelCodeOffset); }
    std::int32_t adapterGroupCode() const noexcept { return load<std::int32_t>(kAdapterGroupCodeOffset); }
    std::uint32_t capsFilterLevel() const noexcept { return load<std::uint32_t>(kCapsFilterLevelOffset); }
    void* adapterHookSlot() const noexcept { return load<void*>(kAdapterHookSlotOffset); }
    void setAdapterHookSlot(void* hook) noexcept { std::memcpy(record_ + kAdapterHookSlotOffset, &hook, sizeof hook); }

private:
    template <typename T>
    T load(std::size_t offset) const noexcept {
        T value;
        std::memcpy(&value, record_ + offset, sizeof value);
        return value;
    }

    unsigned char* record_;
};

inline constexpr std::size_t kWorkaroundCount = ZEB9_DEVICE_WORKAROUND_COUNT;

// The host's device record begins with this header, which the host reads back.
struct DeviceShimHeader {
    void* shim;
    std::uint8_t workaround[kWorkaroundCount];
    std::uint32_t modeWord;
    std::uint8_t shaderMark;
    std::uint32_t deviceModelCode;
};
static_assert(offsetof(DeviceShimHeader, shim) == ZEB9_DEVICE_SHIM_OFFSET);
static_assert(offsetof(DeviceShimHeader, workaround) == ZEB9_DEVICE_WORKAROUND_OFFSET);
static_assert(offsetof(DeviceShimHeader, modeWord) == ZEB9_DEVICE_MODE_WORD_OFFSET);
static_assert(offsetof(DeviceShimHeader, shaderMark) == ZEB9_DEVICE_SHADER_MARK_OFFSET);
static_assert(offsetof(DeviceShimHeader, deviceModelCode) == ZEB9_DEVICE_MODEL_CODE_OFFSET);
static_assert(sizeof(DeviceShimHeader) == ZEB9_DEVICE_HEADER_SIZE);

// What the library writes to modeWord, at device creation and at pixel shader creation,
// unless a shader asks for 0.
inline constexpr std::uint32_t kModeWordValue = 3;

// hDevice points to the host's device record, which starts with the header.
inline DeviceShimHeader& HostDevice(ddi::HANDLE hDevice) noexcept { return *static_cast<DeviceShimHeader*>(hDevice); }

}  // namespace zeb9::host
