# The same warnings for every target of ours, on GCC, MinGW and Clang alike. They are errors
# where ZEB9_WARNINGS_AS_ERRORS is on, as in the project's presets and CI; a team building
# the library with a newer or older compiler gets them as warnings.
option(ZEB9_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (on in the project's presets and CI)" OFF)

function(zeb9_strict_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /permissive- $<$<BOOL:${ZEB9_WARNINGS_AS_ERRORS}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
            -Wnon-virtual-dtor -Wold-style-cast $<$<BOOL:${ZEB9_WARNINGS_AS_ERRORS}>:-Werror>)
        # GCC 12 reports overlapping copies inside std::string's own code once it inlines
        # deeply (-O3): a false -Wrestrict (fixed in GCC 13) on every string concatenation.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
           AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
            target_compile_options(${target} PRIVATE -Wno-restrict)
        endif()
        # Clang 19 reports GCC 12's libstdc++ for its own use of std::get_temporary_buffer, which
        # C++20 deprecates, in every std::stable_sort (fixed in libstdc++ 13).
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 19 AND MINGW)
            target_compile_options(${target} PRIVATE -Wno-deprecated-declarations)
        endif()
    endif()
endfunction()
