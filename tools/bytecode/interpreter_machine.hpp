// The interpreter's machine for one run, shared by its sources: the registers
// (interpreter_registers.cpp), the arithmetic (interpreter_arithmetic.cpp), flow control
// (interpreter_flow.cpp) and texture sampling (interpreter_texture.cpp).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/interpreter.hpp"
#include "bytecode/names.hpp"

namespace zeb9::bytecode::interp::detail {

// Marks a jump_ entry with no partner. The largest size_t cannot be the index of an instruction.
inline constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Stops the run; caught in Run().
struct Fault {
    Error error;
};

inline Float4 Splat(float v) { return {v, v, v, v}; }

// The inner fmax must come first: it returns 0 for a NaN, whereas an inner fmin would turn the NaN
// into 1.
inline float Saturate(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }  // NaN -> 0

bool Compare(Comparison op, float a, float b);

// Holds the state of a single run and is meant for one use: labels_, the written masks and the
// stacks start empty and are not reset by Setup or Analyse. Both of those have to come before
// Loop, which reads the registers and jump targets they prepare. Any error leaves through Fail as
// a thrown Fault.
class Machine {
public:
    // Program, environment, options and result are kept by reference and must outlive the machine;
    // the version is copied.
    Machine(const Program& program, const Environment& env, const Options& options, Execution& out)
        : program_(program), version_(program.version), env_(env), options_(options), out_(out) {}

    void Execute();
    void Finish();

private:
    // declared and value are separate because they fail differently: reading without a dcl is
    // UndeclaredInput, while a declared input that the environment does not supply is
    // MissingInput.
    struct InputSlot {
        bool declared = false;
        Usage usage = Usage::Position;
        std::uint8_t index = 0;
        std::optional<Float4> value;
    };
    // Filled by the dcl of a vs_3_0 output; Write copies usage and index to the result at the
    // first write.
    struct OutputSlot {
        bool declared = false;
        Usage usage = Usage::Position;
        std::uint8_t index = 0;
    };
    // One running rep or loop. begin and end are instruction indices, remaining includes the
    // current pass, and callDepth is the size of calls_ when the loop started.
    struct LoopFrame {
        std::size_t begin = 0;  // rep / loop
        std::size_t end = 0;    // endrep / endloop
        std::int32_t remaining = 0;
        std::int32_t counter = 0;  // aL
        std::int32_t step = 0;
        bool isLoop = false;
        std::size_t callDepth = 0;
    };
    struct CallFrame {
        // Index of the instruction after the call.
        std::size_t returnTo = 0;
    };

    bool Pixel() const { return version_.kind == ShaderKind::Pixel; }
    // Looks at the major version alone, so it holds for vs_1_1 and ps_1_x alike.
    bool Sm1() const { return version_.major == 1; }
    bool Sm3() const { return version_.major == 3; }
    // ps_1_1 to ps_1_3, whose t# registers texture instructions write; ps_1_4 reads t# as
    // coordinates.
    bool TextureRegisters() const { return version_.Ps1x() && version_.minor < 4; }

    // Takes the position from pc_, so code that examines an instruction outside the normal run
    // sets pc_ first. Past the end of the program it reports offset 0.
    [[noreturn]] void Fail(ErrorKind kind, const std::string& what) const {
        const std::size_t at = pc_ < program_.instructions.size() ? program_.instructions[pc_].offset : 0;
        throw Fault{Error{kind, at, "token " + std::to_string(at) + ": " + what}};
    }

    std::string Name(RegisterType type, std::uint32_t number) const { return RegisterName(version_, type, number); }

    // Belongs before Setup, which relies on ModelOf(version_) yielding a known model.
    void CheckModel();

    // Registers: what the program defines and declares, reads and writes.
    void Setup();
    void Define(const Instruction& inst);
    void Declare(const Instruction& inst);
    std::int32_t RelativeIndex(const RelativeAddress& rel) const;
    std::int32_t LoopCounter() const;
    Float4 ReadRegister(RegisterType type, std::uint32_t number, const std::optional<RelativeAddress>& rel,
                        std::int32_t extra) const;
    Float4 ReadConst(RegisterType type, std::uint32_t number, const std::optional<RelativeAddress>& rel,
                     std::int32_t extra) const;
    Float4 ReadTemp(std::uint32_t number, const std::optional<RelativeAddress>& rel, std::int32_t extra) const;
    Float4 ReadInput(std::uint32_t number, const std::optional<RelativeAddress>& rel, std::int32_t extra) const;
    Float4 ReadTexture(std::uint32_t number) const;
    Float4 Coordinates(std::uint32_t stage) const;
    Float4 Swizzled(const Source& s, std::int32_t extra = 0) const;
    // extra is added to the register number; Matrix uses it to step through the rows.
    Float4 Read(const Source& s, std::int32_t extra = 0) const;
    float Scalar(const Source& s) const;
    Int4 ReadInt(const Source& s) const;
    bool Not(const Source& s) const;
    bool PredicateBit(const Source& s, std::size_t component) const;
    bool Condition(const Source& s) const;
    std::uint8_t WriteMask(const Instruction& inst, std::uint8_t computed) const;
    // computed names the components the operation really produced. Those outside it keep their old
    // contents even if the destination mask includes them.
    void Write(const Instruction& inst, Float4 value, std::uint8_t computed = 0xF);
    std::uint32_t OutputNumber(const Destination& d) const;
    bool OutputExists(RegisterType type, std::uint32_t number) const;
    // round selects rounding to nearest instead of floor.
    void WriteAddress(const Instruction& inst, Float4 value, bool round);

