// Argument records of the device functions that the library or its host simulator reads.
//
// What the runtime passes, and so what a hook may rely on: the record of a call (pData,
// pResource) is the runtime's own and never null, and the array it describes (pCode,
// pRegisters, pSurfList) holds what the record says, so hooks read both without a test. Shader
// code is the one exception held to: every shader creation hook passes a null pCode on unread,
// whatever size its record gives. Two hooks of the light-loop shim ("acad") go further, as its
// rules ask: its integer constant hook passes a null record or value array on with the counts
// unchanged, and its create hook passes a null record on unread too.
#pragma once

#include <cstddef>

#include "ddi/types.hpp"

namespace zeb9::ddi {

// Gives the argument records of the device functions one fixed 64-bit memory layout, checked at
// compile time. A caller fills a record and passes its address with the device handle; bulk data
// such as shader code, register values or clear rectangles travels in a separate pointer beside
// it. Records taken through a non-const pointer, such as those that create resources or shaders,
// also let the callee write results back into them. Both sides read the same bytes, so order and
// width of fields are binding. The assertions at the end stop the build when a checked size or
// offset moves.
struct D3DDDIARG_CREATEPIXELSHADER {
    UINT CodeSize;
    HANDLE ShaderHandle;
};

struct D3DDDIARG_CREATEVERTEXSHADERFUNC {
    UINT Size;
    HANDLE ShaderHandle;
};

// Register and Count, in 4-component vectors (float and int) or single BOOLs.
struct D3DDDIARG_SETPIXELSHADERCONST {
    UINT Register;
    UINT Count;
};
using D3DDDIARG_SETPIXELSHADERCONSTI = D3DDDIARG_SETPIXELSHADERCONST;
using D3DDDIARG_SETPIXELSHADERCONSTB = D3DDDIARG_SETPIXELSHADERCONST;

// Laid out like the pixel shader record but a distinct type, so the two can't be mixed up by
// accident. The float entry of the vertex table takes its registers as const void*, so there the
// compiler does not check the element type.
struct D3DDDIARG_SETVERTEXSHADERCONST {
    UINT Register;
    UINT Count;
};
using D3DDDIARG_SETVERTEXSHADERCONSTI = D3DDDIARG_SETVERTEXSHADERCONST;
using D3DDDIARG_SETVERTEXSHADERCONSTB = D3DDDIARG_SETVERTEXSHADERCONST;

struct D3DDDI_SURFACEINFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    // Pointer alignment leaves 4 unused bytes after Depth, which puts this at offset 16.
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

// The fixed UINT base keeps the enumeration at 4 bytes and lets it hold values that have no name
// here.
enum D3DDDI_POOL : UINT {
    D3DDDIPOOL_SYSTEMMEM = 1,
    D3DDDIPOOL_VIDEOMEMORY = 2,
    D3DDDIPOOL_LOCALVIDMEM = 3,
    D3DDDIPOOL_NONLOCALVIDMEM = 4,
};

using D3DDDIMULTISAMPLE_TYPE = UINT;
using D3DDDI_ROTATION = UINT;

// D3DDDI_RESOURCEFLAGS, bit 0 first.
struct D3DDDI_RESOURCEFLAGS {
    UINT Value;
};
inline constexpr UINT D3DDDI_RESOURCEFLAG_RenderTarget = 0x00000001;
inline constexpr UINT D3DDDI_RESOURCEFLAG_ZBuffer = 0x00000002;
inline constexpr UINT D3DDDI_RESOURCEFLAG_Dynamic = 0x00000004;
// The named masks jump from bit 2 to bit 15. Bits in between may be set too, so test a single mask
// with & and don't compare the whole value: a render target texture has at least 0x00010001.
inline constexpr UINT D3DDDI_RESOURCEFLAG_Primary = 0x00008000;
inline constexpr UINT D3DDDI_RESOURCEFLAG_Texture = 0x00010000;
inline constexpr UINT D3DDDI_RESOURCEFLAG_CubeMap = 0x00020000;
inline constexpr UINT D3DDDI_RESOURCEFLAG_Volume = 0x00040000;

struct D3DDDI_RESOURCEFLAGS2 {
    UINT Value;
};

struct D3DDDIARG_CREATERESOURCE {
    D3DDDIFORMAT Format;
    D3DDDI_POOL Pool;
    D3DDDIMULTISAMPLE_TYPE MultisampleType;
    UINT MultisampleQuality;
    // Address of the first of SurfCount consecutive entries, 32 bytes apart.
    const D3DDDI_SURFACEINFO* pSurfList;
    UINT SurfCount;
    UINT MipLevels;
    UINT Fvf;
    D3DDDI_VIDEO_PRESENT_SOURCE_ID VidPnSourceId;
    D3DDDI_RATIONAL RefreshRate;
    HANDLE hResource;
    D3DDDI_RESOURCEFLAGS Flags;
    D3DDDI_ROTATION Rotation;
};

// Repeats D3DDDIARG_CREATERESOURCE field for field and then adds Flags2 at offset 64. The first 64
// bytes therefore mean the same in both records; a change to one must be made in the other.
struct D3DDDIARG_CREATERESOURCE2 {
    D3DDDIFORMAT Format;
    D3DDDI_POOL Pool;
    D3DDDIMULTISAMPLE_TYPE MultisampleType;
    UINT MultisampleQuality;
    const D3DDDI_SURFACEINFO* pSurfList;
    UINT SurfCount;
    UINT MipLevels;
    UINT Fvf;
    D3DDDI_VIDEO_PRESENT_SOURCE_ID VidPnSourceId;
    D3DDDI_RATIONAL RefreshRate;
    HANDLE hResource;
    D3DDDI_RESOURCEFLAGS Flags;
    D3DDDI_ROTATION Rotation;
    D3DDDI_RESOURCEFLAGS2 Flags2;
};

struct D3DDDIARG_COLORFILL {
    HANDLE hResource;
    UINT SubResourceIndex;
    RECT DstRect;
    D3DCOLOR Color;
    UINT Flags;
};

struct D3DDDIARG_BLT {
    HANDLE hSrcResource;
    UINT SrcSubResourceIndex;
    RECT SrcRect;
    HANDLE hDstResource;
    UINT DstSubResourceIndex;
    RECT DstRect;
    UINT ColorKey;
    UINT Flags;
};

// The type decides how many vertices a PrimitiveCount needs: 2 primitives take 6 vertices as a
// triangle list, but 4 as a strip or fan.
enum D3DPRIMITIVETYPE : UINT {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

struct D3DDDIARG_DRAWPRIMITIVE {
    D3DPRIMITIVETYPE PrimitiveType;
    UINT VStart;
    UINT PrimitiveCount;
};

struct D3DDDIARG_DRAWINDEXEDPRIMITIVE {
    D3DPRIMITIVETYPE PrimitiveType;
    // Signed, because it is added to each index and may move the vertex window backwards.
    INT BaseVertexIndex;
    UINT MinIndex;
    UINT NumVertices;
    UINT StartIndex;
    UINT PrimitiveCount;
};

struct D3DDDIARG_DRAWPRIMITIVE2 {
    D3DPRIMITIVETYPE PrimitiveType;
    // An offset, where D3DDDIARG_DRAWPRIMITIVE has a start vertex. Both records are 12 bytes of
    // the same shape, so a cast between them would compile and pass the size checks yet be
    // misread.
    UINT FirstVertexOffset;
    UINT PrimitiveCount;
};

struct D3DDDIARG_DRAWINDEXEDPRIMITIVE2 {
    D3DPRIMITIVETYPE PrimitiveType;
    INT BaseVertexOffset;
    UINT MinIndex;
    UINT NumVertices;
    UINT StartIndexOffset;
    UINT PrimitiveCount;
};

struct D3DDDIARG_DRAWRECTPATCH {
    UINT Handle;
};

struct D3DDDIARG_DRAWTRIPATCH {
    UINT Handle;
};

struct D3DDDIRECTPATCH_INFO {
    UINT StartVertexOffsetWidth;
    UINT StartVertexOffsetHeight;
    UINT Width;
    UINT Height;
    UINT Stride;
    UINT Basis;
    UINT Degree;
};

struct D3DDDITRIPATCH_INFO {
    UINT StartVertexOffset;
    UINT NumVertices;
    UINT Basis;
    UINT Degree;
};

struct D3DDDIARG_CLEAR {
    UINT Flags;
    UINT FillColor;
    FLOAT FillDepth;
    UINT FillStencil;
};

struct D3DDDIARG_PRESENT {
    HANDLE hSrcResource;
    UINT SrcSubResourceIndex;
    HANDLE hDstResource;
    UINT DstSubResourceIndex;
    UINT Flags;
    UINT FlipInterval;
};

struct D3DDDIARG_PRESENTSURFACE {
    HANDLE hResource;
    UINT SubResourceIndex;
};

struct D3DDDIARG_PRESENT1 {
    // Points to SrcResources records of 16 bytes each, handle plus subresource index, and not to
    // bare handles as the prefix suggests.
    const D3DDDIARG_PRESENTSURFACE* phSrcResources;
    UINT SrcResources;
    HANDLE hDstResource;
    UINT DstSubResourceIndex;
    UINT Flags;
    UINT FlipInterval;
    // Fills the 4 bytes at offset 36 that would otherwise be padding before the pointer.
    UINT Reserved;
    const RECT* pDirtyRects;
    UINT DirtyRects;
    UINT BackBufferMultiplicity;
};

struct D3DDDIARG_LOCKASYNC {
    HANDLE hResource;
    UINT SubResourceIndex;
    UINT Flags;
    // Six words make 24 bytes, the size of the largest union member, a box. The field ends at
    // offset 40, where hCookie must start.
    UINT Area[6];  // the union of Range, Area and Box
    HANDLE hCookie;
    void* pSurfData;
    UINT Pitch;
    UINT SlicePitch;
    UINT64 GpuVirtualAddress;
};

struct D3DDDIARG_UNLOCKASYNC {
    HANDLE hResource;
    UINT SubResourceIndex;
    UINT Flags;
};

struct D3DDDIARG_RENAME {
    HANDLE hResource;
    UINT SubResourceIndex;
    // Carries the cookie that an earlier pfnLockAsync call returned in its own hCookie.
    HANDLE hCookie;
    UINT64 GpuVirtualAddress;
};

// Shared by pfnAcquireResource and pfnReleaseResource, which return void and so report no failure.
struct D3DDDIARG_SYNCTOKEN {
    HANDLE hResource;
    HANDLE hSyncToken;
};

// The sizes assume 8-byte pointers. In a 32-bit build this record would be 8 bytes and compilation
// would stop here.
static_assert(sizeof(D3DDDIARG_CREATEPIXELSHADER) == 16);
static_assert(offsetof(D3DDDIARG_CREATEPIXELSHADER, ShaderHandle) == 8);
static_assert(sizeof(D3DDDIARG_CREATEVERTEXSHADERFUNC) == 16);
static_assert(offsetof(D3DDDIARG_CREATEVERTEXSHADERFUNC, ShaderHandle) == 8);
static_assert(sizeof(D3DDDIARG_SETPIXELSHADERCONST) == 8);
static_assert(offsetof(D3DDDIARG_SETPIXELSHADERCONST, Count) == 4);
static_assert(sizeof(D3DDDIARG_SETVERTEXSHADERCONST) == 8);
static_assert(offsetof(D3DDDIARG_SETVERTEXSHADERCONST, Count) == 4);

static_assert(sizeof(D3DDDI_SURFACEINFO) == 32);
static_assert(offsetof(D3DDDI_SURFACEINFO, Depth) == 8);
static_assert(offsetof(D3DDDI_SURFACEINFO, pSysMem) == 16);
static_assert(offsetof(D3DDDI_SURFACEINFO, SysMemPitch) == 24);
static_assert(offsetof(D3DDDI_SURFACEINFO, SysMemSlicePitch) == 28);

static_assert(sizeof(D3DDDIARG_CREATERESOURCE) == 64);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, Pool) == 4);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, MultisampleType) == 8);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, MultisampleQuality) == 12);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, pSurfList) == 16);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, SurfCount) == 24);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, MipLevels) == 28);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, Fvf) == 32);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, VidPnSourceId) == 36);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, RefreshRate) == 40);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, hResource) == 48);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, Flags) == 56);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE, Rotation) == 60);
// Flags2 ends at 68, and the handle's 8-byte alignment rounds the size up to 72.
static_assert(sizeof(D3DDDIARG_CREATERESOURCE2) == 72);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE2, hResource) == 48);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE2, Flags) == 56);
static_assert(offsetof(D3DDDIARG_CREATERESOURCE2, Flags2) == 64);

