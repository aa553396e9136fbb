// The device function table of the DDI: 143 entries, each at its index, in the
// x64 layout (byte offset = index x 8). Entries that no part of the library touches
// carry a generic pointer type of the same size.
#pragma once

#include <cstddef>

#include "ddi/device_args.hpp"
#include "ddi/types.hpp"

namespace zeb9::ddi {

using PFND3DDDI_UNTYPED = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const void* pData);
using PFND3DDDI_RESERVED = void*;

using PFND3DDDI_SETPIXELSHADER = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, HANDLE hShader);
using PFND3DDDI_SETPIXELSHADERCONST = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice,
                                                              const D3DDDIARG_SETPIXELSHADERCONST* pData,
                                                              const FLOAT* pRegisters);
using PFND3DDDI_DRAWPRIMITIVE = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_DRAWPRIMITIVE* pData,
                                                        const UINT* pFlagBuffer);
using PFND3DDDI_DRAWINDEXEDPRIMITIVE = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice,
                                                               const D3DDDIARG_DRAWINDEXEDPRIMITIVE* pData);
using PFND3DDDI_DRAWRECTPATCH = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_DRAWRECTPATCH* pData,
                                                        const D3DDDIRECTPATCH_INFO* pInfo, const FLOAT* pPatch);
using PFND3DDDI_DRAWTRIPATCH = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_DRAWTRIPATCH* pData,
                                                       const D3DDDITRIPATCH_INFO* pInfo, const FLOAT* pPatch);
using PFND3DDDI_DRAWPRIMITIVE2 = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_DRAWPRIMITIVE2* pData);
using PFND3DDDI_DRAWINDEXEDPRIMITIVE2 = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice,
                                                                const D3DDDIARG_DRAWINDEXEDPRIMITIVE2* pData,
                                                                UINT dwIndicesSize, const void* pIndexBuffer,
                                                                const UINT* pFlagBuffer);
using PFND3DDDI_CLEAR = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_CLEAR* pData, UINT NumRect,
                                                const RECT* pRect);
using PFND3DDDI_SETVERTEXSHADERCONST = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice,
                                                               const D3DDDIARG_SETVERTEXSHADERCONST* pData,
                                                               const void* pRegisters);
using PFND3DDDI_CREATERESOURCE = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, D3DDDIARG_CREATERESOURCE* pResource);
using PFND3DDDI_DESTROYRESOURCE = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, HANDLE hResource);
using PFND3DDDI_PRESENT = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_PRESENT* pData);
using PFND3DDDI_FLUSH = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice);
using PFND3DDDI_CREATEVERTEXSHADERFUNC = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice,
                                                                 D3DDDIARG_CREATEVERTEXSHADERFUNC* pData,
                                                                 const UINT* pCode);
using PFND3DDDI_DELETEVERTEXSHADERFUNC = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, HANDLE hShader);
using PFND3DDDI_SETVERTEXSHADERFUNC = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, HANDLE hShader);
using PFND3DDDI_SETVERTEXSHADERCONSTI = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice,
                                                                const D3DDDIARG_SETVERTEXSHADERCONSTI* pData,
                                                                const INT* pRegisters);
using PFND3DDDI_SETVERTEXSHADERCONSTB = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice,
                                                                const D3DDDIARG_SETVERTEXSHADERCONSTB* pData,
                                                                const BOOL* pRegisters);
using PFND3DDDI_BLT = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_BLT* pData);
using PFND3DDDI_COLORFILL = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_COLORFILL* pData);
using PFND3DDDI_SETPIXELSHADERCONSTI = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice,
                                                               const D3DDDIARG_SETPIXELSHADERCONSTI* pData,
                                                               const INT* pRegisters);
using PFND3DDDI_SETPIXELSHADERCONSTB = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice,
                                                               const D3DDDIARG_SETPIXELSHADERCONSTB* pData,
                                                               const BOOL* pRegisters);
using PFND3DDDI_CREATEPIXELSHADER = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, D3DDDIARG_CREATEPIXELSHADER* pData,
                                                            const UINT* pCode);
