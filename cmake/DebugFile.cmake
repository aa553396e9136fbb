# zeb9_split_debug_file(LIBRARY [ALSO_COMPILED...]): LIBRARY shipped stripped, its debug
# information in LIBRARY.debug beside it, which debuggers find through the .gnu_debuglink the
# library names it by. LIBRARY and the targets linked into it are compiled with it in every
# build type (it changes no code), so that every build's crash dumps can be symbolised. objcopy
# stamps a PE file it writes with the time, or with SOURCE_DATE_EPOCH: 0, as the link leaves it.
# The target's ZEB9_DEBUG_FILE property names the file, for the install rules.
include_guard(GLOBAL)

function(zeb9_split_debug_file library)
    if(NOT CMAKE_OBJCOPY OR MSVC)
        return()
    endif()
    foreach(target IN LISTS ARGN ITEMS ${library})
        target_compile_options(${target} PRIVATE -g)
    endforeach()
    set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
    add_custom_command(TARGET ${library} POST_BUILD
        COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${library}> $<TARGET_FILE_NAME:${library}>.debug
        COMMAND ${objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${library}>.debug
                $<TARGET_FILE_NAME:${library}>
        WORKING_DIRECTORY $<TARGET_FILE_DIR:${library}>
        VERBATIM)
    set_property(TARGET ${library} PROPERTY ZEB9_DEBUG_FILE $<TARGET_FILE:${library}>.debug)
endfunction()