static_assert(sizeof(D3DDDIARG_COLORFILL) == 40);
static_assert(offsetof(D3DDDIARG_COLORFILL, SubResourceIndex) == 8);
static_assert(offsetof(D3DDDIARG_COLORFILL, DstRect) == 12);
static_assert(offsetof(D3DDDIARG_COLORFILL, Color) == 28);
static_assert(offsetof(D3DDDIARG_COLORFILL, Flags) == 32);

// RECT aligns to 4, so SrcRect follows its index directly at 12 and ends at 28; the next handle
// then skips to 32. Flags ends at 68, rounded up to 72.
static_assert(sizeof(D3DDDIARG_BLT) == 72);
static_assert(offsetof(D3DDDIARG_BLT, SrcSubResourceIndex) == 8);
static_assert(offsetof(D3DDDIARG_BLT, SrcRect) == 12);
static_assert(offsetof(D3DDDIARG_BLT, hDstResource) == 32);
static_assert(offsetof(D3DDDIARG_BLT, DstSubResourceIndex) == 40);
static_assert(offsetof(D3DDDIARG_BLT, DstRect) == 44);
static_assert(offsetof(D3DDDIARG_BLT, ColorKey) == 60);
static_assert(offsetof(D3DDDIARG_BLT, Flags) == 64);