using PFND3DDDI_DELETEPIXELSHADER = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, HANDLE hShader);
using PFND3DDDI_DESTROYDEVICE = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice);
using PFND3DDDI_LOCKASYNC = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, D3DDDIARG_LOCKASYNC* pData);
using PFND3DDDI_UNLOCKASYNC = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_UNLOCKASYNC* pData);
using PFND3DDDI_RENAME = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_RENAME* pData);
using PFND3DDDI_CREATERESOURCE2 = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, D3DDDIARG_CREATERESOURCE2* pResource);
using PFND3DDDI_CHECKCOUNTERINFO = void(ZEB9_APIENTRY*)(HANDLE hDevice, void* pInfo);
using PFND3DDDI_PRESENT1 = HRESULT(ZEB9_APIENTRY*)(HANDLE hDevice, D3DDDIARG_PRESENT1* pData);
using PFND3DDDI_SYNCTOKEN = void(ZEB9_APIENTRY*)(HANDLE hDevice, const D3DDDIARG_SYNCTOKEN* pData);

// X(index, member, pointer type) for every entry, in table order.
#define ZEB9_DEVICE_FUNCS(X)                                           \
    X(0, pfnSetRenderState, PFND3DDDI_UNTYPED)                         \
    X(1, pfnUpdateWInfo, PFND3DDDI_UNTYPED)                            \
    X(2, pfnValidateDevice, PFND3DDDI_UNTYPED)                         \
    X(3, pfnSetTextureStageState, PFND3DDDI_UNTYPED)                   \
    X(4, pfnSetTexture, PFND3DDDI_UNTYPED)                             \
    X(5, pfnSetPixelShader, PFND3DDDI_SETPIXELSHADER)                  \
    X(6, pfnSetPixelShaderConst, PFND3DDDI_SETPIXELSHADERCONST)        \
    X(7, pfnSetStreamSourceUm, PFND3DDDI_UNTYPED)                      \
    X(8, pfnSetIndices, PFND3DDDI_UNTYPED)                             \
    X(9, pfnSetIndicesUm, PFND3DDDI_UNTYPED)                           \
    X(10, pfnDrawPrimitive, PFND3DDDI_DRAWPRIMITIVE)                   \
    X(11, pfnDrawIndexedPrimitive, PFND3DDDI_DRAWINDEXEDPRIMITIVE)     \
    X(12, pfnDrawRectPatch, PFND3DDDI_DRAWRECTPATCH)                   \
    X(13, pfnDrawTriPatch, PFND3DDDI_DRAWTRIPATCH)                     \
    X(14, pfnDrawPrimitive2, PFND3DDDI_DRAWPRIMITIVE2)                 \
    X(15, pfnDrawIndexedPrimitive2, PFND3DDDI_DRAWINDEXEDPRIMITIVE2)   \
    X(16, pfnVolBlt, PFND3DDDI_UNTYPED)                                \
    X(17, pfnBufBlt, PFND3DDDI_UNTYPED)                                \
    X(18, pfnTexBlt, PFND3DDDI_UNTYPED)                                \
    X(19, pfnStateSet, PFND3DDDI_UNTYPED)                              \
    X(20, pfnSetPriority, PFND3DDDI_UNTYPED)                           \
    X(21, pfnClear, PFND3DDDI_CLEAR)                                   \
    X(22, pfnUpdatePalette, PFND3DDDI_UNTYPED)                         \
    X(23, pfnSetPalette, PFND3DDDI_UNTYPED)                            \
    X(24, pfnSetVertexShaderConst, PFND3DDDI_SETVERTEXSHADERCONST)     \
    X(25, pfnMultiplyTransform, PFND3DDDI_UNTYPED)                     \
    X(26, pfnSetTransform, PFND3DDDI_UNTYPED)                          \
    X(27, pfnSetViewport, PFND3DDDI_UNTYPED)                           \
    X(28, pfnSetZRange, PFND3DDDI_UNTYPED)                             \
    X(29, pfnSetMaterial, PFND3DDDI_UNTYPED)                           \
    X(30, pfnSetLight, PFND3DDDI_UNTYPED)                              \
    X(31, pfnCreateLight, PFND3DDDI_UNTYPED)                           \
    X(32, pfnDestroyLight, PFND3DDDI_UNTYPED)                          \
    X(33, pfnSetClipPlane, PFND3DDDI_UNTYPED)                          \
    X(34, pfnGetInfo, PFND3DDDI_UNTYPED)                               \
    X(35, pfnLock, PFND3DDDI_UNTYPED)                                  \
    X(36, pfnUnlock, PFND3DDDI_UNTYPED)                                \
    X(37, pfnCreateResource, PFND3DDDI_CREATERESOURCE)                 \
    X(38, pfnDestroyResource, PFND3DDDI_DESTROYRESOURCE)               \
    X(39, pfnSetDisplayMode, PFND3DDDI_UNTYPED)                        \
    X(40, pfnPresent, PFND3DDDI_PRESENT)                               \
    X(41, pfnFlush, PFND3DDDI_FLUSH)                                   \
    X(42, pfnCreateVertexShaderFunc, PFND3DDDI_CREATEVERTEXSHADERFUNC) \
    X(43, pfnDeleteVertexShaderFunc, PFND3DDDI_DELETEVERTEXSHADERFUNC) \
    X(44, pfnSetVertexShaderFunc, PFND3DDDI_SETVERTEXSHADERFUNC)       \
    X(45, pfnCreateVertexShaderDecl, PFND3DDDI_UNTYPED)                \
    X(46, pfnDeleteVertexShaderDecl, PFND3DDDI_UNTYPED)                \
    X(47, pfnSetVertexShaderDecl, PFND3DDDI_UNTYPED)                   \
    X(48, pfnSetVertexShaderConstI, PFND3DDDI_SETVERTEXSHADERCONSTI)   \
    X(49, pfnSetVertexShaderConstB, PFND3DDDI_SETVERTEXSHADERCONSTB)   \
    X(50, pfnSetScissorRect, PFND3DDDI_UNTYPED)                        \
    X(51, pfnSetStreamSource, PFND3DDDI_UNTYPED)                       \
    X(52, pfnSetStreamSourceFreq, PFND3DDDI_UNTYPED)                   \
    X(53, pfnSetConvolutionKernelMono, PFND3DDDI_UNTYPED)              \
    X(54, pfnComposeRects, PFND3DDDI_UNTYPED)                          \
    X(55, pfnBlt, PFND3DDDI_BLT)                                       \
    X(56, pfnColorFill, PFND3DDDI_COLORFILL)                           \
    X(57, pfnDepthFill, PFND3DDDI_UNTYPED)                             \
    X(58, pfnCreateQuery, PFND3DDDI_UNTYPED)                           \
    X(59, pfnDestroyQuery, PFND3DDDI_UNTYPED)                          \
    X(60, pfnIssueQuery, PFND3DDDI_UNTYPED)                            \
    X(61, pfnGetQueryData, PFND3DDDI_UNTYPED)                          \
    X(62, pfnSetRenderTarget, PFND3DDDI_UNTYPED)                       \
    X(63, pfnSetDepthStencil, PFND3DDDI_UNTYPED)                       \
    X(64, pfnGenerateMipSubLevels, PFND3DDDI_UNTYPED)                  \
    X(65, pfnSetPixelShaderConstI, PFND3DDDI_SETPIXELSHADERCONSTI)     \
    X(66, pfnSetPixelShaderConstB, PFND3DDDI_SETPIXELSHADERCONSTB)     \
    X(67, pfnCreatePixelShader, PFND3DDDI_CREATEPIXELSHADER)           \
    X(68, pfnDeletePixelShader, PFND3DDDI_DELETEPIXELSHADER)           \
    X(69, pfnCreateDecodeDevice, PFND3DDDI_UNTYPED)                    \
    X(70, pfnDestroyDecodeDevice, PFND3DDDI_UNTYPED)                   \
    X(71, pfnSetDecodeRenderTarget, PFND3DDDI_UNTYPED)                 \
    X(72, pfnDecodeBeginFrame, PFND3DDDI_UNTYPED)                      \
    X(73, pfnDecodeEndFrame, PFND3DDDI_UNTYPED)                        \
    X(74, pfnDecodeExecute, PFND3DDDI_UNTYPED)                         \
    X(75, pfnDecodeExtensionExecute, PFND3DDDI_UNTYPED)                \
    X(76, pfnCreateVideoProcessDevice, PFND3DDDI_UNTYPED)              \
    X(77, pfnDestroyVideoProcessDevice, PFND3DDDI_UNTYPED)             \
    X(78, pfnVideoProcessBeginFrame, PFND3DDDI_UNTYPED)                \
    X(79, pfnVideoProcessEndFrame, PFND3DDDI_UNTYPED)                  \
    X(80, pfnSetVideoProcessRenderTarget, PFND3DDDI_UNTYPED)           \
    X(81, pfnVideoProcessBlt, PFND3DDDI_UNTYPED)                       \
    X(82, pfnCreateExtensionDevice, PFND3DDDI_UNTYPED)                 \
    X(83, pfnDestroyExtensionDevice, PFND3DDDI_UNTYPED)                \
    X(84, pfnExtensionExecute, PFND3DDDI_UNTYPED)                      \
    X(85, pfnCreateOverlay, PFND3DDDI_UNTYPED)                         \
    X(86, pfnUpdateOverlay, PFND3DDDI_UNTYPED)                         \
    X(87, pfnFlipOverlay, PFND3DDDI_UNTYPED)                           \
    X(88, pfnGetOverlayColorControls, PFND3DDDI_UNTYPED)               \
    X(89, pfnSetOverlayColorControls, PFND3DDDI_UNTYPED)               \
    X(90, pfnDestroyOverlay, PFND3DDDI_UNTYPED)                        \
    X(91, pfnDestroyDevice, PFND3DDDI_DESTROYDEVICE)                   \
    X(92, pfnQueryResourceResidency, PFND3DDDI_UNTYPED)                \
    X(93, pfnOpenResource, PFND3DDDI_UNTYPED)                          \
    X(94, pfnGetCaptureAllocationHandle, PFND3DDDI_UNTYPED)            \
    X(95, pfnCaptureToSysMem, PFND3DDDI_UNTYPED)                       \
    X(96, pfnLockAsync, PFND3DDDI_LOCKASYNC)                           \
    X(97, pfnUnlockAsync, PFND3DDDI_UNLOCKASYNC)                       \
    X(98, pfnRename, PFND3DDDI_RENAME)                                 \
    X(99, pfnCreateVideoProcessor, PFND3DDDI_UNTYPED)                  \
    X(100, pfnSetVideoProcessBltState, PFND3DDDI_UNTYPED)              \
    X(101, pfnGetVideoProcessBltStatePrivate, PFND3DDDI_UNTYPED)       \
    X(102, pfnSetVideoProcessStreamState, PFND3DDDI_UNTYPED)           \
    X(103, pfnGetVideoProcessStreamStatePrivate, PFND3DDDI_UNTYPED)    \
    X(104, pfnVideoProcessBltHD, PFND3DDDI_UNTYPED)                    \
    X(105, pfnDestroyVideoProcessor, PFND3DDDI_UNTYPED)                \
    X(106, pfnCreateAuthenticatedChannel, PFND3DDDI_UNTYPED)           \
    X(107, pfnAuthenticatedChannelKeyExchange, PFND3DDDI_UNTYPED)      \
    X(108, pfnQueryAuthenticatedChannel, PFND3DDDI_UNTYPED)            \
    X(109, pfnConfigureAuthenticatedChannel, PFND3DDDI_UNTYPED)        \
    X(110, pfnDestroyAuthenticatedChannel, PFND3DDDI_UNTYPED)          \
    X(111, pfnCreateCryptoSession, PFND3DDDI_UNTYPED)                  \
    X(112, pfnCryptoSessionKeyExchange, PFND3DDDI_UNTYPED)             \
    X(113, pfnDestroyCryptoSession, PFND3DDDI_UNTYPED)                 \
    X(114, pfnEncryptionBlt, PFND3DDDI_UNTYPED)                        \
    X(115, pfnGetPitch, PFND3DDDI_UNTYPED)                             \
    X(116, pfnStartSessionKeyRefresh, PFND3DDDI_UNTYPED)               \
    X(117, pfnFinishSessionKeyRefresh, PFND3DDDI_UNTYPED)              \
    X(118, pfnGetEncryptionBltKey, PFND3DDDI_UNTYPED)                  \
    X(119, pfnDecryptionBlt, PFND3DDDI_UNTYPED)                        \
    X(120, pfnResolveSharedResource, PFND3DDDI_UNTYPED)                \
    X(121, pfnVolBlt1, PFND3DDDI_UNTYPED)                              \
    X(122, pfnBufBlt1, PFND3DDDI_UNTYPED)                              \
    X(123, pfnTexBlt1, PFND3DDDI_UNTYPED)                              \
    X(124, pfnDiscard, PFND3DDDI_UNTYPED)                              \
    X(125, pfnOfferResources, PFND3DDDI_UNTYPED)                       \
    X(126, pfnReclaimResources, PFND3DDDI_UNTYPED)                     \
    X(127, pfnCheckDirectFlipSupport, PFND3DDDI_UNTYPED)               \
    X(128, pfnCreateResource2, PFND3DDDI_CREATERESOURCE2)              \
    X(129, pfnCheckMultiPlaneOverlaySupport, PFND3DDDI_UNTYPED)        \
    X(130, pfnPresentMultiPlaneOverlay, PFND3DDDI_UNTYPED)             \
    X(131, pfnReserved1, PFND3DDDI_RESERVED)                           \
    X(132, pfnFlush1, PFND3DDDI_UNTYPED)                               \
    X(133, pfnCheckCounterInfo, PFND3DDDI_CHECKCOUNTERINFO)            \
    X(134, pfnCheckCounter, PFND3DDDI_UNTYPED)                         \
    X(135, pfnUpdateSubresourceUP, PFND3DDDI_UNTYPED)                  \
    X(136, pfnPresent1, PFND3DDDI_PRESENT1)                            \
    X(137, pfnCheckPresentDurationSupport, PFND3DDDI_UNTYPED)          \
    X(138, pfnSetMarker, PFND3DDDI_UNTYPED)                            \
    X(139, pfnSetMarkerMode, PFND3DDDI_UNTYPED)                        \
    X(140, pfnTrimResidencySet, PFND3DDDI_UNTYPED)                     \
    X(141, pfnAcquireResource, PFND3DDDI_SYNCTOKEN)                    \
    X(142, pfnReleaseResource, PFND3DDDI_SYNCTOKEN)

