// The library's version as it lies in its read-only data: this marker, then the version
// text, then a terminating null. zeb9-sim reads it from the file it loaded, as anyone can
// with `strings`; the library exports nothing for it.
#pragma once

#define ZEB9_LIBRARY_VERSION_MARKER "zeb9 library version "
