# What `cmake --install` puts in place: the library with its debug file beside it (and on
# Windows its PDB and its import libraries, MinGW's and MSVC's, with the .def), the public header, a CMake
# package (find_package(zeb9) gives zeb9::zeb9) and, for Linux, a pkg-config file; zeb9-sim
# and the recording proxy where a release carries them; README, CHANGELOG, LICENSE, docs and examples.
include(CMakePackageConfigHelpers)

set(ZEB9_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zeb9)

install(TARGETS zeb9 EXPORT zeb9Targets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32)
    set(ZEB9_LIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
else()
    set(ZEB9_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
get_target_property(ZEB9_LIBRARY_DEBUG_FILE zeb9 ZEB9_DEBUG_FILE)
if(ZEB9_LIBRARY_DEBUG_FILE)
    install(FILES ${ZEB9_LIBRARY_DEBUG_FILE} DESTINATION ${ZEB9_LIBRARY_DIR})
endif()
# The PDB the DLL's debug record names, beside it, where a Windows debugger looks first.
set(ZEB9_WRITES_PDB OFF)
if(WIN32 AND CMAKE_SHARED_LINKER_FLAGS MATCHES "--pdb")
    set(ZEB9_WRITES_PDB ON)
    install(FILES $<TARGET_FILE_DIR:zeb9>/$<TARGET_FILE_BASE_NAME:zeb9>.pdb DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(ZEB9_MSVC_IMPORT_LIBRARY)
    install(FILES ${ZEB9_MSVC_IMPORT_LIBRARY} ${PROJECT_SOURCE_DIR}/src/zeb9.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/zeb9.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT zeb9Targets NAMESPACE zeb9:: DESTINATION ${ZEB9_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/zeb9Config.cmake.in
    ${PROJECT_BINARY_DIR}/package/zeb9Config.cmake INSTALL_DESTINATION ${ZEB9_PACKAGE_DIR})
# Before 1.0, a minor version may change what the package offers.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/zeb9ConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/zeb9Config.cmake ${PROJECT_BINARY_DIR}/package/zeb9ConfigVersion.cmake
    DESTINATION ${ZEB9_PACKAGE_DIR})

if(NOT WIN32)
    # Relative to the file's own folder, so that an unpacked archive works wherever it lies.
    file(RELATIVE_PATH ZEB9_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" ZEB9_PC_TO_PREFIX "${ZEB9_PC_TO_PREFIX}")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/package/zeb9.pc.in ${PROJECT_BINARY_DIR}/package/zeb9.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/zeb9.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# zeb9-sim looks for the library beside itself, as it is on Windows.
if(TARGET zeb9-sim AND WIN32)
    install(TARGETS zeb9-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(ZEB9_WRITES_PDB)
        install(FILES $<TARGET_FILE_DIR:zeb9-sim>/$<TARGET_FILE_BASE_NAME:zeb9-sim>.pdb DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endif()
# The recording proxy, with its debug file and PDB, where zeb9-sim, which replays what it records,
# is shipped. Not the copy of the library it loads: the user renames the shipped zeb9.dll so.
if(TARGET zeb9-trace AND TARGET zeb9-sim AND WIN32)
    install(PROGRAMS $<TARGET_FILE:zeb9-trace> DESTINATION ${CMAKE_INSTALL_BINDIR})
    get_target_property(ZEB9_TRACE_DEBUG_FILE zeb9-trace ZEB9_DEBUG_FILE)
    if(ZEB9_TRACE_DEBUG_FILE)
        install(FILES ${ZEB9_TRACE_DEBUG_FILE} DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    if(ZEB9_WRITES_PDB)
        install(FILES $<TARGET_FILE_DIR:zeb9-trace>/$<TARGET_FILE_BASE_NAME:zeb9-trace>.pdb
            DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endif()
# The README, the changes, the licence, the manuals and the examples: at the top of a Windows
# install, where the README's zeb9-sim.exe commands find them from the unpacked folder, and in
# the documentation folder on Linux.
if(WIN32)
    set(ZEB9_DOCUMENTS_DIR .)
else()
    set(ZEB9_DOCUMENTS_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${ZEB9_DOCUMENTS_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/examples DESTINATION ${ZEB9_DOCUMENTS_DIR})
