# Read by ctest, not by CMake: a folder's app_tests.cmake (written by zeb9_app_tests) sets
# the ZEB9_* variables and includes this, which registers the folder's tests of each row of
# the library's application table, as zeb9_app_rows prints them (AppId, device shim, key).
# The rows are read again only when the program is newer than the copy kept of them.
if(NOT EXISTS "${ZEB9_APP_ROWS_PROGRAM}")
    add_test(zeb9_app_rows_NOT_BUILT zeb9_app_rows_NOT_BUILT)
    return()
endif()
if(NOT EXISTS "${ZEB9_APP_ROWS_FILE}" OR "${ZEB9_APP_ROWS_PROGRAM}" IS_NEWER_THAN "${ZEB9_APP_ROWS_FILE}")
    execute_process(COMMAND ${ZEB9_EMULATOR} "${ZEB9_APP_ROWS_PROGRAM}"
        OUTPUT_VARIABLE app_rows ERROR_VARIABLE app_rows_errors RESULT_VARIABLE app_rows_status)
    if(NOT app_rows_status EQUAL 0)
        message(FATAL_ERROR "${ZEB9_APP_ROWS_PROGRAM} failed (${app_rows_status}):\n${app_rows_errors}")
    endif()
    # msvcrt ends its lines with carriage returns.
    string(REPLACE "\r" "" app_rows "${app_rows}")
    file(WRITE "${ZEB9_APP_ROWS_FILE}.new" "${app_rows}")
    file(RENAME "${ZEB9_APP_ROWS_FILE}.new" "${ZEB9_APP_ROWS_FILE}")
endif()

# PROGRAM run as NAME (a path relative to a fresh folder) beside the library.
function(zeb9_run_as test name app_id program)
    add_test(${test} "${ZEB9_TESTS_SOURCE_DIR}/run-as.sh" "${name}" ${app_id} "${program}" "${ZEB9_LIBRARY}"
             ${ZEB9_EMULATOR} -- ${ARGN})
    set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY "${ZEB9_WORKING_DIRECTORY}")
endfunction()

file(STRINGS "${ZEB9_APP_ROWS_FILE}" app_rows)
foreach(row IN LISTS app_rows)
    if(NOT row MATCHES "^([0-9]+)\t([^\t]*)\t([^\t]+)$")
        message(FATAL_ERROR "${ZEB9_APP_ROWS_FILE}: not a row: \"${row}\"")
    endif()
    set(app_id ${CMAKE_MATCH_1})
    set(shim "${CMAKE_MATCH_2}")
    set(key "${CMAKE_MATCH_3}")
    # Test names take no spaces; golden files are named as the tests.
    string(REPLACE " " "_" name "${key}")

    # The adapter suites, told the AppId the library must find; row 0 is never matched
    # (adapter.None.exe runs under its name as no application).
    if(DEFINED ZEB9_ADAPTER_PROGRAM AND app_id GREATER 0)
        zeb9_run_as(adapter.${name} "${key}.exe" ${app_id} "${ZEB9_ADAPTER_PROGRAM}")
    endif()

    # The suites of the row's device shim, with the base's.
    if(DEFINED ZEB9_SHIMS_PROGRAM AND NOT shim STREQUAL "")
        set(suites "")
        foreach(entry IN LISTS ZEB9_SHIM_SUITES)
            string(REPLACE "|" ";" parts "${entry}")
            list(GET parts 0 listed_shim)
            if(listed_shim STREQUAL shim)
                list(GET parts 1 suites)
            endif()
        endforeach()
        if(suites STREQUAL "")
            # A new kind of shim: its application's test fails until its suites are listed.
            add_test(shims.${name} sh -c "echo 'tests/CMakeLists.txt lists no SHIM_SUITES for ${shim}' >&2; exit 1")
        else()
            zeb9_run_as(shims.${name} "${key}.exe" ${app_id} "${ZEB9_SHIMS_PROGRAM}"
                --gtest_filter=${suites}:DeviceShimBase*:DeviceShimAllocation*)
        endif()
    endif()

    # Label adapter-only: the rows without a device shim, whose hooks the adapter suites
    # cover too.
    if(DEFINED ZEB9_DIFFERENTIAL_PROGRAM)
        zeb9_run_as(differential.${name} "${key}.exe" 0 "${ZEB9_DIFFERENTIAL_PROGRAM}")
        if(app_id GREATER 0 AND shim STREQUAL "")
            set_tests_properties(differential.${name} PROPERTIES LABELS adapter-only)
        endif()
    endif()

    # zeb9-sim inspect's output, against its reviewed copy (ZEB9_UPDATE_GOLDEN=1 rewrites it).
    if(DEFINED ZEB9_INSPECT_PROGRAM)
        add_test(sim.inspect.${name} "${ZEB9_TESTS_SOURCE_DIR}/check-output.sh"
                 "${ZEB9_TESTS_SOURCE_DIR}/golden/inspect/${name}.txt" -- ${ZEB9_EMULATOR} "${ZEB9_INSPECT_PROGRAM}"
                 inspect "${key}.exe")
        set_tests_properties(sim.inspect.${name} PROPERTIES WORKING_DIRECTORY "${ZEB9_WORKING_DIRECTORY}")
    endif()

    if(DEFINED ZEB9_THREADS_PROGRAM AND NOT shim STREQUAL "")
        zeb9_run_as(threads.${name} "${key}.exe" 0 "${ZEB9_THREADS_PROGRAM}")
    endif()
endforeach()
