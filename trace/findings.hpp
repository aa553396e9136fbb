// Contract findings, written as records where the call is, and the entries' names they use.
#pragma once

#include <cstddef>

#include "trace/record_writer.hpp"

namespace zeb9::trace {

// "pfnCreatePixelShader", "pfnGetCaps" ...
const char* EntryName(Table table, std::size_t slot) noexcept;

#if defined(__GNUC__)
#define ZEB9_TRACE_PRINTF_FORMAT __attribute__((format(printf, 3, 4)))
#else
#define ZEB9_TRACE_PRINTF_FORMAT
#endif

// The finding's text is formatted as printf does; the entry's name leads it.
void Finding(const RecordFields& fields, Check check, const char* format, ...) noexcept ZEB9_TRACE_PRINTF_FORMAT;

}  // namespace zeb9::trace
