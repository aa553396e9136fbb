# zeb9-sim as people use it: mistyped words named with the nearest valid one, files that
# cannot be read with the system's reason, scripts for machines. Included where zeb9-sim is
# built.
set(sessions ${CMAKE_CURRENT_SOURCE_DIR}/data/sessions)

# One line on stderr ending in the given text, exit 2, as NAME|ENDING|ARG,ARG...
set(usage_errors
    "near-command|unknown command 'aps', did you mean 'apps'? The commands: apps, shaders, inspect, run, replay, decode, shader|aps"
    "far-command|unknown command 'frobnicate'. The commands: apps, shaders, inspect, run, replay, decode, shader|frobnicate"
    "no-command|a command is needed. The commands: apps, shaders, inspect, run, replay, decode, shader|"
    "near-option|inspect: unknown option '--grop-code', did you mean '--group-code'? The options: --help, -h, --group-code, --model-code, --caps-level, --json, --library|inspect,csgo.exe,--grop-code,1"
    "near-subcommand|shader: unknown command 'dissasm', did you mean 'disasm'? The commands: info, disasm, assemble, validate, run, compare, render, fixture|shader,dissasm,x.bin"
    "script-folder|${sessions} is a folder, not a file|run,--exe,BatmanAC.exe,${sessions}"
    "empty-script|empty.session holds no calls: only blank lines and comments|run,--exe,BatmanAC.exe,${sessions}/empty.session"
    "missing-library|--library: cannot read /nonexistent/libzeb9.so: No such file or directory|inspect,csgo.exe,--library,/nonexistent/libzeb9.so"
    "extra-word|apps: unexpected 'extra' (the command takes only options)|apps,extra"
    "extra-name|shaders: unexpected 'b' (the command takes NAME and options)|shaders,a,b"
    "option-twice|run: --exe is given twice|run,--exe,a.exe,--exe,b.exe,x.session"
    "no-value|inspect: --group-code needs a value: the adapter's group code (default 0)|inspect,csgo.exe,--group-code"
    "empty-value|inspect: --group-code needs a value: the adapter's group code (default 0)|inspect,csgo.exe,--group-code="
    "needs-script|run needs SCRIPT: the session script (docs/session-scripts.md)|run,--exe,a.exe"
    "negative-tolerance|--tolerance: '-1' is not a number of 0 or more|shader,compare,LightLoopProgram,LightLoopProgram,--tolerance,-1"
    "near-program|no program named 'lightloopprogram', did you mean 'LightLoopProgram'? 'zeb9-sim shaders' lists them|shaders,lightloopprogram")
zeb9_usage_errors(sim.usage ${usage_errors})

# A raw capture, its name quoted for its space, is created as its token file would be.
zeb9_golden_test(sim.usage.raw-capture run/raw-capture.txt run --exe fifa.exe ${sessions}/raw-capture.session)
# Windows keeps a file name without its trailing dots and spaces, and so both builds name the
# process: "csgo.exe. " is csgo.
zeb9_golden_test(sim.usage.trailing-dot inspect/csgo.txt inspect "csgo.exe. ")
# Where a shader stops being read, or a run stops, said once.
foreach(case IN ITEMS "does-not-decode|shader,disasm,data/shader-files/unknown-opcode.bin"
        "run-stopped|shader,run,data/shader-files/reads-unwritten.tokens")
    string(REPLACE "|" ";" parts "${case}")
    list(POP_FRONT parts name)
    string(REPLACE "," ";" parts "${parts}")
    add_test(NAME sim.usage.${name}
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-output.sh --status 1 ${ZEB9_GOLDEN}/usage/${name}.txt -- ${ZEB9_SIM} ${parts})
    set_tests_properties(sim.usage.${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endforeach()
# A raw capture written as a fixture is the fixture the tests have of it, by name and tokens.
add_test(NAME sim.usage.fixture
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-fixture.sh "${PROJECT_SOURCE_DIR}/examples/shaders/ps30-392 capture.bin"
            ${CMAKE_CURRENT_SOURCE_DIR}/data/ps30-392-3c8c2390334ee20a.tokens -- ${ZEB9_SIM})
zeb9_golden_test(sim.usage.byte-order-mark run/byte-order-mark.txt run --exe BatmanAC.exe ${sessions}/byte-order-mark.session)
zeb9_golden_test(sim.usage.help-numbers usage/inspect-help.txt inspect --help)
zeb9_golden_test(sim.usage.render-help usage/render-help.txt shader render --help)
zeb9_golden_test(sim.usage.did-you-mean inspect/csog.txt inspect csog.exe)
zeb9_golden_test(sim.usage.run-did-you-mean run/csog.txt run --exe csog.exe ${sessions}/byte-order-mark.session)
zeb9_golden_test(sim.usage.apps-json usage/apps.json apps --json)
zeb9_golden_test(sim.usage.inspect-json usage/inspect-csgo-model-0x4F6.json inspect csgo.exe --model-code 0x4F6 --json)
# Another build of the library, named by its path, gives what the one beside zeb9-sim gives.
zeb9_golden_test(sim.usage.library inspect/csgo.model-0x4F6.txt inspect csgo.exe --model-code 0x4F6 --library $<TARGET_FILE:zeb9>)

# The script language's manual: a section for every command of the parser, every example plays.
add_test(NAME sim.usage.script-manual
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-script-docs.sh ${PROJECT_SOURCE_DIR}/docs/session-scripts.md
            ${PROJECT_SOURCE_DIR}/sim/cli/session_verbs.cpp ${PROJECT_SOURCE_DIR}/examples -- ${ZEB9_SIM})

# A dump of the library's records in a shipped build's process, in inspect's words; the same
# records in other debuggers' layouts say the same.
set(dumps ${CMAKE_CURRENT_SOURCE_DIR}/data/field)
zeb9_golden_test(sim.decode decode/csgo-model-4F6.txt decode ${dumps}/csgo-model-4F6.dump)
zeb9_golden_test(sim.decode.layouts decode/csgo-model-4F6.txt decode ${dumps}/layouts.dump)
# Records cut short name the bytes they lack, exit 1.
add_test(NAME sim.decode.short
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-output.sh --status 1 ${ZEB9_GOLDEN}/decode/short.txt --
            ${ZEB9_SIM} decode ${dumps}/short.dump)
zeb9_usage_errors(sim.decode.rejects
    "unknown-record|unknown-record.dump:3:1: unknown record 'DeviceFuncs' (AdapterHook, DeviceShimHeader, DeviceShim)|decode,${dumps}/unknown-record.dump"
    "no-record|no-record.dump:2:1: data before a record's name (AdapterHook:, DeviceShimHeader:, DeviceShim:)|decode,${dumps}/no-record.dump"
    "bad-value|bad-value.dump:2:38: 'zz' is not a value: 2 hex digits a byte, 8 a 32-bit word, 16 a 64-bit word, each with or without 0x|decode,${dumps}/bad-value.dump"
    "twice|twice.dump:3:1: a second AdapterHook record|decode,${dumps}/twice.dump"
    "missing|cannot read /nonexistent.dump: No such file or directory|decode,/nonexistent.dump")
