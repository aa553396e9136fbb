# zeb9-sim shader: facts, assembly, validation, runs and comparisons of captured shaders, in
# the raw and the text form, and their pictures. Included where zeb9-sim is built.
# They run in this folder and name their files relative to it, as the outputs show them.
set(shader_files data/shader-files)
set(data data)

# What every fixture is: the application tables that recognise it, or its near misses.
file(GLOB token_fixtures RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*.tokens)
list(SORT token_fixtures)
add_test(NAME sim.shader.info
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-output.sh ${ZEB9_GOLDEN}/shader/info.txt -- ${ZEB9_SIM} shader info ${token_fixtures})
# ... and the same of each written out as raw bytecode.
add_test(NAME sim.shader.info.raw-and-text
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-shader-forms.sh data -- ${ZEB9_SIM})
zeb9_golden_test(sim.shader.info.table-row shader/table-row.txt
    shader info --table-row ${data}/vs20-2404-abd4d9e573aadff3.tokens)
set(shader_tests sim.shader.info sim.shader.info.raw-and-text sim.shader.info.table-row)

# Answers with their exit codes, as NAME|STATUS|ARG,ARG...
set(shader_answers
    "disasm|0|shader,disasm,${data}/vs11-844-6bc980b17810306f.tokens"
    "disasm-program|0|shader,disasm,GridVertexProgram0"
    "validate|0|shader,validate,${data}/ps30-392-3c8c2390334ee20a.tokens"
    "validate-trailing|1|shader,validate,${data}/ps30-392-3c8c2390334ee20a-plus4.tokens"
    "validate-unknown-opcode|1|shader,validate,${shader_files}/unknown-opcode.bin"
    "byte-order-mark|0|shader,disasm,${shader_files}/byte-order-mark.tokens"
    "assemble|0|shader,assemble,${shader_files}/two-phases.asm,-o,-"
    "assemble-mistakes|1|shader,assemble,${shader_files}/mistakes.asm,-o,-"
    "run|0|shader,run,TwoLightVs30Program,--input,${shader_files}/two-light.json"
    "compare-same|0|shader,compare,LightLoopProgram,LightLoopProgram,--runs,64"
    "compare-models|0|shader,compare,TwoLightVs20Program,TwoLightVs30Program,--runs,64"
    "compare-companions|1|shader,compare,LightLoopCompanion0,LightLoopCompanion1,--runs,64")
foreach(case IN LISTS shader_answers)
    string(REPLACE "|" ";" parts "${case}")
    list(POP_FRONT parts name status)
    string(REPLACE "," ";" parts "${parts}")
    add_test(NAME sim.shader.${name}
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-output.sh --status ${status} ${ZEB9_GOLDEN}/shader/${name}.txt --
                ${ZEB9_SIM} ${parts})
    list(APPEND shader_tests sim.shader.${name})
endforeach()

# Files that are not shaders: one line naming the file, its offset and the reason, exit 2.
set(shader_rejects
    "neither-form|byte offset 3 is not a text character)|shader,info,${shader_files}/not-a-shader.bin"
    "empty|empty.bin: the file is empty|shader,disasm,${shader_files}/empty.bin"
    "stray-word|stray-word.tokens:3: 'zz' is not a 0x-prefixed 32-bit token|shader,validate,${shader_files}/stray-word.tokens"
    "missing|cannot read /nonexistent.bin: No such file or directory|shader,info,/nonexistent.bin"
    "folder|shader-files is a folder, not a file|shader,run,${shader_files}"
    "assemble-missing|cannot read nothing.asm: No such file or directory|shader,assemble,nothing.asm,-o,-"
    "bad-input|bad-key.json: unknown key 'colours' (inputs, constants, samplers, position, face)|shader,run,GridVertexProgram0,--input,${shader_files}/bad-key.json"
    "kinds|LightLoopProgram is a ps_3_0 program and GridVertexProgram0 a vs_1_1 program|shader,compare,LightLoopProgram,GridVertexProgram0")
zeb9_usage_errors(sim.shader.rejects ${shader_rejects})
foreach(case IN LISTS shader_rejects)
    string(REGEX REPLACE "\\|.*" "" name "${case}")
    list(APPEND shader_tests sim.shader.rejects.${name})
endforeach()

set_tests_properties(${shader_tests} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
# What sim.shader.info reads in one run, each file run once more in each form.
set_tests_properties(sim.shader.info.raw-and-text PROPERTIES LABELS repeats)

# The gallery, drawn again and compared with the pictures in docs/shaders, by either build.
add_test(NAME sim.shader.gallery COMMAND ${PROJECT_SOURCE_DIR}/scripts/gallery.sh --check ${ZEB9_SIM})
# Seventeen drawings of twelve pictures; one of them is drawn alone for memcheck.
set_tests_properties(sim.shader.gallery PROPERTIES LABELS repeats)
add_test(NAME sim.shader.render
    COMMAND ${ZEB9_SIM} shader render GridVertexProgram2 --check ${PROJECT_SOURCE_DIR}/docs/shaders/GridVertexProgram2.png)
add_test(NAME sim.shader.rejects.unknown-scene
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/expect-usage-error.sh --ending "no scene named 'teapot'; the scenes: light-loop-sphere, unrolled-light-sphere, two-light-sphere, grid, volume-quad"
            ${ZEB9_SIM} shader render LightLoopProgram --scene teapot -o /dev/null)

# The Windows build under Wine prints what the Linux build prints for every corpus shader.
# ZEB9_LINUX_SIM is the Linux zeb9-sim of the same checkout, the linux preset's by default;
# the test is skipped until it is built.
if(WIN32)
    set(ZEB9_LINUX_SIM ${PROJECT_SOURCE_DIR}/build/linux/bin/zeb9-sim CACHE FILEPATH
        "the Linux zeb9-sim that sim.shader.same-as-linux compares the Windows build with")
    add_test(NAME sim.shader.same-as-linux
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-same-output.sh ${CMAKE_CURRENT_SOURCE_DIR}/data/shaders-corpus
                ${ZEB9_LINUX_SIM} -- ${ZEB9_SIM})
    # Some 4,600 Wine processes, which the script runs ZEB9_JOBS at a time on its own.
    set_tests_properties(sim.shader.same-as-linux PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 600)
endif()
