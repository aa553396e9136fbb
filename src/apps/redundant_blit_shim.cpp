/*
 * Drops a blit whose record matches the stored one byte for byte while suppressRepeat is set,
 * answering S_OK without calling the host. BltHook stores each differing record in lastBlt and
 * sets the flag. EndRepeats, attached to the draw, clear, fill and present entries, clears the
 * flag but leaves the record, so the next blit reaches the host even if it is identical.
 */
#include "apps/redundant_blit_shim.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "shim/forwarding_hook.hpp"

namespace zeb9 {

namespace {

using namespace ddi;

// The record against lastBlt, inline: a call of the C library's memcmp costs more than the
// compare does. SSE2, which every x86-64 processor has, compares it in five parts.
bool SameAsLast(const RedundantBlitShim& shim, const D3DDDIARG_BLT* pData) noexcept {
    const auto* record = reinterpret_cast<const unsigned char*>(pData);
#if defined(__SSE2__) || defined(_M_X64)
    // The four vectors and 8-byte tail must cover the record exactly, 4 * 16 + 8 = 72 bytes. The
    // aligned loads of lastBlt need the 16-byte alignment; the caller's record has no such
    // guarantee and is loaded unaligned.
    static_assert(sizeof shim.lastBlt == 4 * sizeof(__m128i) + 8 && alignof(RedundantBlitShim) >= 16);
    auto part = [&](std::size_t k) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(record) + k),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(shim.lastBlt) + k));
    };
    // These loads zero the upper eight bytes on both sides, so nothing past byte 72 is read and
    // the upper half never counts as a difference.
    const __m128i tail = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(record + 64)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shim.lastBlt + 64)));
    const __m128i differences =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(part(0), part(1)), _mm_or_si128(part(2), part(3))), tail);
    // Each byte that is zero in differences gives one mask bit, so 0xFFFF means all 16 byte lanes
    // matched in every part.
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differences, _mm_setzero_si128())) == 0xFFFF;
#else
    std::uint64_t differences = 0;
    // Nine 8-byte words make up the 72 bytes; memcpy reads them without needing alignment.
    for (std::size_t at = 0; at < sizeof shim.lastBlt; at += sizeof differences) {
        std::uint64_t word;
        std::uint64_t last;
        std::memcpy(&word, record + at, sizeof word);
        std::memcpy(&last, shim.lastBlt + at, sizeof last);
        differences |= word ^ last;
    }
    return differences == 0;
#endif
}

HRESULT ZEB9_APIENTRY BltHook(HANDLE hDevice, const D3DDDIARG_BLT* pData) noexcept {
    RedundantBlitShim& shim = ShimOf<RedundantBlitShim>(hDevice);
    if (!SameAsLast(shim, pData)) {
        std::memcpy(shim.lastBlt, pData, sizeof shim.lastBlt);
        // Only a differing record sets the flag. For A, A, draw, A, A the host gets the first,
        // third and fourth blits.
        shim.suppressRepeat = true;
    } else if (shim.suppressRepeat) {
        return S_OK;
    }
    const HRESULT result = shim.host.pfnBlt(hDevice, pData);
    // A blit the host failed never happened, so its retry must reach the host.
    if (result < 0) shim.suppressRepeat = false;
    return result;
}

// Anything drawn, cleared, filled or presented may change what a repeated blit reads.
void EndRepeats(RedundantBlitShim& shim, HANDLE) noexcept { shim.suppressRepeat = false; }

// Every hook but the blit's only ends the repeats and passes the call on.
constexpr std::uint8_t kTakenOver[] = {
    entry_index::pfnDrawPrimitive,
    entry_index::pfnDrawIndexedPrimitive,
    entry_index::pfnDrawRectPatch,
    entry_index::pfnDrawTriPatch,
    entry_index::pfnDrawPrimitive2,
    entry_index::pfnDrawIndexedPrimitive2,
    entry_index::pfnClear,
    entry_index::pfnPresent,
    entry_index::pfnBlt,
    entry_index::pfnColorFill,
    entry_index::pfnDestroyDevice,
    entry_index::pfnPresent1,
};
// pfnBlt is absent because its hook can return without calling the host.
constexpr std::uint8_t kPassedOn[] = {
    entry_index::pfnDrawPrimitive,  entry_index::pfnDrawIndexedPrimitive,
    entry_index::pfnDrawRectPatch,  entry_index::pfnDrawTriPatch,
    entry_index::pfnDrawPrimitive2, entry_index::pfnDrawIndexedPrimitive2,
    entry_index::pfnClear,          entry_index::pfnPresent,
    entry_index::pfnColorFill,      entry_index::pfnPresent1,
};

void TakeOverEntries(RedundantBlitShim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOver<&D3DDDI_DEVICEFUNCS::pfnBlt>(shim, table, BltHook);
    constexpr DeviceEntries<&D3DDDI_DEVICEFUNCS::pfnClear, &D3DDDI_DEVICEFUNCS::pfnColorFill,
                            &D3DDDI_DEVICEFUNCS::pfnPresent, &D3DDDI_DEVICEFUNCS::pfnPresent1>
        kClearsAndPresents;
    TakeOverForwarding<EndRepeats>(shim, table, kDrawEntries + kClearsAndPresents);
}

}  // namespace

const DeviceShimType kRedundantBlitShimType = {
    .name = "RedundantBlitShim",
    .create = CreateDeviceShim<RedundantBlitShim, TakeOverEntries>,
    .takenOver = kTakenOver,
    .passedOn = kPassedOn,
};

}  // namespace zeb9
