#include "entry/library_version.hpp"

#include "zeb9_version.h"

namespace zeb9 {

// External linkage keeps it in the library, though nothing refers to it.
extern const char kLibraryVersion[];
const char kLibraryVersion[] = ZEB9_LIBRARY_VERSION_MARKER ZEB9_VERSION_TEXT;

}  // namespace zeb9
