/*
 * Names a table entry by its slot and writes a broken rule as a record: the entry's name and the
 * caller's printf-style message are joined in one stack buffer and passed to WriteFinding with the
 * call's fields.
 */
#include "trace/findings.hpp"

#include <cstdarg>
#include <cstdio>

#include "ddi/device_funcs.hpp"

namespace zeb9::trace {

namespace {

constexpr const char* kAdapterEntryNames[kAdapterFuncCount] = {"pfnGetCaps", "pfnCreateDevice", "pfnCloseAdapter"};

constexpr const char* kDeviceEntryNames[ddi::kDeviceFuncCount] = {
#define ZEB9_TRACE_ENTRY_NAME(index, member, type) #member,
    ZEB9_DEVICE_FUNCS(ZEB9_TRACE_ENTRY_NAME)
#undef ZEB9_TRACE_ENTRY_NAME
};

}  // namespace

const char* EntryName(Table table, std::size_t slot) noexcept {
    if (table == Table::Adapter && slot < kAdapterFuncCount) return kAdapterEntryNames[slot];
    if (table == Table::Device && slot < ddi::kDeviceFuncCount) return kDeviceEntryNames[slot];
    return "OpenZEB9";
}

void Finding(const RecordFields& fields, Check check, const char* format, ...) noexcept {
    char text[256];
    // lead leaves out the terminator, so the message starts on top of it: "pfnGetCaps: " gives 12,
    // leaving 244 bytes, and longer text is cut.
    const int lead = std::snprintf(text, sizeof text, "%s: ", EntryName(fields.table, fields.slot));
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + lead, sizeof text - static_cast<std::size_t>(lead), format, arguments);
    va_end(arguments);
    WriteFinding(fields, check, text);
}

}  // namespace zeb9::trace
