/* zeb9: per-application workarounds for a Direct3D 9 user-mode display driver.
 *
 * The driver (the host) calls OpenZEB9 each time it opens an adapter, once it has filled
 * hAdapter and pAdapterFuncs of the D3DDDIARG_OPENADAPTER record it returns to the runtime.
 * OpenZEB9 returns 0, or 1 when it could not allocate its record for the adapter (the
 * adapter then runs without workarounds). It never throws.
 *
 * A host that includes the platform's DDI header first passes its D3DDDIARG_OPENADAPTER as
 * it is. A host with declarations of its own passes its record of the same layout through
 * a pointer cast; the type stays incomplete here. C and C++. */
#ifndef ZEB9_H
#define ZEB9_H

#include <stdint.h>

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
