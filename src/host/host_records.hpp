// Views of the host's adapter and device records. The host owns both; the library
// touches only the fields below, at the host's offsets and widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ddi/types.hpp"

namespace zeb9::host {

// Offsets into the host's adapter record, which hAdapter points to.
inline constexpr std::size_t kAdapterModelCodeOffset = 0x208;
inline constexpr std::size_t kAdapterGroupCodeOffset = 0x214;
inline constexpr std::size_t kAdapterHookSlotOffset = 0x13C0;
inline constexpr std::size_t kCapsFilterLevelOffset = 0x13D4;
inline constexpr std::size_t kHostAdapterMinimumSize = 0x13D8;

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

inline constexpr std::size_t kWorkaroundCount = 8;

// The host's device record begins with this header, which the host reads back.
struct DeviceShimHeader {
    void* shim;
    std::uint8_t workaround[kWorkaroundCount];
    std::uint32_t modeWord;
    std::uint8_t shaderMark;
    std::uint32_t deviceModelCode;
};
static_assert(offsetof(DeviceShimHeader, shim) == 0x00);
static_assert(offsetof(DeviceShimHeader, workaround) == 0x08);
static_assert(offsetof(DeviceShimHeader, modeWord) == 0x10);
static_assert(offsetof(DeviceShimHeader, shaderMark) == 0x14);
static_assert(offsetof(DeviceShimHeader, deviceModelCode) == 0x18);
static_assert(sizeof(DeviceShimHeader) == 0x20);

// What the library writes to modeWord, at device creation and at pixel shader creation,
// unless a shader asks for 0.
inline constexpr std::uint32_t kModeWordValue = 3;

// hDevice points to the host's device record, which starts with the header.
inline DeviceShimHeader& HostDevice(ddi::HANDLE hDevice) noexcept { return *static_cast<DeviceShimHeader*>(hDevice); }

}  // namespace zeb9::host
