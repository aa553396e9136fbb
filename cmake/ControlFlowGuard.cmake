# Control Flow Guard for the DLL, where Clang and LLD build it for the MinGW target: Clang sends
# the library's indirect calls (the host's entries) through the guard's dispatch pointer, LLD
# lists the functions that may be called indirectly (the hooks the host is given) and sets the
# DLL's GUARD_CF flag. The load configuration that names both to the system is the library's
# own (src/platform/guard_load_config_win64.S), as the MinGW-w64 runtime here has none. The
# library's core carries it, so that every program linked with the core's guarded calls has the
# dispatch pointer too.
set(ZEB9_CONTROL_FLOW_GUARD OFF)
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16
   AND CMAKE_SHARED_LINKER_FLAGS MATCHES "-fuse-ld=lld")
    enable_language(ASM)
    set(ZEB9_CONTROL_FLOW_GUARD ON)
endif()

# zeb9_control_flow_guard(CORE LIBRARY): CORE's and LIBRARY's code guarded, LIBRARY linked so.
function(zeb9_control_flow_guard core library)
    if(NOT ZEB9_CONTROL_FLOW_GUARD)
        return()
    endif()
    target_sources(${core} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/guard_load_config_win64.S)
    target_compile_options(${core} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-mguard=cf>)
    target_compile_options(${library} PRIVATE -mguard=cf)
    target_link_options(${library} PRIVATE -mguard=cf)
endfunction()
