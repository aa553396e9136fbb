/*
 * Declares the shader subcommand with its options and turns the parsed result into one call of a
 * command function. The options write into a shared argument block while the command line is
 * parsed, and the returned function reads that block afterwards, so it has to be called after
 * parsing. Ranges of numbers are checked here during parsing, while file names, scene names and
 * light counts go on as plain text. The exit code is whatever the chosen command returns.
 */
#include "cli/shader/shader_cli.hpp"

#include <limits>
#include <memory>

#include "cli/shader/shader_commands.hpp"
#include "cli/usage_error.hpp"

namespace zeb9::sim {

namespace {

// One block serves all the subcommands, and several of them bind the same member. That works
// because exactly one subcommand is accepted per command line. Members that no option sets keep
// their initial values, which is how the defaults in CompareOptions and RenderOptions reach the
// commands.
struct ShaderArguments {
    std::vector<std::string> files;
    std::string file;
    std::string second;
    std::string input;
    bool tableRow = false;
    CompareOptions compare;
    RenderOptions render;
    std::string fixtureFolder;
    std::string assembled;
};

}  // namespace

ShaderCommandLine AddShaderCommand(CLI::App& app) {
    // The options keep references into this block after the function has returned, so it lives on
    // the heap. The returned function holds the remaining owner, so the caller must keep that
    // function until parsing is done.
    const auto arguments = std::make_shared<ShaderArguments>();
    ShaderArguments& a = *arguments;
    CLI::App* shader = app.add_subcommand(
        "shader",
        "captured shaders (raw bytecode or .tokens text) and the library's programs: facts, assembly, "
        "validation, interpretation, comparison and pictures");
    // Exactly one: shader alone, or with two subcommands, is a parse error.
    shader->require_subcommand(1);
    const char* kFileHelp = "a raw bytecode file or a .tokens text file";
    const char* kProgramHelp = "a raw bytecode file, a .tokens text file or a library program's name";

    CLI::App* info = shader->add_subcommand(
        "info",
        "model, size, instruction slots, CRC-32C, fingerprint, validity and the application tables that "
        "recognise it");
    // The only subcommand bound to the list: required here means at least one file, and further
    // ones are collected in order.
    info->add_option("FILE", a.files, kProgramHelp)->required();
    info->add_flag("--table-row", a.tableRow, "print the table rows that would recognise it");

    CLI::App* disasm = shader->add_subcommand("disasm", "print it as assembly");
    disasm->add_option("FILE", a.file, kProgramHelp)->required();

    CLI::App* assemble = shader->add_subcommand("assemble", "assembly text, as disasm prints it, back to tokens");
    assemble->add_option("FILE", a.file, "a text file of assembly, the model's line first")->required();
    // Required, so there is no default destination; printing to the terminal has to be asked for
    // with -.
    assemble
        ->add_option("-o,--output", a.assembled,
                     "the file to write: token text when it ends in .tokens or is -, raw bytecode otherwise")
        ->required()
        ->type_name("OUT");

    CLI::App* validate = shader->add_subcommand("validate", "check it against its model's rules; exit 1 when invalid");
    validate->add_option("FILE", a.file, kFileHelp)->required();

    CLI::App* run = shader->add_subcommand("run", "run it once in the interpreter and print its outputs");
    run->add_option("FILE", a.file, kProgramHelp)->required();
    run->add_option("--input", a.input, "a JSON file of inputs, constants and samplers (docs/shader-tools.md)");

    CLI::App* compare = shader->add_subcommand(
        "compare",
        "run both on the same seeded random inputs and constants and print the largest differences of "
        "each output; exit 1 beyond the tolerance");
    compare->add_option("A", a.file, kProgramHelp)->required();
    compare->add_option("B", a.second, kProgramHelp)->required();
    // Zero runs are refused because a comparison of nothing would find no difference.
    compare->add_option("--runs", a.compare.runs, "how many sets of inputs, 1 to 1000000 (default 256)")
        ->type_name("NUMBER")
        ->check(WholeNumberFrom(1, 1000000));
    // The bound is the full range of the 64-bit seed, so zero is accepted too.
    compare->add_option("--seed", a.compare.seed, "the first seed (default 1)")
        ->type_name("NUMBER")
        ->check(WholeNumberFrom(0, std::numeric_limits<std::uint64_t>::max()));
    compare
        ->add_option("--tolerance", a.compare.tolerance,
                     "largest difference allowed, absolute or relative (default 1e-5)")
        ->type_name("NUMBER")
        ->check(NonNegativeNumber());

    CLI::App* render = shader->add_subcommand("render", "draw what it computes over a named scene into a PNG file");
    render->add_option("PROGRAM", a.file, kProgramHelp)->required();
    // Neither this nor --check is required or excluded by the other at this level, so ShaderRender
    // receives both strings as given, empty when absent.
    render->add_option("-o,--output", a.render.output, "the PNG file to write");
    render->add_option("--check", a.render.reference, "compare with this PNG file instead; exit 1 when they differ");
    // Shares its name with the tolerance of compare but not its unit: this one is a whole number
    // of 8-bit channel steps, so 2 allows 100 against 102 but not against 103.
    render
        ->add_option("--tolerance", a.render.tolerance,
                     "with --check: the largest channel difference allowed "
                     "(default 2 of 255)")
        ->type_name("NUMBER")
        ->check(WholeNumberFrom(0, 255));
    // No check is attached, so an unknown scene name passes the parser and reaches ShaderRender.
    render->add_option("--scene", a.render.scene,
                       "light-loop-sphere, unrolled-light-sphere, two-light-sphere, grid or "
                       "volume-quad (default: a library program's own)");
    render->add_option("--lights", a.render.lights, "directional, point and spot lights, as 2,1,1");
    render->add_option("--size", a.render.size, "width and height in pixels, 8 to 2048 (default 128)")
        ->type_name("NUMBER")
        ->check(WholeNumberFrom(8, 2048));

    CLI::App* fixture = shader->add_subcommand(
        "fixture", "write a capture as the token file the tests find it by, MODEL-SIZE-FINGERPRINT.tokens");
    fixture->add_option("CAPTURE", a.file, kFileHelp)->required();
    fixture
        ->add_option("-o,--output", a.fixtureFolder,
                     "the folder to write it into, such as tests/data (default: the current one)")
        ->type_name("FOLDER");

    // The copy capture takes the shared pointer, which keeps the arguments alive, and the
    // subcommand pointers, which the app owns. The function must therefore not be called once the
    // app is gone.
    return {shader, [=]() {
                const ShaderArguments& given = *arguments;
                if (info->parsed()) return ShaderInfo(given.files, given.tableRow);
                if (disasm->parsed()) return ShaderDisassemble(given.file);
                if (assemble->parsed()) return ShaderAssemble(given.file, given.assembled);
                if (validate->parsed()) return ShaderValidate(given.file);
                if (run->parsed()) return ShaderRun(given.file, given.input);
                if (compare->parsed()) return ShaderCompare(given.file, given.second, given.compare);
                if (render->parsed()) return ShaderRender(given.file, given.render);
                if (fixture->parsed()) return ShaderFixture(given.file, given.fixtureFolder);
                // Reached only when no subcommand has been parsed, as when the function is called
                // before parsing; the value is the one used for input that cannot be used.
                return 2;
            }};
}

}  // namespace zeb9::sim
