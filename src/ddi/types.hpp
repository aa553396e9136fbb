// Base types of the Direct3D 9 user-mode driver interface, in the WDK's names and
// with the widths of 64-bit Windows (LLP64: LONG and HRESULT stay 32-bit on every build).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zeb9.h"  // ZEB9_APIENTRY, the DDI's calling convention

namespace zeb9::ddi {

using HANDLE = void*;
using UINT = std::uint32_t;
using INT = std::int32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using LONG = std::int32_t;
using FLOAT = float;
using HRESULT = std::int32_t;
using D3DCOLOR = std::uint32_t;
using UINT64 = std::uint64_t;
using D3DGPU_VIRTUAL_ADDRESS = std::uint64_t;
using D3DDDI_VIDEO_PRESENT_SOURCE_ID = std::uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(RECT) == 16);

struct D3DDDI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};
static_assert(sizeof(D3DDDI_RATIONAL) == 8);

// Every DDI enumeration is a 32-bit value; formats also hold four-character codes.
enum D3DDDIFORMAT : UINT {
    D3DDDIFMT_UNKNOWN = 0,
    D3DDDIFMT_R8G8B8 = 20,
    D3DDDIFMT_A8R8G8B8 = 21,
    D3DDDIFMT_X8R8G8B8 = 22,
    D3DDDIFMT_R5G6B5 = 23,
    D3DDDIFMT_A8 = 28,
    D3DDDIFMT_L8 = 50,
    D3DDDIFMT_D24S8 = 75,
    D3DDDIFMT_D16 = 80,
    D3DDDIFMT_R16F = 111,
    D3DDDIFMT_A16B16G16R16F = 113,
    D3DDDIFMT_A32B32G32R32F = 116,
};

// MAKEFOURCC: the first character is the lowest byte.
constexpr UINT MakeFourCC(char c0, char c1, char c2, char c3) noexcept {
    return static_cast<UINT>(static_cast<unsigned char>(c0)) |
           (static_cast<UINT>(static_cast<unsigned char>(c1)) << 8) |
           (static_cast<UINT>(static_cast<unsigned char>(c2)) << 16) |
           (static_cast<UINT>(static_cast<unsigned char>(c3)) << 24);
}

inline constexpr D3DDDIFORMAT D3DDDIFMT_DF24 = static_cast<D3DDDIFORMAT>(MakeFourCC('D', 'F', '2', '4'));
inline constexpr D3DDDIFORMAT D3DDDIFMT_INTZ = static_cast<D3DDDIFORMAT>(MakeFourCC('I', 'N', 'T', 'Z'));
static_assert(D3DDDIFMT_DF24 == 0x34324644u);

}  // namespace zeb9::ddi
