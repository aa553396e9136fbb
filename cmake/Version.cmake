# The one version of the library, its Windows resource and zeb9-sim: the project's, with the
# commit it was built from when the sources are a git checkout ("0.1.0+g0123456789ab", with
# ".dirty" appended for uncommitted changes). The header is written at every build, so that
# a new commit shows without a new configure, and changes only when the text does.
set(ZEB9_VERSION_HEADER_DIR ${PROJECT_BINARY_DIR}/generated)
add_custom_target(zeb9_version_text
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${ZEB9_VERSION_HEADER_DIR}/zeb9_version.h -P ${CMAKE_CURRENT_LIST_DIR}/WriteVersion.cmake
    BYPRODUCTS ${ZEB9_VERSION_HEADER_DIR}/zeb9_version.h
    VERBATIM)

# zeb9_uses_version(TARGET): TARGET includes zeb9_version.h.
function(zeb9_uses_version target)
    target_include_directories(${target} PRIVATE ${ZEB9_VERSION_HEADER_DIR})
    add_dependencies(${target} zeb9_version_text)
endfunction()
