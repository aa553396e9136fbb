// What the simulator asks of the operating system.
#pragma once

#include <cstddef>
#include <string>

namespace zeb9::sim::platform {

// The full path of the running executable, as the library reads it.
std::string ExecutablePath();

// The folder of the running executable, with a trailing separator.
std::string ExecutableDirectory();

// The file name of the library on this platform.
const char* LibraryFileName();

void* LoadModule(const std::string& path, std::string& error);
void* FindSymbol(void* module, const char* name);
void UnloadModule(void* module);

// size bytes, zeroed, that end where a page the process may not touch begins: a read or write
// past them faults. Aligned for pointers when size is a multiple of 8.
void* AllocateBeforeGuardPage(std::size_t size);
void ReleaseBeforeGuardPage(void* block, std::size_t size);

}  // namespace zeb9::sim::platform