// The table that device functions are reached through, one pointer per entry. The runtime's
// allocation may be shorter than this type: at version 0x2003 it has 121 entries, or 968 bytes, so
// pfnBlt at byte 440 exists while pfnCreateResource2 at byte 1024 lies past the end. Compare an
// entry's index with DeviceFuncCountAt before reading or writing it, and don't assign or copy the
// whole struct over a runtime table, because sizeof always covers the full length.
struct D3DDDI_DEVICEFUNCS {
// Turns a row into one member declaration: row 5 becomes PFND3DDDI_SETPIXELSHADER
// pfnSetPixelShader. The index is dropped here, so a member's place comes from the order of the
// rows alone, and the checks further down compare that place with the written number. The type
// column needs an alias: a function pointer type written out in full can't stand in front of a
// member name, and the commas in its parameter list would be split into further macro arguments.
#define ZEB9_DECLARE_ENTRY(index, member, type) type member;
    // Passes the helper's name into the list, which applies it to each row. The helper brings its
    // own semicolon, so none follows. Function pointers and the void* of the reserved row have the
    // same size on 64-bit Windows, so no padding arises and member n starts at byte n x 8. That is
    // why a row must stay in the list even if nothing uses it: taking it out would pull each later
    // entry 8 bytes forward.
    ZEB9_DEVICE_FUNCS(ZEB9_DECLARE_ENTRY)
#undef ZEB9_DECLARE_ENTRY
};

