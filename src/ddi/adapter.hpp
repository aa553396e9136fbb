// Adapter-level records of the DDI: opening the adapter, its three functions,
// the capability query and device creation.
#pragma once

#include <cstddef>

#include "ddi/types.hpp"

namespace zeb9::ddi {

// Declared ahead because the records below hold only pointers to these tables, for which an
// incomplete type is enough. D3DDDI_ADAPTERFUNCS is completed further down, once the function
// types it holds can be named.
struct D3DDDI_DEVICEFUNCS;
struct D3DDDI_ADAPTERFUNCS;

// The fixed UINT base keeps the field that carries this at 4 bytes and lets it hold values not
// listed, such as 6 to 12, so a switch over it needs a default.
enum D3DDDICAPS_TYPE : UINT {
    D3DDDICAPS_DDRAW = 1,
    D3DDDICAPS_DDRAW_MODE_SPECIFIC = 2,
    D3DDDICAPS_GETFORMATCOUNT = 3,
    D3DDDICAPS_GETFORMATDATA = 4,
    D3DDDICAPS_GETMULTISAMPLEQUALITYLEVELS = 5,
    D3DDDICAPS_GETD3D9CAPS = 13,
};

// The two UINTs fill bytes 8 to 15, so the pointers follow without a gap. DriverVersion ends at 36
// and the tail is padded to 40.
struct D3DDDIARG_OPENADAPTER {
    HANDLE hAdapter;
    UINT Interface;
    UINT Version;
    const void* pAdapterCallbacks;
    D3DDDI_ADAPTERFUNCS* pAdapterFuncs;
    UINT DriverVersion;
};

// The callee gets this record through a const pointer, but pData itself points to writable memory:
// answers go there, not into the record.
struct D3DDDIARG_GETCAPS {
    D3DDDICAPS_TYPE Type;
    void* pInfo;
    void* pData;
    UINT DataSize;
};

// Five 4-byte fields with no padding, so in an array entry i starts at byte 20 * i.
struct FORMATOP {
    D3DDDIFORMAT Format;
    UINT Operations;
    UINT FlipMsTypes;
    UINT BltMsTypes;
    UINT PrivateFormatBitCount;
};

// Each value is a bit of its own, to be combined with OR and tested by mask: 0x1 with 0x8 gives
// 0x9.
inline constexpr UINT FORMATOP_TEXTURE = 0x00000001;
inline constexpr UINT FORMATOP_OFFSCREEN_RENDERTARGET = 0x00000008;
inline constexpr UINT FORMATOP_ZSTENCIL = 0x00000040;
inline constexpr UINT FORMATOP_ZSTENCIL_WITH_ARBITRARY_COLOR_DEPTH = 0x00000080;

// Bits 0 and 1 are AllowMultithreading and AllowFlipBatching; the rest is reserved.
struct D3DDDI_CREATEDEVICEFLAGS {
    // A plain word to be tested by mask: 2 is AllowFlipBatching alone, 3 is both flags.
    UINT Value;
};

// Unlike the capability query's record, this one is passed by non-const pointer, so the callee can
// write results into its fields.
struct D3DDDIARG_CREATEDEVICE {
    HANDLE hDevice;
    UINT Interface;
    UINT Version;
    const void* pCallbacks;
    void* pCommandBuffer;
    UINT CommandBufferSize;
    void* pAllocationList;
    UINT AllocationListSize;
    void* pPatchLocationList;
    UINT PatchLocationListSize;
    D3DDDI_DEVICEFUNCS* pDeviceFuncs;
    D3DDDI_CREATEDEVICEFLAGS Flags;
    D3DGPU_VIRTUAL_ADDRESS CommandBuffer;
};

using PFND3DDDI_GETCAPS = HRESULT(ZEB9_APIENTRY*)(HANDLE hAdapter, const D3DDDIARG_GETCAPS* pData);
using PFND3DDDI_CREATEDEVICE = HRESULT(ZEB9_APIENTRY*)(HANDLE hAdapter, D3DDDIARG_CREATEDEVICE* pCreateData);
using PFND3DDDI_CLOSEADAPTER = HRESULT(ZEB9_APIENTRY*)(HANDLE hAdapter);

// Callers find each function by its position, so the order is part of the binary interface.
struct D3DDDI_ADAPTERFUNCS {
    PFND3DDDI_GETCAPS pfnGetCaps;
    PFND3DDDI_CREATEDEVICE pfnCreateDevice;
    PFND3DDDI_CLOSEADAPTER pfnCloseAdapter;
};

static_assert(sizeof(D3DDDIARG_OPENADAPTER) == ZEB9_OPENADAPTER_SIZE);
static_assert(offsetof(D3DDDIARG_OPENADAPTER, hAdapter) == ZEB9_OPENADAPTER_HADAPTER_OFFSET);
static_assert(offsetof(D3DDDIARG_OPENADAPTER, Interface) == 8);
static_assert(offsetof(D3DDDIARG_OPENADAPTER, Version) == ZEB9_OPENADAPTER_VERSION_OFFSET);
static_assert(offsetof(D3DDDIARG_OPENADAPTER, pAdapterCallbacks) == 16);
static_assert(offsetof(D3DDDIARG_OPENADAPTER, pAdapterFuncs) == ZEB9_OPENADAPTER_ADAPTERFUNCS_OFFSET);
static_assert(offsetof(D3DDDIARG_OPENADAPTER, DriverVersion) == ZEB9_OPENADAPTER_DRIVERVERSION_OFFSET);

static_assert(sizeof(D3DDDI_ADAPTERFUNCS) == 24);
static_assert(offsetof(D3DDDI_ADAPTERFUNCS, pfnGetCaps) == 0);
static_assert(offsetof(D3DDDI_ADAPTERFUNCS, pfnCreateDevice) == 8);
static_assert(offsetof(D3DDDI_ADAPTERFUNCS, pfnCloseAdapter) == 16);

// Type takes 4 bytes and 4 of padding follow, which puts pInfo at 8.
static_assert(sizeof(D3DDDIARG_GETCAPS) == 32);
static_assert(offsetof(D3DDDIARG_GETCAPS, Type) == 0);
static_assert(offsetof(D3DDDIARG_GETCAPS, pInfo) == 8);
static_assert(offsetof(D3DDDIARG_GETCAPS, pData) == 16);
static_assert(offsetof(D3DDDIARG_GETCAPS, DataSize) == 24);

static_assert(sizeof(FORMATOP) == 20);
static_assert(offsetof(FORMATOP, Format) == 0);
static_assert(offsetof(FORMATOP, Operations) == 4);
static_assert(offsetof(FORMATOP, FlipMsTypes) == 8);
static_assert(offsetof(FORMATOP, BltMsTypes) == 12);
static_assert(offsetof(FORMATOP, PrivateFormatBitCount) == 16);

// Each UINT size is followed by 4 bytes of padding before the next pointer, as is Flags before the
// 8-byte CommandBuffer: 80 + 4 + 4 = 88.
static_assert(sizeof(D3DDDI_CREATEDEVICEFLAGS) == 4);
static_assert(sizeof(D3DDDIARG_CREATEDEVICE) == 96);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, hDevice) == 0);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, Interface) == 8);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, Version) == 12);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, pCallbacks) == 16);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, pCommandBuffer) == 24);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, CommandBufferSize) == 32);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, pAllocationList) == 40);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, AllocationListSize) == 48);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, pPatchLocationList) == 56);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, PatchLocationListSize) == 64);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, pDeviceFuncs) == 72);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, Flags) == 80);
static_assert(offsetof(D3DDDIARG_CREATEDEVICE, CommandBuffer) == 88);

}  // namespace zeb9::ddi
