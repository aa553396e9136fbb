# A host build of the MSVC ABI without Microsoft's headers or libraries: clang-cl and lld-link
# for x86_64-pc-windows-msvc, freestanding, with no C runtime (main is the program's entry).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

find_program(CMAKE_C_COMPILER clang-cl PATHS /usr/lib/llvm-14/bin REQUIRED)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
find_program(CMAKE_LINKER lld-link PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(CMAKE_MT llvm-mt PATHS /usr/lib/llvm-14/bin)
find_program(CMAKE_RC_COMPILER llvm-rc PATHS /usr/lib/llvm-14/bin)

# No security cookie, no calls into a C runtime, and no default libraries to look for.
set(CMAKE_C_FLAGS_INIT "/GS- /clang:-ffreestanding")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /entry:main /subsystem:console")
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
