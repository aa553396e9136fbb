// A host in C++ without the platform's DDI header: its record of the same layout goes in
// through a pointer cast, and the export is called through the pointer type a host that
// looks it up by name would use.
#include <zeb9.h>

extern "C" int32_t OpenWithoutDdiHeader(void* pOpenData) {
    const PFNZEB9_OPENZEB9 open = &OpenZEB9;
    return open(static_cast<_D3DDDIARG_OPENADAPTER*>(pOpenData));
}
