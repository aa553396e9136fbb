# The applications in AppId order, read from the rows of the library's table so that a row
# added there brings its tests. zeb9_unit_tests checks this reading against the table itself.
set(ZEB9_APP_TABLE_SOURCE ${PROJECT_SOURCE_DIR}/src/entry/app_table.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEB9_APP_TABLE_SOURCE})
file(STRINGS ${ZEB9_APP_TABLE_SOURCE} app_rows REGEX "{ *\\.key *= *\"")

# ZEB9_APP_KEYS from AppId 1 on (row 0, "None", is never matched); ZEB9_SHIM_APP_KEYS, those
# whose row gives the device a shim.
set(ZEB9_APP_KEYS)
set(ZEB9_SHIM_APP_KEYS)
foreach(row IN LISTS app_rows)
    string(REGEX MATCH "\\.key *= *\"([^\"]*)\"" match "${row}")
    set(key "${CMAKE_MATCH_1}")
    if(NOT DEFINED first_key)
        set(first_key "${key}")
        continue()
    endif()
    list(APPEND ZEB9_APP_KEYS "${key}")
    if(row MATCHES "\\.shim *=")
        list(APPEND ZEB9_SHIM_APP_KEYS "${key}")
    endif()
endforeach()
if(NOT first_key STREQUAL "None")
    message(FATAL_ERROR "${ZEB9_APP_TABLE_SOURCE}: the first row read is \"${first_key}\", not \"None\"")
endif()

# zeb9_app_id(KEY VARIABLE): the AppId of the application KEY.
function(zeb9_app_id key variable)
    list(FIND ZEB9_APP_KEYS "${key}" index)
    if(index EQUAL -1)
        message(FATAL_ERROR "no application \"${key}\" in ${ZEB9_APP_TABLE_SOURCE}")
    endif()
    math(EXPR id "${index} + 1")
    set(${variable} ${id} PARENT_SCOPE)
endfunction()

# The same reading, for the test that compares it with the table.
set(quoted_keys)
foreach(key IN LISTS ZEB9_APP_KEYS)
    string(APPEND quoted_keys " \"${key}\",")
endforeach()
set(quoted_shim_keys)
foreach(key IN LISTS ZEB9_SHIM_APP_KEYS)
    string(APPEND quoted_shim_keys " \"${key}\",")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/registered_apps.hpp CONTENT
"// The applications whose tests CMake registers, as it read them from the table's source.
#pragma once
#define ZEB9_REGISTERED_APP_KEYS${quoted_keys}
#define ZEB9_REGISTERED_SHIM_APP_KEYS${quoted_shim_keys}
")
