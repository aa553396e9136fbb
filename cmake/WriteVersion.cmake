# cmake -DSOURCE_DIR=... -DVERSION=X.Y.Z -DOUTPUT=.../zeb9_version.h -P WriteVersion.cmake
# Writes the version header; leaves it untouched when its text is unchanged.
set(text "${VERSION}")
find_program(GIT git)
if(GIT)
    # Only the sources' own checkout counts, not one they happen to lie in.
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND top)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${SOURCE_DIR}" source)
    endif()
    if(NOT failed AND top STREQUAL source)
        execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
            OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
            OUTPUT_VARIABLE changes ERROR_QUIET)
        if(commit)
            string(APPEND text "+g${commit}")
            if(changes)
                string(APPEND text ".dirty")
            endif()
        endif()
    endif()
endif()

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
/* Written by the build (cmake/WriteVersion.cmake). */
#ifndef ZEB9_VERSION_H
#define ZEB9_VERSION_H
#define ZEB9_VERSION_MAJOR @major@
#define ZEB9_VERSION_MINOR @minor@
#define ZEB9_VERSION_PATCH @patch@
#define ZEB9_VERSION_TEXT "@text@"
#endif
]] @ONLY)