// Written by hand and not derived from the list, so that the assertion below compares two
// independent statements. It is also the length in the newest row of kDeviceFuncsLengths and the
// result of DeviceFuncCountAt for versions below the first row. Appending an entry therefore means
// raising this number, adding a version row for the longer table with the old length kept in the
// row before it, and updating the assertions there that spell out 143.
inline constexpr std::size_t kDeviceFuncCount = 143;
// 143 pointers of 8 bytes make 1144. A row that was added or lost without a matching change to the
// count fails here, and so does a build with 4-byte pointers, where the struct would be 572 bytes.
// The total says nothing about order: two swapped rows still give 1144, which is why each member's
// offset is checked separately.
static_assert(sizeof(D3DDDI_DEVICEFUNCS) == kDeviceFuncCount * 8);
// Ties the written index to the real position: pfnBlt has index 55 and must start at byte 440. The
// size check names a wrongly sized pointer type at its own row, where the offsets alone would only
// show the rows after it as shifted. What this can't notice is two rows that trade names but keep
// the numbers in sequence, since place and number still agree. The order of names has to be
// compared with the driver interface by hand.
#define ZEB9_CHECK_ENTRY(index, member, type)                         \
    static_assert(offsetof(D3DDDI_DEVICEFUNCS, member) == (index)*8); \
    static_assert(sizeof(type) == 8);
