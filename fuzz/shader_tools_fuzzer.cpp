// Arbitrary token streams through every shader tool. Besides crashes and reads
// past the stream (the tokens live in a buffer of exactly their size), it stops
// on answers that contradict each other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bytecode/decoder.hpp"
#include "bytecode/disassembler.hpp"
#include "bytecode/validator.hpp"

// The interpreter joins in as soon as its header exists.
#if __has_include("bytecode/interpreter.hpp")
#include "bytecode/interpreter.hpp"
// Gates both Interpret and its call below, so a tree without the interpreter header still builds
// and the decoder, disassembler and validator are still fuzzed.
#define ZEB9_FUZZ_INTERPRETER 1
#endif

namespace {

using namespace zeb9::bytecode;

// Aborting makes a contradiction a crash to libFuzzer, which then keeps the input that led to it.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "shader tools disagree: %s\n", what);
    std::abort();
}

// Checks the decoder's offsets against each other. Instructions at offset 1 with 3 tokens and
// offset 4 with 1 token leave next at 5, so an end token at 5 and no trailing tokens need a stream
// of exactly 6.
void CheckProgram(const Program& program, std::size_t size) {
    // The lowest offset the coming instruction may have. It starts at 1, so no instruction may
    // claim token 0; a gap between instructions passes, an overlap does not.
    std::size_t next = 1;
    for (const Instruction& inst : program.instructions) {
        if (inst.offset < next || inst.tokenCount == 0) Fail("instructions overlap");
        next = inst.offset + inst.tokenCount;
    }
    if (next > program.endOffset || program.endOffset >= size) Fail("instructions run past the end token");
    if (program.endOffset + 1 + program.trailingTokens != size) Fail("trailing token count");
}

#ifdef ZEB9_FUZZ_INTERPRETER
void Interpret(const Program& program) {
    // Built once, on the first call, and constant from then on, so what one input does cannot
    // change the registers that the next one sees.
    static const interp::Environment env = [] {
        interp::Environment e;
        for (std::uint32_t r = 0; r < 16; ++r) {
            const float f = static_cast<float>(r);
            e.Input(r, {f, -f, 0.5f, 1.0f});
            e.Int(r, {3, 0, 1, 0});
            e.Bool(r, (r & 1) != 0);
        }
        for (std::uint32_t c = 0; c < 16; ++c) e.Const(c, {0.25f * static_cast<float>(c), 1.0f, -2.0f, 0.0f});
        // The coordinates come back as the sampled value, so sampling instructions run without a
        // texture.
        e.sampler = [](const interp::SampleRequest& request) { return request.coords; };
        return e;
    }();
    interp::Options options;
    // Arbitrary tokens can encode long loops; the limit keeps them from looking like a hang. The
    // result is dropped, as there is no second answer to compare it with.
    options.instructionLimit = 20000;
    (void)interp::Run(program, env, options);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Leftover bytes are dropped: an input of 10 bytes gives 2 tokens.
    std::vector<std::uint32_t> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * sizeof(std::uint32_t));
    const std::span<const std::uint32_t> stream(tokens);

    const Result<Program> program = Decode(stream);
    const Result<std::string> text = Disassemble(stream);
    // Both must accept or both reject, since the branches below read the error or the value of
    // both after testing only one.
    if (program.ok() != text.ok()) Fail("decoder and disassembler");
    if (!program.ok()) {
        // An offset equal to the size is allowed: it points just behind the last token, where a
        // cut-off stream lacks one.
        if (program.error().offset > stream.size()) Fail("error offset past the stream");
        if (program.error().offset != text.error().offset) Fail("error offsets");
    } else {
        CheckProgram(program.value(), stream.size());
        std::size_t lines = 0;
        for (const char c : text.value()) lines += c == '\n' ? 1u : 0u;
        // The text has one line more than there are instructions: two instructions make three
        // newlines.
        if (lines != program->instructions.size() + 1) Fail("one line per instruction");
    }

    // The validator also gets streams that the decoder rejected, so it must cope with any tokens.
    ValidatorOptions options;
    options.reservedConstants = {0, 1, 2, 3};
    for (const Finding& finding : Validate(stream, options)) {
        if (finding.offset > stream.size()) Fail("finding past the stream");
        if (finding.message.empty()) Fail("finding without a message");
    }

#ifdef ZEB9_FUZZ_INTERPRETER
    // ZEB9_FUZZ_SKIP_INTERPRETER=1 keeps a known interpreter fault from hiding the other tools'.
    static const bool skipInterpreter = std::getenv("ZEB9_FUZZ_SKIP_INTERPRETER") != nullptr;
    if (program.ok() && !skipInterpreter) Interpret(program.value());
#endif
    return 0;
}
