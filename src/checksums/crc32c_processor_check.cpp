// What the processor and the operating system offer the CRC-32C forms. Compiled
// without their code generation (XSAVE alone, for reading XCR0), as it runs on
// every processor.
#include "checksums/crc32c.hpp"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace zeb9 {

namespace {

struct CpuidRegisters {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
};

// All zero where the processor has no such leaf.
CpuidRegisters Cpuid(unsigned leaf, unsigned subleaf) noexcept {
    CpuidRegisters r;
#if defined(_MSC_VER)
    int max[4] = {};
    __cpuid(max, 0);
    if (static_cast<unsigned>(max[0]) < leaf) return r;
    int regs[4] = {};
    __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
    r = {static_cast<unsigned>(regs[0]), static_cast<unsigned>(regs[1]), static_cast<unsigned>(regs[2]),
         static_cast<unsigned>(regs[3])};
#else
    if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) return CpuidRegisters{};
#endif
    return r;
}

bool AllOf(unsigned value, unsigned bits) noexcept { return (value & bits) == bits; }

// Whether the operating system saves on a switch all the register state that
// XCR0's `bits` stand for.
bool SystemSaves(unsigned bits) noexcept {
    // Leaf 1, ECX bit 27: the operating system has enabled XGETBV and XSAVE.
    return AllOf(Cpuid(1, 0).ecx, 1u << 27) && AllOf(static_cast<unsigned>(_xgetbv(0)), bits);
}

// XCR0 bits 1 and 2: SSE and AVX state (the upper halves of the 256-bit registers).
constexpr unsigned kYmmState = 0x06u;

}  // namespace

bool Crc32cSse42Available() noexcept {
    // Leaf 1, ECX: bit 20 SSE4.2 (CRC32), bit 1 PCLMULQDQ. The first processors
    // with SSE4.2 had no PCLMULQDQ, so both are asked for.
    return AllOf(Cpuid(1, 0).ecx, (1u << 20) | (1u << 1));
}

bool Crc32cAvx2Available() noexcept {
    if (!Crc32cSse42Available() || !SystemSaves(kYmmState)) return false;
    // Leaf 7, EBX bit 5 AVX2; ECX bit 10 VPCLMULQDQ.
    const CpuidRegisters leaf7 = Cpuid(7, 0);
    return AllOf(leaf7.ebx, 1u << 5) && AllOf(leaf7.ecx, 1u << 10);
}

bool Crc32cAvx512Available() noexcept {
    // XCR0 bits 5 to 7 besides: opmask state and the upper halves and upper
    // sixteen of the 512-bit registers.
    if (!Crc32cSse42Available() || !SystemSaves(kYmmState | 0xE0u)) return false;
    // Leaf 7, EBX: bit 16 AVX512F, bit 30 AVX512BW, bit 31 AVX512VL; ECX bit 10
    // VPCLMULQDQ.
    const CpuidRegisters leaf7 = Cpuid(7, 0);
    return AllOf(leaf7.ebx, (1u << 16) | (1u << 30) | (1u << 31)) && AllOf(leaf7.ecx, 1u << 10);
}

}  // namespace zeb9

#else

namespace zeb9 {

bool Crc32cSse42Available() noexcept { return false; }

bool Crc32cAvx2Available() noexcept { return false; }

bool Crc32cAvx512Available() noexcept { return false; }

}  // namespace zeb9

#endif