// Has to come after the closing brace of the struct, because offsetof needs a complete type. It
// costs nothing at run time. If row 60 were removed and the other numbers left alone,
// pfnGetQueryData would land at byte 480 while its index 61 demands 488, and the rows after it
// would fail as well. The first failing row therefore marks the place where the list went wrong.
ZEB9_DEVICE_FUNCS(ZEB9_CHECK_ENTRY)
#undef ZEB9_CHECK_ENTRY

// The index of every entry under its member's name, as in entry_index::pfnBlt.
namespace entry_index {
// Uses the member's name for a number, which is why it is expanded inside its own namespace:
// entry_index::pfnBlt is the value 55, while D3DDDI_DEVICEFUNCS::pfnBlt is the pointer slot. Being
// inline, the constants can be defined in a header that several source files include without
// duplicate definitions at link time. The parentheses keep the value intact should a row ever give
// an expression for its index.
#define ZEB9_NAME_INDEX(index, member, type) inline constexpr std::size_t member = (index);
// These values come from the first column of the list, and the offset checks above have already
// proved that they match the struct. They count entries, not bytes: pfnSetPixelShader is 5 and
// sits at byte 40. They can be compared directly with DeviceFuncCountAt: pfnPresent1 is 136, which
// is present among the 140 entries of version 0x4002 but absent from the 131 of version 0x3004.
ZEB9_DEVICE_FUNCS(ZEB9_NAME_INDEX)
#undef ZEB9_NAME_INDEX
}  // namespace entry_index

