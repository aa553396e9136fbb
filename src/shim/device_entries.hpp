// Lists of device table entries that shims take over alike.
#pragma once

#include "ddi/ddi.hpp"

namespace zeb9 {

// Entries of D3DDDI_DEVICEFUNCS, by member; a list is a type, as its entries differ in type.
template <auto... Members>
struct DeviceEntries {};

template <auto... A, auto... B>
constexpr DeviceEntries<A..., B...> operator+(DeviceEntries<A...>, DeviceEntries<B...>) noexcept {
    return {};
}

inline constexpr DeviceEntries<
    &ddi::D3DDDI_DEVICEFUNCS::pfnDrawPrimitive, &ddi::D3DDDI_DEVICEFUNCS::pfnDrawIndexedPrimitive,
    &ddi::D3DDDI_DEVICEFUNCS::pfnDrawPrimitive2, &ddi::D3DDDI_DEVICEFUNCS::pfnDrawIndexedPrimitive2>
    kPrimitiveDrawEntries{};

inline constexpr DeviceEntries<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawRectPatch, &ddi::D3DDDI_DEVICEFUNCS::pfnDrawTriPatch>
    kPatchDrawEntries{};

// Every draw.
inline constexpr auto kDrawEntries = kPrimitiveDrawEntries + kPatchDrawEntries;

}  // namespace zeb9
