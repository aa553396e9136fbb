/* zeb9: per-application workarounds for a Direct3D 9 user-mode display driver.
 *
 * The driver (the host) calls OpenZEB9 each time it opens an adapter, once it has filled
 * hAdapter and pAdapterFuncs of the D3DDDIARG_OPENADAPTER record it returns to the runtime.
 * OpenZEB9 returns ZEB9_OPEN_OK, or ZEB9_OPEN_OUT_OF_MEMORY when it could not allocate its
 * record for the adapter (the adapter then runs without workarounds). It never throws.
 *
 * A host that includes the platform's DDI header first passes its D3DDDIARG_OPENADAPTER as
 * it is. A host with declarations of its own passes its record of the same layout through
 * a pointer cast; the type stays incomplete here. C and C++, freestanding: nothing here
 * needs more than <stdint.h>.
 *
 * What the host gives the library, as constants a host can static_assert its own records
 * against (byte offsets in the x64 layout, the only one the library is built for):
 *
 * - D3DDDIARG_OPENADAPTER: the library reads hAdapter, Version (the runtime's DDI version),
 *   DriverVersion (the D3D_UMD_INTERFACE_VERSION the host was built for, stated before
 *   OpenZEB9; 0 states none) and pAdapterFuncs, whose three functions must be non-null and
 *   which it may replace with its own. It touches no device-table entry past the shorter
 *   table of the two versions.
 * - The adapter record that hAdapter points to: at least ZEB9_ADAPTER_RECORD_MIN_SIZE bytes.
 *   The library reads the model code, the group code and the caps filter level at their
 *   offsets, and owns the pointer at ZEB9_ADAPTER_HOOK_SLOT_OFFSET, which it writes in
 *   OpenZEB9 and clears when the adapter closes: the host leaves that slot alone. A wrong
 *   offset or a shorter record is host memory the library silently overwrites.
 * - The device record that each hDevice points to begins with the library's header of
 *   ZEB9_DEVICE_HEADER_SIZE bytes. The library owns the shim pointer; it sets workaround
 *   bytes to 1 and writes the mode word, the shader mark and the model code, which it also
 *   reads back; the host reads them as the library left them, and its own values stay where
 *   the library writes nothing.
 *
 * Which calls may run at the same time: OpenZEB9 for different adapters, on any threads;
 * for one adapter it runs once, before any of that adapter's functions is called. The
 * adapter's pfnGetCaps and pfnCreateDevice, and the calls of different devices, of one
 * adapter or of several, may all run at the same time. The calls of one device never
 * overlap (the runtime's own rule), and an adapter's pfnCloseAdapter runs when none of its
 * functions is running and none is called after it. The library takes no lock and starts
 * no thread. */
#ifndef ZEB9_H
#define ZEB9_H

#include <stdint.h>

/* What OpenZEB9 returns. */
#define ZEB9_OPEN_OK 0
#define ZEB9_OPEN_OUT_OF_MEMORY 1

/* D3DDDIARG_OPENADAPTER: its size and the fields the library reads. */
#define ZEB9_OPENADAPTER_SIZE 40
#define ZEB9_OPENADAPTER_HADAPTER_OFFSET 0       /* HANDLE */
#define ZEB9_OPENADAPTER_VERSION_OFFSET 12       /* UINT */
#define ZEB9_OPENADAPTER_ADAPTERFUNCS_OFFSET 24  /* D3DDDI_ADAPTERFUNCS*, read and written */
#define ZEB9_OPENADAPTER_DRIVERVERSION_OFFSET 32 /* UINT */

/* The host's adapter record. */
#define ZEB9_ADAPTER_RECORD_MIN_SIZE 0x13D8
#define ZEB9_ADAPTER_MODEL_CODE_OFFSET 0x208         /* int32_t, read */
#define ZEB9_ADAPTER_GROUP_CODE_OFFSET 0x214         /* int32_t, read */
#define ZEB9_ADAPTER_HOOK_SLOT_OFFSET 0x13C0         /* pointer, the library's */
#define ZEB9_ADAPTER_CAPS_FILTER_LEVEL_OFFSET 0x13D4 /* uint32_t, read */

/* The header that begins the host's device record. */
#define ZEB9_DEVICE_HEADER_SIZE 0x20
#define ZEB9_DEVICE_SHIM_OFFSET 0x00       /* pointer, the library's */
#define ZEB9_DEVICE_WORKAROUND_OFFSET 0x08 /* ZEB9_DEVICE_WORKAROUND_COUNT bytes, written */
#define ZEB9_DEVICE_WORKAROUND_COUNT 8
#define ZEB9_DEVICE_MODE_WORD_OFFSET 0x10   /* uint32_t, written */
#define ZEB9_DEVICE_SHADER_MARK_OFFSET 0x14 /* uint8_t, written */
#define ZEB9_DEVICE_MODEL_CODE_OFFSET 0x18  /* uint32_t, written and read */

/* The DDI's calling convention: only 32-bit Windows has one to name. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZEB9_APIENTRY __stdcall
#else
#define ZEB9_APIENTRY
#endif

#ifdef __cplusplus
#define ZEB9_NOEXCEPT noexcept
extern "C" {
#else
#define ZEB9_NOEXCEPT
#endif

struct _D3DDDIARG_OPENADAPTER;

int32_t ZEB9_APIENTRY OpenZEB9(struct _D3DDDIARG_OPENADAPTER* pOpenData) ZEB9_NOEXCEPT;

/* For a host that loads the library at run time and looks the export up by name. */
typedef int32_t(ZEB9_APIENTRY* PFNZEB9_OPENZEB9)(struct _D3DDDIARG_OPENADAPTER* pOpenData);

#ifdef __cplusplus
}
#endif

#endif
