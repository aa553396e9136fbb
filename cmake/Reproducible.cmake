# Two builds of one commit give the same bytes, wherever their folders lie: the paths of the
# sources and of the build, which the compiler writes into the debug information and
# __FILE__, are recorded as ".", so that a debugger started in the sources' folder finds
# them. (The DLL's link leaves its time stamp out: src/CMakeLists.txt.)
if(NOT MSVC)
    # The build folder may lie inside the sources; its mapping, the longer, comes last so
    # that GCC, which tries the last first, takes it (Clang tries the longest first). The
    # compiler's working folder, which the debug information names the sources relative to,
    # is the build folder with Ninja but the target's own folder in it with Makefiles: mapped
    # to "." too, so that a debugger never sees "./src/./src/...".
    add_compile_options(
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
        -ffile-prefix-map=${PROJECT_BINARY_DIR}=.
        -ffile-prefix-map=$<TARGET_PROPERTY:BINARY_DIR>=.)
endif()