// Records made of 4-byte fields alone have no padding, so their size is the field count times 4.
static_assert(sizeof(D3DDDIARG_DRAWPRIMITIVE) == 12);
static_assert(sizeof(D3DDDIARG_DRAWINDEXEDPRIMITIVE) == 24);
static_assert(offsetof(D3DDDIARG_DRAWINDEXEDPRIMITIVE, PrimitiveCount) == 20);
static_assert(sizeof(D3DDDIARG_DRAWPRIMITIVE2) == 12);
static_assert(sizeof(D3DDDIARG_DRAWINDEXEDPRIMITIVE2) == 24);
static_assert(offsetof(D3DDDIARG_DRAWINDEXEDPRIMITIVE2, StartIndexOffset) == 16);
static_assert(sizeof(D3DDDIARG_DRAWRECTPATCH) == 4);
static_assert(sizeof(D3DDDIARG_DRAWTRIPATCH) == 4);
static_assert(sizeof(D3DDDIRECTPATCH_INFO) == 28);
static_assert(sizeof(D3DDDITRIPATCH_INFO) == 16);
static_assert(sizeof(D3DDDIARG_CLEAR) == 16);
static_assert(offsetof(D3DDDIARG_CLEAR, FillDepth) == 8);

static_assert(sizeof(D3DDDIARG_PRESENT) == 40);
static_assert(offsetof(D3DDDIARG_PRESENT, hDstResource) == 16);
static_assert(offsetof(D3DDDIARG_PRESENT, DstSubResourceIndex) == 24);
static_assert(offsetof(D3DDDIARG_PRESENT, Flags) == 28);
static_assert(offsetof(D3DDDIARG_PRESENT, FlipInterval) == 32);
static_assert(sizeof(D3DDDIARG_PRESENTSURFACE) == 16);
static_assert(sizeof(D3DDDIARG_PRESENT1) == 56);
static_assert(offsetof(D3DDDIARG_PRESENT1, hDstResource) == 16);
static_assert(offsetof(D3DDDIARG_PRESENT1, Reserved) == 36);
static_assert(offsetof(D3DDDIARG_PRESENT1, pDirtyRects) == 40);
static_assert(offsetof(D3DDDIARG_PRESENT1, DirtyRects) == 48);
static_assert(offsetof(D3DDDIARG_PRESENT1, BackBufferMultiplicity) == 52);

// The 16 bytes before Area, its 24 bytes and four 8-byte slots, one of them shared by the two
// pitches, add up to 72.
static_assert(sizeof(D3DDDIARG_LOCKASYNC) == 72);
static_assert(offsetof(D3DDDIARG_LOCKASYNC, Area) == 16);
static_assert(offsetof(D3DDDIARG_LOCKASYNC, hCookie) == 40);
static_assert(offsetof(D3DDDIARG_LOCKASYNC, GpuVirtualAddress) == 64);
static_assert(sizeof(D3DDDIARG_UNLOCKASYNC) == 16);
static_assert(sizeof(D3DDDIARG_RENAME) == 32);
static_assert(offsetof(D3DDDIARG_RENAME, hCookie) == 16);
static_assert(sizeof(D3DDDIARG_SYNCTOKEN) == 16);

}  // namespace zeb9::ddi