// An entry's index and pointer type by its member, as in DeviceEntry<&D3DDDI_DEVICEFUNCS::pfnBlt>.
template <auto Member>
struct DeviceEntry;
// Specializes the template on the member pointer's value and not on its type, so the many entries
// that share PFND3DDDI_UNTYPED still get separate descriptions. The primary template has no body,
// so using a pointer that isn't in the list fails to compile and never yields a default. The first
// parameter is called entryIndex for a reason: were it index, the preprocessor would also replace
// the name of the constant being declared. Type differs from the parameter type by its capital for
// the same reason.
#define ZEB9_DESCRIBE_ENTRY(entryIndex, member, type)      \
    template <>                                            \
    struct DeviceEntry<&D3DDDI_DEVICEFUNCS::member> {      \
        static constexpr std::size_t index = (entryIndex); \
        using Type = type;                                 \
    };
// Generic code can now take one template argument and get both the slot and the signature: for
// pfnClear, index is 21 and Type is PFND3DDDI_CLEAR. Both come from the same row as the struct
// member, so they can't drift apart. For rows marked PFND3DDDI_UNTYPED, Type is merely a
// placeholder of the right size and not the function's parameter list. Before such an entry is
// called or replaced, give its row a proper alias; the member and this description then follow by
// themselves.
ZEB9_DEVICE_FUNCS(ZEB9_DESCRIBE_ENTRY)
#undef ZEB9_DESCRIBE_ENTRY

}  // namespace zeb9::ddi