    // Arithmetic.
    void Arithmetic(const Instruction& inst);
    void Functions(const Instruction& inst);
    Float4 Map1(const Source& a, float (*f)(float)) const;
    Float4 Map2(const std::vector<Source>& s, float (*f)(float, float)) const;
    Float4 Map3(const std::vector<Source>& s, float (*f)(float, float, float)) const;
    Float4 Nrm(const Float4& s) const;
    void Matrix(const Instruction& inst, const MatrixShape& shape);
    void SetPredicate(const Instruction& inst);

    // Flow control.
    void Analyse();
    void AnalyseInstruction(std::size_t i, std::vector<std::size_t>& open);
    void Loop();
    bool Step(const Instruction& inst);
    bool Flow(const Instruction& inst, std::size_t& next);
    std::size_t Repeat(const Instruction& inst);
    std::size_t StartLoop(const Instruction& inst);
    std::size_t EndOfLoop();
    Comparison Comparing(const Instruction& inst) const;
    void PushLoop(const LoopFrame& frame);
    std::size_t Break();
    std::size_t Call(const Source& label);

    // Textures.
    void Texture(const Instruction& inst);
    void Sample(const Instruction& inst);
    SampleKind Variant(const Instruction& inst, SampleRequest& req) const;
    void Kill(const Instruction& inst);
    // ps_1_x texture addressing.
    Float4 SampleStage(std::uint32_t stage, const Float4& coords) const;
    void TextureAddress(const Instruction& inst);
    Float4 Projected(const Source& s) const;
    void WriteTexture(std::uint32_t number, const Float4& value);
    void Bem(const Instruction& inst);

    const Program& program_;
    const Version version_;
    const Environment& env_;
    const Options& options_;
    Execution& out_;

    // Index into the instruction list, not a token offset.
    std::size_t pc_ = 0;
    // Parallel to the instruction list, filled by Analyse.
    std::vector<std::size_t> jump_;
    // Label number to the index of its label instruction.
    std::map<std::uint32_t, std::size_t> labels_;

    // Sized by Setup; environment values go in first and def values replace them.
    std::vector<Float4> floats_;
    std::array<Int4, 16> ints_{};
    std::array<bool, 16> bools_{};
    std::vector<Float4> temps_;
    // Per register, the mask of components written so far. ReadTemp only asks whether it is
    // nonzero, so after a write to r0.x the other components of r0 read as the 0 they began with.
    std::vector<std::uint8_t> tempWritten_;
    Int4 addr_{};
    // One bit per component of a0; unlike temporaries, each component is checked on its own.
    std::uint8_t addrWritten_ = 0;
    std::array<bool, 4> pred_{};
    // One bit per component of p0, checked separately like those of a0.
    std::uint8_t predWritten_ = 0;
    std::vector<InputSlot> inputs_;
    bool posDeclared_ = false;
    bool faceDeclared_ = false;
    std::array<OutputSlot, 12> outputs_{};
    // The texture type from each sampler's dcl; empty where there was none.
    std::array<std::optional<TextureType>, 16> samplers_{};
    std::array<InputSlot, 8> coordinates_{};  // t# of ps_2_0 and ps_2_x, the texcoord inputs
    std::array<Float4, 8> textures_{};        // t# of ps_1_1 .. ps_1_3, as texture instructions write them
    // Bit n tells whether t# number n has been written and may be read.
    std::uint8_t texturesWritten_ = 0;
    std::array<float, 2> matrixRows_{};  // the texm3x2 and texm3x3 rows the pads computed
    int padsSoFar_ = 0;                  // of an open texm3x3 sequence
    std::optional<float> depth_;         // texdepth, texm3x2depth
    // Keyed by type and number, since different output types reuse the same numbers. An entry
    // appears with the first write to its register.
    std::map<std::pair<std::uint8_t, std::uint32_t>, OutputRegister> outputRegs_;

    // Innermost loop last, including loops of callers still waiting for a return.
    std::vector<LoopFrame> loops_;
    // Empty while the main program runs, which is how ret and the end of the code tell the two
    // apart.
    std::vector<CallFrame> calls_;
};

}  // namespace zeb9::bytecode::interp::detail
