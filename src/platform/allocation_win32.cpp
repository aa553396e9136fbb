// The DLL's allocation functions, straight over the C runtime's malloc and free.
//
// The DLL carries its own C++ runtime. That runtime's nothrow operator new calls the
// throwing one inside a try block, which brings the whole exception machinery with it
// (unwinder, demangler for the terminate message, printf, winpthreads): two thirds of the
// DLL. These replacements are the standard's replaceable allocation functions, for the
// forms the library uses. The Linux library keeps the process's own, as a shared library
// does, so that a host's (and the tests') replacements see its allocations.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
