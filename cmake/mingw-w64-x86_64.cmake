# Cross-build for Windows x64 with Clang and LLD for the MinGW target, over Debian's MinGW-w64
# runtime and its GCC's libstdc++ (posix threads, for GoogleTest). Clang rather than MinGW's GCC
# because only it writes CodeView, so that every DLL and program comes with a PDB that Windows
# debuggers and symbol servers read; version 19 because earlier ones write each compile's
# command line, absolute paths and all, into the PDB.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_ASM_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# LLVM's: binutils' objcopy rewrites a PE file's time stamp, which here is the key a symbol
# store files the DLL under.
set(CMAKE_OBJCOPY llvm-objcopy-19)
set(CMAKE_STRIP llvm-strip-19)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CodeView for the PDB beside DWARF for gdb; the build folder, the compiler's working one, named
# ".", and no command lines in the PDB, so that it does not depend on where the build ran.
set(CMAKE_C_FLAGS_INIT "-gcodeview -gdwarf -gno-codeview-command-line -fdebug-compilation-dir=.")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")

# A static runtime: the DLL and the programs import system DLLs only (libstdc++'s threads need
# winpthread, which GCC's driver adds itself). Each DLL and program gets its PDB beside it, named
# in its debug record without a folder, the sources named in it relative to the build folder;
# the PE time stamp and the PDB's GUID are hashes of the contents (-Brepro), so that two builds
# of one commit give the same bytes and two commits different keys. The COFF symbol table stays
# too (-debug:symtab), for nm and objdump, and the DWARF, for gdb.
set(zeb9_link_init "-Wno-unused-command-line-argument -fuse-ld=lld -static -lwinpthread")
string(APPEND zeb9_link_init " -Wl,--pdb= -Wl,-Xlink=-pdbaltpath:%_PDB% -Wl,-Xlink=-pdbsourcepath:.")
string(APPEND zeb9_link_init " -Wl,-Xlink=-Brepro -Wl,-Xlink=-debug:symtab")
# Loaded anywhere in the 64-bit address space, data never executed: LLD's defaults, stated.
string(APPEND zeb9_link_init " -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${zeb9_link_init}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${zeb9_link_init}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${zeb9_link_init}")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine64-run.sh)
