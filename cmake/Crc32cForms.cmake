# Each CRC-32C instruction form alone is built for its instructions, and the processor check for
# reading XCR0; the library runs a form only where the processor has what it needs. Source
# properties hold in the calling folder only, so each folder that builds these files calls this.
# MinGW-w64's GCC cannot align its stack for 32- and 64-byte spills, so there the assembler turns
# every aligned vector move into an unaligned one (Clang aligns it). GCC 12's AVX-512 headers make their undefined
# vectors by initialising them from themselves, which its own uninitialised-use check reports.
function(zeb9_crc32c_form_options checksums_dir)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64" OR MSVC)
        return()
    endif()
    set_source_files_properties(${checksums_dir}/crc32c_sse42.cpp PROPERTIES COMPILE_OPTIONS "-msse4.2;-mpclmul")
    set(avx2 -msse4.2 -mpclmul -mavx2 -mvpclmulqdq)
    set(avx512 -msse4.2 -mpclmul -mavx512f -mavx512bw -mavx512vl -mvpclmulqdq)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND avx512 -Wno-maybe-uninitialized)
    endif()
    if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND avx2 -Wa,-muse-unaligned-vector-move)
        list(APPEND avx512 -Wa,-muse-unaligned-vector-move)
    endif()
    set_source_files_properties(${checksums_dir}/crc32c_avx2.cpp PROPERTIES COMPILE_OPTIONS "${avx2}")
    set_source_files_properties(${checksums_dir}/crc32c_avx512.cpp PROPERTIES COMPILE_OPTIONS "${avx512}")
    set_source_files_properties(${checksums_dir}/crc32c_processor_check.cpp PROPERTIES COMPILE_OPTIONS "-mxsave")
endfunction()
