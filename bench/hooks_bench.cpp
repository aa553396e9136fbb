// What the library's device hooks add to a call: each case calls one device entry
// through the host's own table (the direct host call) and through the runtime's table
// as the library left it (the hooked call), on the benchmark host, with the real
// libzeb9.so loaded beside this program as a host loads it. The frame cases play a
// whole frame of 10,000 draws with its state changes both ways.
//
// The library hooks only known processes, so each application's cases run in a copy
// of this program named for it; under any other name it runs a copy under every name.
// Before measuring, every case runs on a host that counts what reaches it, and the
// program stops if a case does not take the path it names.
//
// With --callgrind[=CALLS] it measures every case under callgrind instead (see
// callgrind-hooks.sh): one dump per case and side, named "index;calls;side;shim;hook;case".
// --cases=TEXT|TEXT... keeps the cases whose "hook, case" holds one of the texts.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench_host.hpp"
#include "token_file.hpp"
#include "zeb9_library.hpp"

namespace {

using namespace zeb9;
using ddi::D3DDDI_DEVICEFUNCS;
using ddi::FLOAT;
using ddi::HANDLE;
using ddi::HRESULT;
using ddi::INT;
using ddi::UINT;

// ---- the shaders ----

struct Shader {
    // The creation calls pass these words as a bare pointer, with the length given apart in the
    // record's size field. The two must agree: size is in bytes, so 392 goes with 98 words here.
    std::vector<std::uint32_t> tokens;
    UINT size = 0;
};

// A fixture of tests/data, with the recognised sizes and fingerprints.
Shader Fixture(const char* name) {
    // A failure to read ends in an exception, not in an empty shader. Shaders is built inside
    // main's try block, so one fixture that cannot be read stops the program with status 1 before
    // any case runs.
    Shader shader;
    std::string error;
    const std::string path = std::string(ZEB9_BENCH_DATA_DIR) + "/" + name;
    if (!sim::ReadTokenFile(path, shader.tokens, shader.size, error)) throw std::runtime_error(error);
    return shader;
}

// A shader no shim knows, shaped like one of the model: the version token, random words, the end.
Shader Unknown(std::uint32_t version, UINT bytes, std::uint32_t seed) {
    // The word count is bytes / 4, so bytes must be a multiple of four and at least 8 to hold both
    // the version and the end token. The smallest size used, 20, gives five words: the version,
    // three random words and the end.
    Shader shader;
    shader.tokens.resize(bytes / 4);
    // std::mt19937 gives the same sequence for a seed on every standard library, so a given
    // version, size and seed make the same shader in each run and in each copy of the program.
    std::mt19937 rng(seed);
    for (std::uint32_t& token : shader.tokens) token = static_cast<std::uint32_t>(rng());
    // Written after the random fill, which covers the whole vector, so that these two assignments
    // overwrite its first and last words.
    shader.tokens.front() = version;
    shader.tokens.back() = 0x0000FFFFu;
    shader.size = bytes;
    return shader;
}

// The default member initialisers do the work: constructing a Shaders reads every fixture and
// generates the others, in order of declaration. main makes one, once, and the cases reach it
// through S(), so no file reading or generation falls inside a measured call.
struct Shaders {
    Shader ps4472 = Fixture("ps30-4472-a5b027762722e487.tokens");
    Shader ps4472Near = Fixture("ps30-4472-a5b027762722e487-nearmiss-word.tokens");
    Shader ps4056 = Fixture("ps30-4056-f8ff326d136925ef.tokens");
    Shader ps392 = Fixture("ps30-392-3c8c2390334ee20a.tokens");
    Shader ps392Near = Fixture("ps30-392-3c8c2390334ee20a-nearmiss-word.tokens");
    Shader ps64Known = Fixture("crc-ps30-64-00167a57.tokens");
    Shader ps368ModeZero = Fixture("crc-ps30-368-92bc2f81.tokens");
    Shader ps392Unknown = Unknown(0xFFFF0300u, 392, 0x5EED);
    Shader psOther = Unknown(0xFFFF0300u, 1024, 1);
    Shader vs2404 = Fixture("vs20-2404-abd4d9e573aadff3.tokens");
    Shader vs2404Near = Fixture("vs20-2404-abd4d9e573aadff3-nearmiss-word.tokens");
    Shader vs2504 = Fixture("vs30-2504-af80253753a67cdd.tokens");
    Shader vs844 = Fixture("vs11-844-6bc980b17810306f.tokens");
    Shader vs844Near = Fixture("vs11-844-6bc980b17810306f-nearmiss-word.tokens");
    Shader vs804 = Fixture("vs11-804-7a4526344af43cb0.tokens");
    Shader vs892 = Fixture("vs11-892-1799feeb0925edec.tokens");
    Shader vs852 = Fixture("vs11-852-cd13072f95102e83.tokens");
    Shader vsOther = Unknown(0xFFFE0300u, 1024, 2);
    // Creations from 20 B to 1 MiB, of shaders no shim recognises.
    std::vector<Shader> psBySize = BySize(0xFFFF0300u);
    // The same sizes and seeds as the pixel shaders, so entry by entry the two lists differ only
    // in their version token.
    std::vector<Shader> vsBySize = BySize(0xFFFE0300u);

    // Static because it is called from the default member initialisers, while the object is still
    // being built. Its definition follows kCreationSizes, which it loops over.
    static std::vector<Shader> BySize(std::uint32_t version);
};

// The position in this list is the K of CreatePsOfSize and CreateVsOfSize and the k of
// DivisorForSize, and the labels in kCases spell the sizes out by hand. Index 3 is 1024 B in all
// of them, so an inserted or reordered size means changing the case rows as well.
constexpr UINT kCreationSizes[] = {20, 64, 392, 1024, 4096, 16384, 65536, 262144, 1048576};

std::vector<Shader> Shaders::BySize(std::uint32_t version) {
    std::vector<Shader> shaders;
    // The size serves as the seed too, so the shaders of different sizes do not begin with the
    // same random words.
    for (const UINT bytes : kCreationSizes) shaders.push_back(Unknown(version, bytes, bytes));
    return shaders;
}

// Set by main before the first case is checked and null until then, so S() must not be called
// earlier. It is a global because the calls in kCases are plain function pointers, whose lambdas
// cannot capture anything.
const Shaders* g_shaders = nullptr;
const Shaders& S() { return *g_shaders; }

// ---- the device and the calls ----

// What a case's preparation made, for its calls.
struct Handles {
    // Each preparation fills the slots its own case uses, by fixed index, and the meaning of a
    // slot differs from one application to the next. The frames use the first kFrameShaders slots
    // of both arrays, so neither may become shorter than that.
    HANDLE ps[32];
    HANDLE vs[48];
    // A frame's binds, in order.
    HANDLE framePs[1000];
    // One entry for each group of binds in a frame: 10,000 draws / 10 = 1,000. The static_assert
    // beside kBindEvery holds this array to that number. framePs is filled with the same index, so
    // the two sizes have to change together.
    HANDLE frameVs[1000];
};

// What a call needs, passed by reference to every case. It owns nothing: the table lies in the
// BenchAdapter and the handles in the CaseDevice that made it, so it must not outlive that
// CaseDevice. Only the choice of table separates a direct call from a hooked one.
struct Device {
    const D3DDDI_DEVICEFUNCS& f;
    HANDLE h;
    Handles& made;
};

// Every shader handle the application was given back, to tell a substitute from its own.
std::vector<HANDLE> g_appHandles;

// For preparations only. The handle is the one the table left in the record, which is what an
// application would see. Noting it in g_appHandles lets CheckCase tell it later from a handle the
// shim created for itself.
HANDLE CreatePs(const Device& d, const Shader& shader) {
    ddi::D3DDDIARG_CREATEPIXELSHADER record{shader.size, nullptr};
    d.f.pfnCreatePixelShader(d.h, &record, shader.tokens.data());
    g_appHandles.push_back(record.ShaderHandle);
    return record.ShaderHandle;
}

HANDLE CreateVs(const Device& d, const Shader& shader) {
    ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC record{shader.size, nullptr};
    d.f.pfnCreateVertexShaderFunc(d.h, &record, shader.tokens.data());
    g_appHandles.push_back(record.ShaderHandle);
    return record.ShaderHandle;
}

// The creations measured: the handle is not kept.
HRESULT CreatePsCall(const Device& d, const Shader& shader) {
    // The handle is not noted in g_appHandles, as growing that vector would be timed along with
    // the call. The shaders made this way stay live until the device is destroyed.
    ddi::D3DDDIARG_CREATEPIXELSHADER record{shader.size, nullptr};
    return d.f.pfnCreatePixelShader(d.h, &record, shader.tokens.data());
}

HRESULT CreateVsCall(const Device& d, const Shader& shader) {
    ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC record{shader.size, nullptr};
    return d.f.pfnCreateVertexShaderFunc(d.h, &record, shader.tokens.data());
}

HRESULT CreateThenDeletePs(const Device& d, const Shader& shader) {
    ddi::D3DDDIARG_CREATEPIXELSHADER record{shader.size, nullptr};
    const HRESULT created = d.f.pfnCreatePixelShader(d.h, &record, shader.tokens.data());
    const HRESULT deleted = d.f.pfnDeletePixelShader(d.h, record.ShaderHandle);
    // Both calls are made whatever the first returns, so the pair always costs the same two calls.
    // A negative HRESULT is a failure, and a failed creation is reported ahead of the deletion's
    // result.
    return created < 0 ? created : deleted;
}

HRESULT CreateThenDeleteVs(const Device& d, const Shader& shader) {
    ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC record{shader.size, nullptr};
    const HRESULT created = d.f.pfnCreateVertexShaderFunc(d.h, &record, shader.tokens.data());
    const HRESULT deleted = d.f.pfnDeleteVertexShaderFunc(d.h, record.ShaderHandle);
    return created < 0 ? created : deleted;
}

// Constant values: four per register, x first.
// i1 and i2: both lights loops, then the spot lights alone (companion 1).
const INT kLightCounts[2][8] = {{2, 0, 0, 0, 3, 0, 0, 0}, {0, 0, 0, 0, 3, 0, 0, 0}};
// Row n has x = n, so kI0[3] is the write that makes i0.x 3. The other three components are the
// same in every row, which leaves x as the only thing that changes between two writes.
const INT kI0[5][4] = {{0, 0, 1, 0}, {1, 0, 1, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}, {4, 0, 1, 0}};
// Row 0 has c0.x zero and row 1 has it one, with y, z and w alike. The fifa cases alternate the
// rows so that the tracked component changes with every write.
const FLOAT kC0[2][4] = {{0.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
// Registers 0 to 11: c10.zw zero in the first, not in the second.
FLOAT g_grid[2][48];
// Four registers holding an identity matrix. It serves wherever the values of a constant write do
// not matter, and FillArguments also builds the grid constants from three copies of it.
const FLOAT kFour[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// reg and count are in registers, not in values, so values must point to 4 * count integers.
// PsConstI(d, 1, 2, kLightCounts[0]) writes i1 and i2 from eight of them, which makes i1.x 2 and
// i2.x 3.
HRESULT PsConstI(const Device& d, UINT reg, UINT count, const INT* values) {
    const ddi::D3DDDIARG_SETPIXELSHADERCONSTI data{reg, count};
    return d.f.pfnSetPixelShaderConstI(d.h, &data, values);
}

HRESULT VsConstI(const Device& d, UINT reg, UINT count, const INT* values) {
    const ddi::D3DDDIARG_SETVERTEXSHADERCONSTI data{reg, count};
    return d.f.pfnSetVertexShaderConstI(d.h, &data, values);
}

HRESULT PsConst(const Device& d, UINT reg, UINT count, const FLOAT* values) {
    const ddi::D3DDDIARG_SETPIXELSHADERCONST data{reg, count};
    return d.f.pfnSetPixelShaderConst(d.h, &data, values);
}

// Four floats are read per register here too: a write of c0 to c11 takes the 48 floats of one
// g_grid row, and c10 starts at float 40.
HRESULT VsConst(const Device& d, UINT reg, UINT count, const FLOAT* values) {
    const ddi::D3DDDIARG_SETVERTEXSHADERCONST data{reg, count};
    return d.f.pfnSetVertexShaderConst(d.h, &data, values);
}

// Zero-initialised statics: the blit shim compares whole records, padding included.
ddi::D3DDDIARG_DRAWPRIMITIVE g_draw;
ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE g_drawIndexed;
ddi::D3DDDIARG_DRAWPRIMITIVE2 g_draw2;
ddi::D3DDDIARG_DRAWINDEXEDPRIMITIVE2 g_drawIndexed2;
// FillArguments leaves this record and g_triPatch at zero and fills only their two info records.
ddi::D3DDDIARG_DRAWRECTPATCH g_rectPatch;
ddi::D3DDDIRECTPATCH_INFO g_rectPatchInfo;
ddi::D3DDDIARG_DRAWTRIPATCH g_triPatch;
ddi::D3DDDITRIPATCH_INFO g_triPatchInfo;
ddi::D3DDDIARG_CLEAR g_clear;
ddi::D3DDDIARG_COLORFILL g_colorFill;
ddi::D3DDDIARG_PRESENT g_present;
ddi::D3DDDIARG_PRESENT1 g_present1;
ddi::D3DDDIARG_PRESENTSURFACE g_presentSurface;
ddi::D3DDDIARG_BLT g_blits[2];
ddi::D3DDDI_SURFACEINFO g_surfaces[3];
// Only its address is used, as a resource handle that is not null. This program never reads or
// writes the byte.
unsigned char g_resourceTarget;

HRESULT DrawPrimitive(const Device& d) { return d.f.pfnDrawPrimitive(d.h, &g_draw, nullptr); }
HRESULT DrawIndexed(const Device& d) { return d.f.pfnDrawIndexedPrimitive(d.h, &g_drawIndexed); }
// DrawIndexed with the signature of Call, so that the live-shader rows of kCases can name it
// without a lambda each. The call index has no effect on the draw.
HRESULT DrawIndexedCall(const Device& d, std::size_t) { return DrawIndexed(d); }

// Has to run before the first case is checked, since the calls pass these records by address.
// Nothing in this program writes to them afterwards, so every case and both sides of a comparison
// see the same arguments.
void FillArguments() {
    g_draw = {ddi::D3DPT_TRIANGLELIST, 0, 100};
    g_drawIndexed = {ddi::D3DPT_TRIANGLELIST, 0, 0, 300, 0, 100};
    g_draw2 = {ddi::D3DPT_TRIANGLELIST, 0, 100};
    g_drawIndexed2 = {ddi::D3DPT_TRIANGLELIST, 0, 0, 300, 0, 100};
    g_rectPatchInfo = {0, 0, 4, 4, 16, 0, 3};
    g_triPatchInfo = {0, 10, 0, 3};
    g_clear = {0x3, 0xFF000000u, 1.0f, 0};
    g_colorFill.hResource = &g_resourceTarget;
    g_colorFill.DstRect = {0, 0, 64, 64};
    g_present.hSrcResource = &g_resourceTarget;
    g_presentSurface.hResource = &g_resourceTarget;
    g_present1.phSrcResources = &g_presentSurface;
    g_present1.SrcResources = 1;
    for (std::size_t k = 0; k < 2; ++k) {
        // Filled field by field and not assigned as a whole record. Assigning a temporary could
        // bring in padding bytes of any value, whereas this way whatever is not named keeps the
        // zeros of static storage and two equal blits compare equal byte for byte.
        ddi::D3DDDIARG_BLT& blit = g_blits[k];
        blit.hSrcResource = &g_blits[0];
        blit.SrcRect = {0, 0, 256, 256};
        blit.hDstResource = &g_blits[1];
        // The two differ in where they land, as sprites drawn one after another do.
        const auto shift = static_cast<ddi::LONG>(64 * k);
        // With k = 0 the blit lands on (0, 0, 256, 256) and with k = 1 on (64, 0, 320, 256).
        // Source, source rectangle and destination are the same in both, so this rectangle alone
        // makes the second blit a new one to the shim.
        blit.DstRect = {shift, 0, shift + 256, 256};
    }
    // Halved at each step: 256, 128 and 64 square. NewResource takes its surfaces from the front
    // of this array, so a case may ask for at most three.
    for (UINT k = 0; k < 3; ++k) g_surfaces[k] = {256u >> k, 256u >> k, 1, nullptr, 0, 0};
    for (std::size_t k = 0; k < 2; ++k) {
        std::copy(std::begin(kFour), std::end(kFour), g_grid[k]);
        std::copy(std::begin(kFour), std::end(kFour), g_grid[k] + 16);
        std::copy(std::begin(kFour), std::end(kFour), g_grid[k] + 32);
        // Float 42 is c10.z, since register 10 starts at float 40. The identity copied in before
        // has a 1 there, which this turns into 0 in the first grid and leaves at 1 in the second.
        // The next line does the same for c10.w, zero in both.
        g_grid[k][4 * 10 + 2] = static_cast<FLOAT>(k);
        g_grid[k][4 * 10 + 3] = 0.0f;
    }
}

// A new texture as the application creates one: Format, flags and surfaces are what the shim reads.
template <typename Record>
Record NewResource(ddi::D3DDDIFORMAT format, UINT flags, UINT surfaces) {
    // Value-initialised, so the fields not set below are zero. One template serves both the
    // CREATERESOURCE and the CREATERESOURCE2 record, as the fields named here exist in each.
    Record record{};
    record.Format = format;
    record.Pool = ddi::D3DDDIPOOL_VIDEOMEMORY;
    record.pSurfList = g_surfaces;
    record.SurfCount = surfaces;
    record.MipLevels = surfaces;
    record.hResource = &g_resourceTarget;
    record.Flags.Value = flags;
    return record;
}

constexpr UINT kRenderTargetTexture = 0x00010081;  // RenderTarget, NotLockable, Texture
constexpr UINT kTexture = 0x00010000;
constexpr auto kR5G6B5 = ddi::D3DDDIFMT_R5G6B5;
constexpr auto kA8R8G8B8 = ddi::D3DDDIFMT_A8R8G8B8;
constexpr auto kDxt5 = static_cast<ddi::D3DDDIFORMAT>(ddi::MakeFourCC('D', 'X', 'T', '5'));

// Format, flags and surface count are template arguments so that each combination is a function of
// type Call, ready to be named in kCases. A row may expect several host calls from one creation:
// R5G6B5 with three surfaces counts 4, the creation and three fills.
template <ddi::D3DDDIFORMAT Format, UINT Flags, UINT Surfaces>
HRESULT CreateResource(const Device& d, std::size_t) {
    // Built afresh in every call, so nothing written to the record by one creation is carried into
    // the next. The cost of building it falls on the direct and the hooked side alike.
    ddi::D3DDDIARG_CREATERESOURCE record = NewResource<ddi::D3DDDIARG_CREATERESOURCE>(Format, Flags, Surfaces);
    return d.f.pfnCreateResource(d.h, &record);
}

template <ddi::D3DDDIFORMAT Format, UINT Flags, UINT Surfaces>
HRESULT CreateResource2(const Device& d, std::size_t) {
    ddi::D3DDDIARG_CREATERESOURCE2 record = NewResource<ddi::D3DDDIARG_CREATERESOURCE2>(Format, Flags, Surfaces);
    return d.f.pfnCreateResource2(d.h, &record);
}

// ---- the frames ----

// 10,000 draws, a tenth of them unindexed. Before each draw one constant write that no shim
// watches, of the stage the application's shim watches; every tenth draw binds new shaders of
// both stages and writes four constants, the one the shim watches among them.
constexpr std::size_t kFrameDraws = 10000;
// Also the number of draws each pair of shaders lasts. With 10,000 draws there are 1,000 groups of
// binds, m = 0 to 999, and that m picks the shaders and the watched write.
constexpr std::size_t kBindEvery = 10;
static_assert(kFrameDraws / kBindEvery == std::size(Handles{}.frameVs));
// Shaders bound in turn per stage. It must fit in both arrays of Handles and exceed every
// FrameApp's count, because FrameShader takes a remainder by the difference.
constexpr std::size_t kFrameShaders = 20;

// What an application's frame puts first among the shaders of the stage its shim watches,
// bound in turn every Every-th bind, and the write its shim watches.
struct FrameApp {
    // Tells which stage holds the recognised shaders. The other stage is bound too, but from
    // unrecognised shaders only.
    bool pixelStage;
    // Used as a divisor by FrameShader whenever count is above zero, so it must not be zero then.
    std::size_t every;
    std::size_t count;
    // Pointers to members of Shaders, not shaders: these descriptions are constexpr, while the
    // shaders are read from files at run time. Only the first count entries are used.
    std::array<Shader Shaders::*, 4> recognised;
    HRESULT (*watched)(const Device& d, std::size_t m);
};

// Picks the handle for bind m. For BF2, with every = 4 and count = 4, binds 0, 4, 8 and 12 take
// made[0] to made[3] and bind 16 starts again at made[0]. The binds between run through the other
// sixteen, so m = 5 takes made[4 + 5]. With count = 0 the first test fails and it is simply made[m
// % 20].
HANDLE FrameShader(const FrameApp& app, const HANDLE* made, std::size_t m) {
    const std::size_t first = app.count;
    return made[first > 0 && m % app.every == 0 ? m / app.every % first : first + m % (kFrameShaders - first)];
}

// Works out every bind in advance, so that the timed frame only reads a handle from an array and
// none of FrameShader's arithmetic is measured.
void PrepareFrame(const FrameApp& app, const Device& d) {
    HANDLE* made = app.pixelStage ? d.made.ps : d.made.vs;
    for (std::size_t k = 0; k < kFrameShaders; ++k) {
        d.made.ps[k] = CreatePs(d, S().psOther);
        d.made.vs[k] = CreateVs(d, S().vsOther);
    }
    // The recognised shaders take over the first slots of the watched stage. The unrecognised ones
    // made for those slots are not deleted, so that stage ends with 20 + count live application
    // shaders, 24 for BF2.
    for (std::size_t k = 0; k < app.count; ++k) {
        const Shader& shader = S().*app.recognised[k];
        made[k] = app.pixelStage ? CreatePs(d, shader) : CreateVs(d, shader);
    }
    // A description without recognised shaders, for the stage the application's shim does not
    // watch. Its null watched function is never called, because only FrameShader is given this
    // object.
    const FrameApp plain{app.pixelStage, 1, 0, {}, nullptr};
    for (std::size_t m = 0; m < kFrameDraws / kBindEvery; ++m) {
        d.made.frameVs[m] = FrameShader(app.pixelStage ? plain : app, d.made.vs, m);
        d.made.framePs[m] = FrameShader(app.pixelStage ? app : plain, d.made.ps, m);
    }
}

// The description is a template argument, so each application gets its own function of type Call,
// with the choice of stage and the watched write known at compile time. Played directly, a frame
// makes 26,002 calls: a clear, 1,000 groups of two binds and four constant writes, 10,000 single
// writes, 10,000 draws and a present.
template <const FrameApp& App>
HRESULT Frame(const Device& d, std::size_t) {
    HRESULT failed = ddi::S_OK;
    auto keep = [&failed](HRESULT result) {
        // Keeps the first failure and lets the frame run on, so the number of calls does not
        // depend on their results. CheckCase then sees the failure in the value returned.
        if (result < 0 && failed >= 0) failed = result;
    };
    keep(d.f.pfnClear(d.h, &g_clear, 0, nullptr));
    for (std::size_t k = 0; k < kFrameDraws; ++k) {
        if (k % kBindEvery == 0) {
            const std::size_t m = k / kBindEvery;
            keep(d.f.pfnSetVertexShaderFunc(d.h, d.made.frameVs[m]));
            keep(d.f.pfnSetPixelShader(d.h, d.made.framePs[m]));
            // Comes after both binds, so the write takes effect while shader pair m is bound, and
            // bind m itself happens under the values written for m - 1.
            keep(App.watched(d, m));
            keep(VsConst(d, 12, 4, kFour));
            keep(PsConst(d, 4, 4, kFour));
            keep(VsConst(d, 16, 4, kFour));
        }
        // c8 and c20 lie outside the registers of the watched writes, which reach c11 at most on
        // the vertex side and c0 on the pixel side. This is the write before every draw, so it
        // measures what a hook costs when it has nothing to do.
        keep(App.pixelStage ? PsConst(d, 8, 1, kFour) : VsConst(d, 20, 1, kFour));
        // The unindexed draw is the first after each group of binds, as both come round every
        // tenth draw. The nine that follow it are indexed and run with the binds unchanged.
        keep(k % 10 == 0 ? DrawPrimitive(d) : DrawIndexed(d));
    }
    keep(d.f.pfnPresent(d.h, &g_present));
    return failed;
}

template <const FrameApp& App>
void PrepareFrame(const Device& d) {
    PrepareFrame(App, d);
}

// A shim that watches no shader: twenty shaders of each stage taken in turn.
constexpr FrameApp kPlainFrame{
    false, 1, 0, {}, [](const Device& d, std::size_t) { return VsConst(d, 0, 12, g_grid[1]); }};
// BF2: a quarter of the vertex shader binds are the four grid shaders, c10 switching the
// substitution on for half of those.
constexpr FrameApp kBf2Frame{
    false,
    4,
    4,
    {&Shaders::vs844, &Shaders::vs804, &Shaders::vs892, &Shaders::vs852},
    [](const Device& d, std::size_t m) { return VsConst(d, 0, 12, g_grid[m % 8 < 4 ? 0 : 1]); }};
// fifa: a fifth of the pixel shader binds are the recognised shader; c0.x is zero for half.
constexpr FrameApp kFifaFrame{true, 5, 1, {&Shaders::ps392}, [](const Device& d, std::size_t m) {
                                  // The recognised shader is bound at m = 0, 5, 10 and so on. The
                                  // write after bind 0 makes c0.x zero and the one after bind 5
                                  // makes it one, so its binds alternate between the two
                                  // conditions.
                                  return PsConst(d, 0, 1, kC0[m % 10 < 5 ? 0 : 1]);
                              }};
// acad: a fifth of the pixel shader binds are the two recognised shaders; its light counts
// change every time.
constexpr FrameApp kAcadFrame{true, 5, 2, {&Shaders::ps4472, &Shaders::ps4056}, [](const Device& d, std::size_t m) {
                                  // The row alternates with m while the recognised shaders come at
                                  // every fifth bind. ps4472 is bound at m = 0, 10, 20, just
                                  // before a write of row 0, and from the second bind on it finds
                                  // row 1 still in force from the write at m - 1.
                                  return PsConstI(d, 1, 2, kLightCounts[m & 1]);
                              }};
// MstnBenchmark: a fifth of the vertex shader binds are the two recognised shaders; i0.x runs
// through 0 to 4.
constexpr FrameApp kMstnFrame{false, 5, 2, {&Shaders::vs2404, &Shaders::vs2504}, [](const Device& d, std::size_t m) {
                                  // No write repeats the one before it: the rows follow each other
                                  // in a ring, and the last of a frame (m = 999, row 4) is
                                  // followed by row 0 of the next. A repeated i0 would be dropped
                                  // by the hook instead of reaching the host.
                                  return VsConstI(d, 0, 1, kI0[m % 5]);
                              }};

// ---- the cases ----

struct App {
    // Compared with the file name of the running executable and also given to the copy RunCopyAs
    // makes, so it has to be a plain file name. The other field only labels the callgrind dumps.
    const char* processName;
    const char* shim;
};

constexpr App kAcad{"acad.exe", "ShaderSubstitution"};
constexpr App kFifa{"fifa.exe", "DrawTimePixelShader"};
constexpr App kMstn{"MstnBenchmark.exe", "TwoLightShader"};
constexpr App kBf2{"BF2.exe", "DrawTimeVertexShader"};
constexpr App k3dsmax{"3dsmax.exe", "RenderTargetClear"};
constexpr App kBatman{"BatmanAC.exe", "RedundantBlit"};
constexpr App kCsgo{"csgo.exe", "ShaderMark"};
// A process started under another name runs the applications in this order. Cases are matched to
// an application by address and not by name, so these entries must be the very objects that the
// rows of kCases point to.
constexpr const App* kApps[] = {&kAcad, &kFifa, &kMstn, &kBf2, &k3dsmax, &kBatman, &kCsgo};

// What the counting host must show after a case's calls, besides their number.
enum class Check : std::uint8_t {
    None,
    AppPixelShader,         // the host's pixel shader is one the application was given
    SubstitutePixelShader,  // ... is one the shim made
    AppVertexShader,
    SubstituteVertexShader,
    ShaderMarked,  // shaderMark 1
    ModeZero,      // modeWord 0
};

using Prepare = void (*)(const Device&);
using Call = HRESULT (*)(const Device&, std::size_t i);

// The rows of kCases fill this by position, so moving or inserting a field changes the meaning of
// every row that reaches it. hook and what together form the label that --cases searches and that
// error messages show.
struct Case {
    const App* app;
    const char* hook;
    const char* what;
    Call call;
    // Run once on the fresh device, through the same table as the calls to follow, and outside the
    // measurement. Null means the case needs no shaders or state.
    Prepare prepare = nullptr;
    // Host calls per call through the library; the counting check holds a case to it.
    double hostCalls = 1;
    Check check = Check::None;
    // Calls are CALLS / divisor under callgrind: the costly cases need fewer for exact figures.
    unsigned divisor = 1;
    bench::AdapterCodes codes = {};
    // Selects RunFrame in place of RunCase, and a fixed three frames under callgrind. The frame
    // rows can therefore carry a divisor of 0, which is never divided by, and their hostCalls of
    // -1 tells CheckCase not to compare the count.
    bool frame = false;
};

constexpr bench::AdapterCodes kModel4F6{0, 0x4F6};
constexpr bench::AdapterCodes kGroup11{0x11, 0};

// acad: the two recognised shaders made; i1.x = 0 and i2.x = 3, so the light loop's stand-in
// is companion 1.
void PrepareAcad(const Device& d) {
    // Slots 0 and 1 hold the recognised shaders, slots 2 and 3 two handles of the same
    // unrecognised tokens. The cases that need a different bind each time alternate the last two
    // with 2 + (i & 1).
    d.made.ps[0] = CreatePs(d, S().ps4472);
    d.made.ps[1] = CreatePs(d, S().ps4056);
    d.made.ps[2] = CreatePs(d, S().psOther);
    d.made.ps[3] = CreatePs(d, S().psOther);
    PsConstI(d, 1, 2, kLightCounts[1]);
}

// fifa: the recognised shader and two others; c0.x is still 0.
void PrepareFifa(const Device& d) {
    d.made.ps[0] = CreatePs(d, S().ps392);
    d.made.ps[1] = CreatePs(d, S().psOther);
    d.made.ps[2] = CreatePs(d, S().psOther);
}

void PrepareFifaOtherBound(const Device& d) {
    // The bind alone would not reach the host, because this hook only records it. The draw makes
    // the shim pass it on, so the measured draws that follow find nothing changed and count one
    // host call each.
    PrepareFifa(d);
    d.f.pfnSetPixelShader(d.h, d.made.ps[1]);
    DrawPrimitive(d);
}

void PrepareFifaOther2Bound(const Device& d) {
    // Leaves ps[2] at the host because the set and draw cases start with ps[1] at i = 0. Were
    // ps[1] bound already, their first call would not be a bind change.
    PrepareFifa(d);
    d.f.pfnSetPixelShader(d.h, d.made.ps[2]);
    DrawPrimitive(d);
}

void PrepareFifaRecognisedBound(const Device& d) {
    // c0.x is still zero on the new device, so this draw already gives the host the substitute.
    // The measured draws then show what it costs to go on with a substitution in force.
    PrepareFifa(d);
    d.f.pfnSetPixelShader(d.h, d.made.ps[0]);
    DrawPrimitive(d);
}

// MstnBenchmark: both recognised shaders and two others; i0.x = 3.
void PrepareMstn(const Device& d) {
    d.made.vs[0] = CreateVs(d, S().vs2404);
    d.made.vs[1] = CreateVs(d, S().vs2504);
    d.made.vs[2] = CreateVs(d, S().vsOther);
    d.made.vs[3] = CreateVs(d, S().vsOther);
    // 3 is a value at which the application's own shader stays bound. The cases that need the
    // substitution write 2 afterwards.
    VsConstI(d, 0, 1, kI0[3]);
}

void PrepareMstnRow0Bound(const Device& d) {
    PrepareMstn(d);
    d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[0]);
}

void PrepareMstnTwoLights(const Device& d) {
    // The second write replaces the i0.x = 3 left by PrepareMstn. At 2 a bind of vs[0] hands the
    // host the replacement, while vs[2] goes through as itself.
    PrepareMstn(d);
    VsConstI(d, 0, 1, kI0[2]);
}

// BF2: the four grid shaders (four replacement nodes) and two others; c10.zw not zero.
void PrepareBf2(const Device& d) {
    d.made.vs[0] = CreateVs(d, S().vs844);
    d.made.vs[1] = CreateVs(d, S().vs804);
    d.made.vs[2] = CreateVs(d, S().vs892);
    d.made.vs[3] = CreateVs(d, S().vs852);
    d.made.vs[4] = CreateVs(d, S().vsOther);
    d.made.vs[5] = CreateVs(d, S().vsOther);
    // The second grid has c10.z = 1, which keeps the substitution off. Cases that want it on write
    // the first grid later.
    VsConst(d, 0, 12, g_grid[1]);
}

void PrepareBf2OtherBound(const Device& d) {
    PrepareBf2(d);
    d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[4]);
}

// The first grid shader made is the last node of the list.
void PrepareBf2GridBound(const Device& d) {
    PrepareBf2(d);
    d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[0]);
}

void PrepareBf2Substituting(const Device& d) {
    // Builds on the bound grid shader and changes only the constants. The bind is recorded and
    // settled at the draw, so the new c10 still decides which shader the host gets, although it is
    // written after the bind.
    PrepareBf2GridBound(d);
    VsConst(d, 0, 12, g_grid[0]);
}

// BatmanAC: the repeated blit remembered.
void PrepareRepeatedBlit(const Device& d) {
    // The order matters: the case repeats g_blits[0], so that one has to be the last the shim saw.
    // The other one first makes g_blits[0] a new blit when it arrives.
    d.f.pfnBlt(d.h, &g_blits[1]);
    d.f.pfnBlt(d.h, &g_blits[0]);
}

// Live application shaders, N of them, for the draws against their number. BF2: N recognised
// grid shaders, each with its node; the first made, the last a list walked newest first would
// reach, is bound with the substitution on.
template <std::size_t N>
void PrepareBf2Live(const Device& d) {
    // Only the first handle is kept, as the draws need no other. The remaining N - 1 shaders exist
    // to lengthen whatever the shim has to search, and stay live until the device is destroyed.
    d.made.vs[0] = CreateVs(d, S().vs844);
    for (std::size_t k = 1; k < N; ++k) CreateVs(d, S().vs844);
    d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[0]);
    VsConst(d, 0, 12, g_grid[0]);
}

// fifa: the recognised shader and N - 1 others; the recognised one bound, c0.x zero.
template <std::size_t N>
void PrepareFifaLive(const Device& d) {
    // The final draw settles the recorded bind, so each measured draw counts one host call
    // whatever N is. The N - 1 others are never bound.
    d.made.ps[0] = CreatePs(d, S().ps392);
    for (std::size_t k = 1; k < N; ++k) CreatePs(d, S().psOther);
    d.f.pfnSetPixelShader(d.h, d.made.ps[0]);
    DrawPrimitive(d);
}

// MstnBenchmark: a recognised shader and N - 1 others; the recognised one bound, i0.x = 2.
template <std::size_t N>
void PrepareMstnLive(const Device& d) {
    // Nothing needs a draw here: the write of i0.x = 2 with the recognised shader bound makes the
    // shim bind the replacement at once. The measured draws themselves make one host call each.
    d.made.vs[0] = CreateVs(d, S().vs2404);
    for (std::size_t k = 1; k < N; ++k) CreateVs(d, S().vsOther);
    d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[0]);
    VsConstI(d, 0, 1, kI0[2]);
}

// K is a template argument so that each size becomes its own function of type Call. It indexes
// kCreationSizes and must match the size named in the row's label.
template <std::size_t K>
HRESULT CreatePsOfSize(const Device& d, std::size_t) {
    return CreatePsCall(d, S().psBySize[K]);
}

template <std::size_t K>
HRESULT CreateVsOfSize(const Device& d, std::size_t) {
    return CreateVsCall(d, S().vsBySize[K]);
}

// Under callgrind, about ten megabytes of shaders a creation case.
constexpr unsigned DivisorForSize(std::size_t k) { return kCreationSizes[k] < 1024 ? 1 : kCreationSizes[k] / 1024; }

// A row's position is the index in its callgrind dump name, so adding or moving rows renumbers the
// dumps. CheckCase tests the state after calls i = 0 to 3, so a case that alternates on i & 1 has
// to reach the state it names with an odd i.
const Case kCases[] = {
    // acad
    {&kAcad, "pfnCreatePixelShader", "recognised 4472 B: light loop + 3 companions, the last 3 deleted",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().ps4472); }, PrepareAcad, 7, Check::None, 20},
    {&kAcad, "pfnCreatePixelShader", "recognised 4056 B: unrolled",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().ps4056); }, PrepareAcad, 1, Check::None, 20},
    {&kAcad, "pfnCreatePixelShader", "unrecognised 4472 B (fingerprinted)",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().ps4472Near); }, PrepareAcad, 1, Check::None, 20},
    {&kAcad, "pfnCreatePixelShader", "unrecognised 1024 B",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().psOther); }, PrepareAcad},
    {&kAcad, "pfnDeletePixelShader", "other shader",
     [](const Device& d, std::size_t) { return d.f.pfnDeletePixelShader(d.h, d.made.ps[2]); }, PrepareAcad},
    {&kAcad, "create + delete", "light loop: 4 creations, 4 deletions",
     [](const Device& d, std::size_t) { return CreateThenDeletePs(d, S().ps4472); },
     // without the light loop made in the preparation, whose re-creation would delete its companions
     [](const Device& d) {
         // The fixture's light loop is deleted, leaving the unrolled shader in ps[1] and the two
         // others live. Each measured pair then makes the recognised shader and its three
         // companions and deletes all four, the 8 host calls expected.
         PrepareAcad(d);
         d.f.pfnDeletePixelShader(d.h, d.made.ps[0]);
     },
     8, Check::None, 20},
    {&kAcad, "pfnSetPixelShader", "light loop bound (companion given)",
     [](const Device& d, std::size_t) { return d.f.pfnSetPixelShader(d.h, d.made.ps[0]); }, PrepareAcad, 1,
     Check::SubstitutePixelShader},
    {&kAcad, "pfnSetPixelShader", "other shader",
     [](const Device& d, std::size_t i) { return d.f.pfnSetPixelShader(d.h, d.made.ps[2 + (i & 1)]); }, PrepareAcad, 1,
     Check::AppPixelShader},
    {&kAcad, "pfnSetPixelShaderConstI", "i1-i2, light loop bound (re-bind)",
     [](const Device& d, std::size_t i) { return PsConstI(d, 1, 2, kLightCounts[i & 1]); },
     [](const Device& d) {
         // With the recognised shader bound, every change of the light counts makes the shim
         // choose again. The two host calls expected are the constant write itself and the new
         // bind.
         PrepareAcad(d);
         d.f.pfnSetPixelShader(d.h, d.made.ps[0]);
     },
     2, Check::SubstitutePixelShader},
    {&kAcad, "pfnSetPixelShaderConstI", "i1-i2, other shader bound",
     [](const Device& d, std::size_t i) { return PsConstI(d, 1, 2, kLightCounts[i & 1]); },
     [](const Device& d) {
         // The same writes as in the case before but with an unrecognised shader bound, so no new
         // bind follows and the write is the only host call.
         PrepareAcad(d);
         d.f.pfnSetPixelShader(d.h, d.made.ps[2]);
     }},
    {&kAcad, "pfnSetPixelShaderConstI", "i3, other shader bound (passed on)",
     [](const Device& d, std::size_t) { return PsConstI(d, 3, 1, kI0[1]); },
     [](const Device& d) {
         PrepareAcad(d);
         d.f.pfnSetPixelShader(d.h, d.made.ps[2]);
     }},

    // fifa
    {&kFifa, "pfnSetPixelShader", "recorded only",
     [](const Device& d, std::size_t i) { return d.f.pfnSetPixelShader(d.h, d.made.ps[1 + (i & 1)]); }, PrepareFifa, 0},
    {&kFifa, "pfnSetPixelShaderConst", "c0 (tracked)",
     [](const Device& d, std::size_t i) { return PsConst(d, 0, 1, kC0[i & 1]); }, PrepareFifa},
    {&kFifa, "pfnSetPixelShaderConst", "c4-c7", [](const Device& d, std::size_t) { return PsConst(d, 4, 4, kFour); },
     PrepareFifa},
    {&kFifa, "pfnCreatePixelShader", "recognised 392 B",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().ps392); }, PrepareFifa, 1, Check::None, 10},
    {&kFifa, "pfnCreatePixelShader", "unrecognised 392 B (fingerprinted)",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().ps392Near); }, PrepareFifa, 1, Check::None, 10},
    {&kFifa, "pfnCreatePixelShader", "unrecognised 1024 B",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().psOther); }, PrepareFifa},
    {&kFifa, "pfnDeletePixelShader", "other shader",
     [](const Device& d, std::size_t) { return d.f.pfnDeletePixelShader(d.h, d.made.ps[2]); }, PrepareFifa},
    {&kFifa, "pfnDrawPrimitive", "no bind change", [](const Device& d, std::size_t) { return DrawPrimitive(d); },
     PrepareFifaOtherBound, 1, Check::AppPixelShader},
    {&kFifa, "pfnDrawIndexedPrimitive", "no bind change", [](const Device& d, std::size_t) { return DrawIndexed(d); },
     PrepareFifaOtherBound},
    {&kFifa, "pfnDrawRectPatch", "no bind change",
     [](const Device& d, std::size_t) { return d.f.pfnDrawRectPatch(d.h, &g_rectPatch, &g_rectPatchInfo, nullptr); },
     PrepareFifaOtherBound},
    {&kFifa, "pfnDrawTriPatch", "no bind change",
     [](const Device& d, std::size_t) { return d.f.pfnDrawTriPatch(d.h, &g_triPatch, &g_triPatchInfo, nullptr); },
     PrepareFifaOtherBound},
    {&kFifa, "pfnDrawPrimitive2", "no bind change",
     [](const Device& d, std::size_t) { return d.f.pfnDrawPrimitive2(d.h, &g_draw2); }, PrepareFifaOtherBound},
    {&kFifa, "pfnDrawIndexedPrimitive2", "no bind change",
     [](const Device& d, std::size_t) {
         return d.f.pfnDrawIndexedPrimitive2(d.h, &g_drawIndexed2, 0, nullptr, nullptr);
     },
     PrepareFifaOtherBound},
    {&kFifa, "pfnDrawPrimitive", "substituted, no bind change",
     [](const Device& d, std::size_t) { return DrawPrimitive(d); }, PrepareFifaRecognisedBound, 1,
     Check::SubstitutePixelShader},
    {&kFifa, "set + draw", "bind change, no substitution",
     [](const Device& d, std::size_t i) {
         // The bind is only recorded, so both host calls counted for this pair happen inside the
         // draw: the shim's bind and the draw itself. Timing the two together keeps that deferred
         // work in the figure.
         d.f.pfnSetPixelShader(d.h, d.made.ps[1 + (i & 1)]);
         return DrawPrimitive(d);
     },
     PrepareFifaOther2Bound, 2, Check::AppPixelShader},
    {&kFifa, "set + draw", "bind change, substitution",
     [](const Device& d, std::size_t i) {
         // Odd calls bind the recognised shader and even ones another, so every draw has a bind
         // change to settle. The check looks after i = 3, an odd call, and so finds the substitute
         // at the host.
         d.f.pfnSetPixelShader(d.h, d.made.ps[i & 1 ? 0 : 1]);
         return DrawPrimitive(d);
     },
     PrepareFifaOther2Bound, 2, Check::SubstitutePixelShader},

    // MstnBenchmark
    {&kMstn, "pfnCreateVertexShaderFunc", "recognised 2404 B (vs_2_0 stand-in): replacement, node",
     [](const Device& d, std::size_t) { return CreateVsCall(d, S().vs2404); }, PrepareMstn, 2, Check::None, 20},
    {&kMstn, "pfnCreateVertexShaderFunc", "recognised 2504 B (vs_3_0 stand-in): replacement, node",
     [](const Device& d, std::size_t) { return CreateVsCall(d, S().vs2504); }, PrepareMstn, 2, Check::None, 20},
    {&kMstn, "pfnCreateVertexShaderFunc", "unrecognised 2404 B (fingerprinted)",
     [](const Device& d, std::size_t) { return CreateVsCall(d, S().vs2404Near); }, PrepareMstn, 1, Check::None, 20},
    {&kMstn, "pfnCreateVertexShaderFunc", "unrecognised 1024 B",
     [](const Device& d, std::size_t) { return CreateVsCall(d, S().vsOther); }, PrepareMstn},
    {&kMstn, "pfnDeleteVertexShaderFunc", "other shader",
     [](const Device& d, std::size_t) { return d.f.pfnDeleteVertexShaderFunc(d.h, d.made.vs[2]); }, PrepareMstn},
    {&kMstn, "create + delete", "recognised 2404 B: 2 creations, 2 deletions",
     [](const Device& d, std::size_t) { return CreateThenDeleteVs(d, S().vs2404); },
     [](const Device& d) {
         // Deletes the 2404 B shader that the shared preparation made, so the pair being measured
         // works on the only live shader of that kind. The 2504 B one stays.
         PrepareMstn(d);
         d.f.pfnDeleteVertexShaderFunc(d.h, d.made.vs[0]);
     },
     4, Check::None, 20},
    {&kMstn, "pfnSetVertexShaderConstI", "i0 repeated (dropped)",
     [](const Device& d, std::size_t) { return VsConstI(d, 0, 1, kI0[3]); }, PrepareMstnRow0Bound, 0},
    {&kMstn, "pfnSetVertexShaderConstI", "i0 changes, 3 and 4",
     [](const Device& d, std::size_t i) { return VsConstI(d, 0, 1, kI0[4 - (i & 1)]); }, PrepareMstnRow0Bound, 1,
     Check::AppVertexShader},
    {&kMstn, "pfnSetVertexShaderConstI", "i0 swaps, 3 and 2, recognised bound",
     [](const Device& d, std::size_t i) { return VsConstI(d, 0, 1, kI0[i & 1 ? 3 : 2]); }, PrepareMstnRow0Bound, 2,
     Check::AppVertexShader},
    {&kMstn, "pfnSetVertexShaderConstI", "i1 (passed on)",
     [](const Device& d, std::size_t) { return VsConstI(d, 1, 1, kI0[1]); }, PrepareMstnRow0Bound},
    {&kMstn, "pfnSetVertexShaderFunc", "same shader again (dropped)",
     [](const Device& d, std::size_t) { return d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[2]); },
     [](const Device& d) {
         // The measured call binds this same handle again, so it has to be bound once beforehand
         // for even the first call to be a repeat. Each should then stop in the hook, with no host
         // call.
         PrepareMstn(d);
         d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[2]);
     },
     0},
    {&kMstn, "pfnSetVertexShaderFunc", "new shader",
     [](const Device& d, std::size_t i) { return d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[2 + (i & 1)]); },
     PrepareMstn, 1, Check::AppVertexShader},
    {&kMstn, "pfnSetVertexShaderFunc", "new shader, substituted with i0 = 2",
     [](const Device& d, std::size_t i) { return d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[i & 1 ? 0 : 2]); },
     PrepareMstnTwoLights, 1, Check::SubstituteVertexShader},

    // BF2
    {&kBf2, "pfnCreateVertexShaderFunc", "recognised 844 B (replacement, node)",
     [](const Device& d, std::size_t) { return CreateVsCall(d, S().vs844); }, PrepareBf2, 2, Check::None, 10},
    {&kBf2, "pfnCreateVertexShaderFunc", "unrecognised 844 B (fingerprinted)",
     [](const Device& d, std::size_t) { return CreateVsCall(d, S().vs844Near); }, PrepareBf2, 1, Check::None, 10},
    {&kBf2, "pfnCreateVertexShaderFunc", "unrecognised 1024 B",
     [](const Device& d, std::size_t) { return CreateVsCall(d, S().vsOther); }, PrepareBf2},
    {&kBf2, "pfnDeleteVertexShaderFunc", "other shader (4 nodes)",
     [](const Device& d, std::size_t) { return d.f.pfnDeleteVertexShaderFunc(d.h, d.made.vs[4]); }, PrepareBf2},
    {&kBf2, "create + delete", "recognised 844 B: 2 creations, 2 deletions",
     [](const Device& d, std::size_t) { return CreateThenDeleteVs(d, S().vs844); }, PrepareBf2, 4, Check::None, 10},
    {&kBf2, "pfnSetVertexShaderFunc", "recorded only",
     [](const Device& d, std::size_t i) { return d.f.pfnSetVertexShaderFunc(d.h, d.made.vs[4 + (i & 1)]); }, PrepareBf2,
     0},
    {&kBf2, "pfnSetVertexShaderConst", "c0-c11, covers c10",
     [](const Device& d, std::size_t) { return VsConst(d, 0, 12, g_grid[1]); }, PrepareBf2},
    {&kBf2, "pfnSetVertexShaderConst", "c20-c23", [](const Device& d, std::size_t) { return VsConst(d, 20, 4, kFour); },
     PrepareBf2},
    {&kBf2, "pfnDrawPrimitive", "other shader bound", [](const Device& d, std::size_t) { return DrawPrimitive(d); },
     PrepareBf2OtherBound, 2, Check::AppVertexShader},
    {&kBf2, "pfnDrawIndexedPrimitive", "other shader bound",
     [](const Device& d, std::size_t) { return DrawIndexed(d); }, PrepareBf2OtherBound, 2},
    {&kBf2, "pfnDrawPrimitive2", "other shader bound",
     [](const Device& d, std::size_t) { return d.f.pfnDrawPrimitive2(d.h, &g_draw2); }, PrepareBf2OtherBound, 2},
    {&kBf2, "pfnDrawIndexedPrimitive2", "other shader bound",
     [](const Device& d,
        std::size_t) { return d.f.pfnDrawIndexedPrimitive2(d.h, &g_drawIndexed2, 0, nullptr, nullptr); },
     PrepareBf2OtherBound, 2},
    {&kBf2, "pfnDrawPrimitive", "grid shader bound, substitution off",
     [](const Device& d, std::size_t) { return DrawPrimitive(d); }, PrepareBf2GridBound, 2, Check::AppVertexShader},
    {&kBf2, "pfnDrawPrimitive", "substituted (4 nodes)", [](const Device& d, std::size_t) { return DrawPrimitive(d); },
     PrepareBf2Substituting, 2, Check::SubstituteVertexShader},

    // 3dsmax
    {&k3dsmax, "pfnCreateResource", "R5G6B5 render target, 3 surfaces filled",
     CreateResource<kR5G6B5, kRenderTargetTexture, 3>, nullptr, 4},
    {&k3dsmax, "pfnCreateResource", "A8R8G8B8 render target, not filled",
     CreateResource<kA8R8G8B8, kRenderTargetTexture, 3>},
    {&k3dsmax, "pfnCreateResource", "DXT5 texture, not filled", CreateResource<kDxt5, kTexture, 3>},
    {&k3dsmax, "pfnCreateResource2", "R5G6B5 render target, 3 surfaces filled",
     CreateResource2<kR5G6B5, kRenderTargetTexture, 3>, nullptr, 4},
    {&k3dsmax, "pfnCreateResource2", "A8R8G8B8 render target, not filled",
     CreateResource2<kA8R8G8B8, kRenderTargetTexture, 3>},
    {&k3dsmax, "pfnCreateResource2", "DXT5 texture, not filled", CreateResource2<kDxt5, kTexture, 3>},

    // BatmanAC
    {&kBatman, "pfnBlt", "repeated (dropped)",
     [](const Device& d, std::size_t) { return d.f.pfnBlt(d.h, &g_blits[0]); }, PrepareRepeatedBlit, 0},
    {&kBatman, "pfnBlt", "new (kept, passed on)",
     [](const Device& d, std::size_t i) { return d.f.pfnBlt(d.h, &g_blits[i & 1]); }},
    {&kBatman, "pfnDrawPrimitive", "pass-on", [](const Device& d, std::size_t) { return DrawPrimitive(d); }},
    {&kBatman, "pfnDrawIndexedPrimitive", "pass-on", [](const Device& d, std::size_t) { return DrawIndexed(d); }},
    {&kBatman, "pfnDrawRectPatch", "pass-on",
     [](const Device& d, std::size_t) { return d.f.pfnDrawRectPatch(d.h, &g_rectPatch, &g_rectPatchInfo, nullptr); }},
    {&kBatman, "pfnDrawTriPatch", "pass-on",
     [](const Device& d, std::size_t) { return d.f.pfnDrawTriPatch(d.h, &g_triPatch, &g_triPatchInfo, nullptr); }},
    {&kBatman, "pfnDrawPrimitive2", "pass-on",
     [](const Device& d, std::size_t) { return d.f.pfnDrawPrimitive2(d.h, &g_draw2); }},
    {&kBatman, "pfnDrawIndexedPrimitive2", "pass-on",
     [](const Device& d,
        std::size_t) { return d.f.pfnDrawIndexedPrimitive2(d.h, &g_drawIndexed2, 0, nullptr, nullptr); }},
    {&kBatman, "pfnClear", "pass-on",
     [](const Device& d, std::size_t) { return d.f.pfnClear(d.h, &g_clear, 0, nullptr); }},
    {&kBatman, "pfnColorFill", "pass-on",
     [](const Device& d, std::size_t) { return d.f.pfnColorFill(d.h, &g_colorFill); }},
    {&kBatman, "pfnPresent", "pass-on", [](const Device& d, std::size_t) { return d.f.pfnPresent(d.h, &g_present); }},
    {&kBatman, "pfnPresent1", "pass-on",
     [](const Device& d, std::size_t) { return d.f.pfnPresent1(d.h, &g_present1); }},

    // csgo
    {&kCsgo, "pfnCreatePixelShader", "model 0x4F6: 392 B, CRC not known",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().ps392Unknown); }, nullptr, 1, Check::None, 1,
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "model 0x4F6: 1024 B, CRC not known",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().psOther); }, nullptr, 1, Check::None, 1, kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "model 0x4F6: 64 B, CRC known (marked)",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().ps64Known); }, nullptr, 1, Check::ShaderMarked, 1,
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "group 0x11: 368 B, listed size and CRC",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().ps368ModeZero); }, nullptr, 1, Check::ModeZero, 1,
     kGroup11},
    {&kCsgo, "pfnCreatePixelShader", "group 0x11: 64 B, listed size, other CRC",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().ps64Known); }, nullptr, 1, Check::None, 1, kGroup11},
    {&kCsgo, "pfnCreatePixelShader", "group 0x11: 1024 B, unlisted size (no CRC)",
     [](const Device& d, std::size_t) { return CreatePsCall(d, S().psOther); }, nullptr, 1, Check::None, 1, kGroup11},

    // Draws against the number of live shaders.
    {&kBf2, "pfnDrawIndexedPrimitive", "1 live shaders", DrawIndexedCall, PrepareBf2Live<1>, 2,
     Check::SubstituteVertexShader},
    {&kBf2, "pfnDrawIndexedPrimitive", "10 live shaders", DrawIndexedCall, PrepareBf2Live<10>, 2,
     Check::SubstituteVertexShader},
    {&kBf2, "pfnDrawIndexedPrimitive", "100 live shaders", DrawIndexedCall, PrepareBf2Live<100>, 2,
     Check::SubstituteVertexShader},
    {&kBf2, "pfnDrawIndexedPrimitive", "1000 live shaders", DrawIndexedCall, PrepareBf2Live<1000>, 2,
     Check::SubstituteVertexShader},
    {&kBf2, "pfnDrawIndexedPrimitive", "10000 live shaders", DrawIndexedCall, PrepareBf2Live<10000>, 2,
     Check::SubstituteVertexShader},
    {&kFifa, "pfnDrawIndexedPrimitive", "1 live shaders", DrawIndexedCall, PrepareFifaLive<1>, 1,
     Check::SubstitutePixelShader},
    {&kFifa, "pfnDrawIndexedPrimitive", "10 live shaders", DrawIndexedCall, PrepareFifaLive<10>, 1,
     Check::SubstitutePixelShader},
    {&kFifa, "pfnDrawIndexedPrimitive", "100 live shaders", DrawIndexedCall, PrepareFifaLive<100>, 1,
     Check::SubstitutePixelShader},
    {&kFifa, "pfnDrawIndexedPrimitive", "1000 live shaders", DrawIndexedCall, PrepareFifaLive<1000>, 1,
     Check::SubstitutePixelShader},
    {&kFifa, "pfnDrawIndexedPrimitive", "10000 live shaders", DrawIndexedCall, PrepareFifaLive<10000>, 1,
     Check::SubstitutePixelShader},
    {&kMstn, "pfnDrawIndexedPrimitive", "1 live shaders", DrawIndexedCall, PrepareMstnLive<1>, 1,
     Check::SubstituteVertexShader},
    {&kMstn, "pfnDrawIndexedPrimitive", "10 live shaders", DrawIndexedCall, PrepareMstnLive<10>, 1,
     Check::SubstituteVertexShader},
    {&kMstn, "pfnDrawIndexedPrimitive", "100 live shaders", DrawIndexedCall, PrepareMstnLive<100>, 1,
     Check::SubstituteVertexShader},
    {&kMstn, "pfnDrawIndexedPrimitive", "1000 live shaders", DrawIndexedCall, PrepareMstnLive<1000>, 1,
     Check::SubstituteVertexShader},
    {&kMstn, "pfnDrawIndexedPrimitive", "10000 live shaders", DrawIndexedCall, PrepareMstnLive<10000>, 1,
     Check::SubstituteVertexShader},

    // Creations against the shader's size: csgo's model 0x4F6 checksums every one, BF2
    // fingerprints only the sizes it knows.
    {&kCsgo, "pfnCreatePixelShader", "created, 20 B", CreatePsOfSize<0>, nullptr, 1, Check::None, DivisorForSize(0),
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "created, 64 B", CreatePsOfSize<1>, nullptr, 1, Check::None, DivisorForSize(1),
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "created, 392 B", CreatePsOfSize<2>, nullptr, 1, Check::None, DivisorForSize(2),
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "created, 1024 B", CreatePsOfSize<3>, nullptr, 1, Check::None, DivisorForSize(3),
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "created, 4096 B", CreatePsOfSize<4>, nullptr, 1, Check::None, DivisorForSize(4),
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "created, 16384 B", CreatePsOfSize<5>, nullptr, 1, Check::None, DivisorForSize(5),
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "created, 65536 B", CreatePsOfSize<6>, nullptr, 1, Check::None, DivisorForSize(6),
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "created, 262144 B", CreatePsOfSize<7>, nullptr, 1, Check::None, DivisorForSize(7),
     kModel4F6},
    {&kCsgo, "pfnCreatePixelShader", "created, 1048576 B", CreatePsOfSize<8>, nullptr, 1, Check::None,
     DivisorForSize(8), kModel4F6},
    {&kBf2, "pfnCreateVertexShaderFunc", "created, 20 B", CreateVsOfSize<0>, nullptr, 1, Check::None,
     DivisorForSize(0)},
    {&kBf2, "pfnCreateVertexShaderFunc", "created, 64 B", CreateVsOfSize<1>, nullptr, 1, Check::None,
     DivisorForSize(1)},
    {&kBf2, "pfnCreateVertexShaderFunc", "created, 392 B", CreateVsOfSize<2>, nullptr, 1, Check::None,
     DivisorForSize(2)},
    {&kBf2, "pfnCreateVertexShaderFunc", "created, 1024 B", CreateVsOfSize<3>, nullptr, 1, Check::None,
     DivisorForSize(3)},
    {&kBf2, "pfnCreateVertexShaderFunc", "created, 4096 B", CreateVsOfSize<4>, nullptr, 1, Check::None,
     DivisorForSize(4)},
    {&kBf2, "pfnCreateVertexShaderFunc", "created, 16384 B", CreateVsOfSize<5>, nullptr, 1, Check::None,
     DivisorForSize(5)},
    {&kBf2, "pfnCreateVertexShaderFunc", "created, 65536 B", CreateVsOfSize<6>, nullptr, 1, Check::None,
     DivisorForSize(6)},
    {&kBf2, "pfnCreateVertexShaderFunc", "created, 262144 B", CreateVsOfSize<7>, nullptr, 1, Check::None,
     DivisorForSize(7)},
    {&kBf2, "pfnCreateVertexShaderFunc", "created, 1048576 B", CreateVsOfSize<8>, nullptr, 1, Check::None,
     DivisorForSize(8)},

    // The frames; their host calls are not held to a number.
    {&kAcad, "frame", "acad", Frame<kAcadFrame>, PrepareFrame<kAcadFrame>, -1, Check::None, 0, {}, true},
    {&kFifa, "frame", "fifa", Frame<kFifaFrame>, PrepareFrame<kFifaFrame>, -1, Check::None, 0, {}, true},
    {&kMstn, "frame", "MstnBenchmark", Frame<kMstnFrame>, PrepareFrame<kMstnFrame>, -1, Check::None, 0, {}, true},
    {&kBf2, "frame", "BF2", Frame<kBf2Frame>, PrepareFrame<kBf2Frame>, -1, Check::None, 0, {}, true},
    {&k3dsmax, "frame", "3dsmax", Frame<kPlainFrame>, PrepareFrame<kPlainFrame>, -1, Check::None, 0, {}, true},
    {&kBatman, "frame", "BatmanAC", Frame<kPlainFrame>, PrepareFrame<kPlainFrame>, -1, Check::None, 0, {}, true},
    {&kCsgo, "frame", "csgo", Frame<kPlainFrame>, PrepareFrame<kPlainFrame>, -1, Check::None, 0, kModel4F6, true},
};

// ---- one device for one case ----

sim::Zeb9Library* g_library = nullptr;

// Owns the adapter and the single device of one case and one side, and undoes them when it goes
// out of scope. Each check, run and measurement makes its own, so shaders left live by one case
// cannot slow down or alter the next.
class CaseDevice {
public:
    CaseDevice(const Case& c, bench::HostEntries entries)
        : adapter_(std::make_unique<bench::BenchAdapter>(c.codes, entries)) {
        // g_library must be set by now. The device is only created on an adapter that opened, and
        // the two flags record how far this came for error() and the destructor.
        opened_ = adapter_->open(g_library->openZEB9()) == 0;
        created_ = opened_ && adapter_->createDevice() == ddi::S_OK;
    }
    // Undone in the reverse order of the constructor, the device before its adapter, and only as
    // far as the constructor got.
    ~CaseDevice() {
        if (created_) adapter_->destroyDevice();
        if (opened_) adapter_->close();
    }
    // A Device returned by prepared() refers into this object's adapter and handles, and a copy
    // would also close the same adapter twice.
    CaseDevice(const CaseDevice&) = delete;
    CaseDevice& operator=(const CaseDevice&) = delete;

    std::string error() const {
        if (!created_) return "the benchmark host could not open its adapter or device";
        // Without a shim the runtime's table would lead straight to the host, and a hooked figure
        // would measure nothing. The comparison is refused instead.
        if (adapter_->deviceShim() == nullptr) return "the library gave the device no shim";
        return {};
    }
    const bench::BenchAdapter& adapter() const { return *adapter_; }
    // Made ready for the case: the shaders and state its calls need.
    Device prepared(const Case& c, bool hooked) {
        // Cleared so that a slot the preparation does not fill is null and not a handle from an
        // earlier use.
        made_ = {};
        const Device device{hooked ? adapter_->runtimeDeviceFuncs() : adapter_->hostDeviceFuncs(), adapter_->device(),
                            made_};
        // The list is shared by all cases. A handle left from another device could equal one that
        // the shim makes on this one, and a substitute would then pass for an application's
        // shader.
        g_appHandles.clear();
        if (c.prepare != nullptr) c.prepare(device);
        return device;
    }

private:
    std::unique_ptr<bench::BenchAdapter> adapter_;
    Handles made_{};
    bool opened_ = false;
    bool created_ = false;
};

bool IsAppHandle(HANDLE shader) {
    // A linear search, over 10,000 handles in the largest cases, which is acceptable because only
    // CheckCase calls it. Null is refused first, so a host that was never given a shader does not
    // count as holding the application's.
    return shader != nullptr && std::find(g_appHandles.begin(), g_appHandles.end(), shader) != g_appHandles.end();
}

std::string Label(const Case& c) { return std::string(c.hook) + ", " + c.what; }

// --cases=TEXT|TEXT...: only the cases whose label holds one of the texts.
std::string g_selection;
bool Selected(const Case& c) {
    const std::string label = Label(c);
    // Splits the selection at each bar. For "Blt|Clear" the first pass looks for "Blt" and the
    // second, starting at 4, for "Clear". Without --cases the single text is empty and is found in
    // every label, so all cases are selected.
    for (std::size_t start = 0;;) {
        const std::size_t end = g_selection.find('|', start);
        if (label.find(g_selection.substr(start, end - start)) != std::string::npos) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// Whether the case takes the path it names, on a host that counts what reaches it.
std::string CheckCase(const Case& c) {
    // Uses only the hooked side, on a device of its own, so neither the counting entries nor the
    // state left by the check reach a measurement.
    CaseDevice device(c, bench::HostEntries::Counting);
    if (std::string error = device.error(); !error.empty()) return error;
    const Device hooked = device.prepared(c, true);
    // Read after the preparation, whose own host calls must not be counted as the case's.
    const std::uint64_t before = device.adapter().hostCalls();
    // An even number, so a case that alternates on i & 1 takes both of its turns equally often,
    // and the last index, 3, is odd.
    constexpr std::size_t kCalls = 4;
    for (std::size_t i = 0; i < kCalls; ++i) {
        if (c.call(hooked, i) < 0) return Label(c) + ": the call failed";
    }
    // An average, so a path taken only some of the time shows up as a fraction. If one of four
    // calls were dropped where one host call each is expected, this would be 0.75 and the case
    // would fail.
    const auto calls = static_cast<double>(device.adapter().hostCalls() - before) / kCalls;
    if (c.hostCalls >= 0 && std::abs(calls - c.hostCalls) > 1e-9) {
        return Label(c) + ": " + std::to_string(calls) + " host calls a call, not " + std::to_string(c.hostCalls);
    }
    const bench::BenchAdapter& a = device.adapter();
    bool holds = true;
    switch (c.check) {
        case Check::None: break;
        case Check::AppPixelShader: holds = IsAppHandle(a.hostPixelShader()); break;
        case Check::SubstitutePixelShader:
            // A substitute is any handle that the application was never given. Null has to be
            // excluded separately, as it would otherwise pass for one when nothing was bound.
            holds = a.hostPixelShader() != nullptr && !IsAppHandle(a.hostPixelShader());
            break;
        case Check::AppVertexShader: holds = IsAppHandle(a.hostVertexShader()); break;
        case Check::SubstituteVertexShader:
            holds = a.hostVertexShader() != nullptr && !IsAppHandle(a.hostVertexShader());
            break;
        case Check::ShaderMarked: holds = a.deviceHeader().shaderMark == 1; break;
        case Check::ModeZero: holds = a.deviceHeader().modeWord == 0; break;
    }
    if (!holds) return Label(c) + ": the host was not left in the state the case names";
    return {};
}

// ---- Google Benchmark ----

void RunCase(benchmark::State& state, const Case* c, bool hooked) {
    // Opened and prepared before the timing loop and destroyed after it. Google Benchmark may call
    // this function several times while it looks for an iteration count, and each time gets a new
    // device.
    CaseDevice device(*c, bench::HostEntries::Trivial);
    if (const std::string error = device.error(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const Device d = device.prepared(*c, hooked);
    std::size_t i = 0;
    for (auto _ : state) {
        // Direct and hooked runs go through the same function pointer and the same lambda, so that
        // cost is common to both and the difference between them is the hook. The growing index
        // drives the cases that alternate.
        benchmark::DoNotOptimize(c->call(d, i++));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// One frame direct and one hooked in turn, so that both see the same machine; the time
// is the hooked frame's, the counters the direct frame's and the ratio.
void RunFrame(benchmark::State& state, const Case* c) {
    // Two separate adapters and devices, so the state a shim keeps for the hooked frame is not
    // touched by the direct one played in between.
    CaseDevice directDevice(*c, bench::HostEntries::Trivial);
    CaseDevice hookedDevice(*c, bench::HostEntries::Trivial);
    if (const std::string error = hookedDevice.error(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const Device direct = directDevice.prepared(*c, false);
    const Device hooked = hookedDevice.prepared(*c, true);
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> directTime{};
    std::chrono::duration<double> hookedTime{};
    for (auto _ : state) {
        // One clock reading ends the direct frame and starts the hooked one, so nothing runs
        // untimed between them.
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(c->call(direct, 0));
        const Clock::time_point middle = Clock::now();
        benchmark::DoNotOptimize(c->call(hooked, 0));
        const Clock::time_point end = Clock::now();
        directTime += middle - start;
        hookedTime += end - middle;
        // Only the hooked frame is reported as the iteration's time, which is why RegisterCases
        // asks for UseManualTime. The direct frame still takes real time but appears only in the
        // counters.
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["direct_us"] = directTime.count() / frames * 1e6;
    state.counters["hooked_us"] = hookedTime.count() / frames * 1e6;
    // Taken from the totals, not averaged over the frames: 330 ms hooked against 300 ms direct
    // gives 1.1, a tenth more time for the frame.
    state.counters["ratio"] = hookedTime.count() / directTime.count();
}

double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void RegisterCases(const App& app) {
    for (const Case& c : kCases) {
        // The address of the row goes into the registered benchmark and is used when the
        // benchmarks run, after this function has returned. That works because kCases has static
        // storage.
        if (c.app != &app || !Selected(c)) continue;
        const std::string name = std::string(app.processName) + "/" + c.hook + "/" + c.what;
        if (c.frame) {
            benchmark::RegisterBenchmark(name.c_str(), RunFrame, &c)
                ->UseManualTime()
                ->ComputeStatistics("min", &Fastest);
            continue;
        }
        // The direct and hooked sides are two benchmarks with a common name, registered one after
        // the other so that their figures appear together.
        benchmark::RegisterBenchmark((name + "/direct").c_str(), RunCase, &c, false)
            ->ComputeStatistics("min", &Fastest);
        benchmark::RegisterBenchmark((name + "/hooked").c_str(), RunCase, &c, true)->ComputeStatistics("min", &Fastest);
    }
}

// ---- callgrind ----

// callgrind-hooks.sh collects inside this function only.
void MeasuredCalls(Call call, const Device& d, std::size_t calls) {
    // Results are ignored, as CheckCase has already shown that the calls succeed. The index starts
    // at 0 again after the warm-up, whose last index was 99, so the alternation between even and
    // odd calls goes on unbroken.
    for (std::size_t i = 0; i < calls; ++i) call(d, i);
}
// Called through this, so that no compiler inlines it away.
void (*volatile g_measuredCalls)(Call, const Device&, std::size_t) = MeasuredCalls;

void MeasureAll(const App& app, std::size_t calls) {
    for (const Case& c : kCases) {
        if (c.app != &app || !Selected(c)) continue;
        // Call counts are exact under callgrind: a few frames are enough.
        const std::size_t n = c.frame ? 3 : std::max<std::size_t>(1, calls / c.divisor);
        // Each side gets a new device, so the hooked calls do not inherit shaders or state from
        // the direct ones. Both use the same n, which lets their totals be compared directly.
        for (const bool hooked : {false, true}) {
            CaseDevice device(c, bench::HostEntries::Trivial);
            const Device d = device.prepared(c, hooked);
            // Warm, outside the collection: first calls resolve symbols and fill caches.
            for (std::size_t i = 0; i < (c.frame ? 1 : 100); ++i) c.call(d, i);
            // Drops what the set-up and the warm-up have counted so far, so the dump made after
            // the measured calls holds those calls alone.
            CALLGRIND_ZERO_STATS;
            g_measuredCalls(c.call, d, n);
            // The offset in kCases, the same for both sides of a case. With the default 10,000
            // calls the first row, whose divisor is 20, gives a name starting
            // "0;500;direct;ShaderSubstitution;pfnCreatePixelShader;".
            const auto index = static_cast<std::size_t>(&c - kCases);
            const std::string name = std::to_string(index) + ";" + std::to_string(n) + ";" +
                                     (hooked ? "hooked;" : "direct;") + (c.frame ? "frame" : app.shim) + ";" + c.hook +
                                     ";" + c.what;
            CALLGRIND_DUMP_STATS_AT(name.c_str());
        }
    }
}

// ---- running as the applications ----

std::string ProcessName() {
    std::error_code error;
    // The link leads to the real file being run, whatever argv[0] says. A symbolic link named for
    // an application would therefore show the name of its target, which is why the program is
    // copied instead.
    return std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
}

// Reads errno, so it must be called straight after the call that failed, before anything else can
// change it.
std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A copy of this program and the library beside it, run from a new temporary folder as `name`.
int RunCopyAs(const char* name, int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path self = fs::read_symlink("/proc/self/exe", failure);
    std::string folder = (fs::temp_directory_path(failure) / "zeb9-hooks-bench.XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so the path is kept in a
    // modifiable string, and folder holds the real name from here on.
    if (failure || mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "%s\n", SystemError("cannot create a temporary folder").c_str());
        return 1;
    }
    const fs::path copy = fs::path(folder) / name;
    fs::copy_file(self, copy, failure);
    // The child looks for the library beside its own executable, so the copy needs one in the same
    // folder. It is skipped when the first copy failed, which keeps that error for the message
    // below.
    if (!failure) fs::copy_file(self.parent_path() / "libzeb9.so", fs::path(folder) / "libzeb9.so", failure);
    // Stays 1 unless the child exits normally, so a failed copy, a failed fork and a child ended
    // by a signal all count as failures.
    int code = 1;
    if (failure) {
        std::fprintf(stderr, "cannot copy this program and libzeb9.so to %s: %s\n", folder.c_str(),
                     failure.message().c_str());
    } else {
        std::string program = copy.string();
        std::vector<char*> arguments(argv, argv + argc);
        // The other arguments are passed on as they came, so options such as --cases and
        // --callgrind reach every application's run. execv needs the null pointer added next as
        // the end of the list.
        arguments[0] = program.data();
        arguments.push_back(nullptr);
        // Buffered text is written out before the child starts, so it appears ahead of the child's
        // output.
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            execv(program.c_str(), arguments.data());
            // Reached only if execv failed. _exit leaves without running the exit handlers and
            // buffer flushes that belong to the parent, and 127 reaches the parent as the exit
            // status.
            _exit(127);
        }
        int status = 0;
        // Waits again when a signal interrupts the wait. If fork failed, child is negative and the
        // loop is not entered.
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        if (child < 0) {
            std::fprintf(stderr, "%s\n", SystemError("cannot start a process").c_str());
        } else if (WIFEXITED(status)) {
            code = WEXITSTATUS(status);
        }
    }
    // Done only once the child has ended, since it runs from this folder. A failure to remove it
    // does not change the result.
    fs::remove_all(folder, failure);
    return code;
}

// The option includes its equals sign: "--cases=Clear" with the option "--cases=" gives "Clear".
// The value is a view into the argument, valid as long as the argument is, and is left untouched
// when there is no match.
bool TakeOption(std::string_view argument, std::string_view option, std::string_view& value) {
    if (argument.substr(0, option.size()) != option) return false;
    value = argument.substr(option.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = ProcessName();
    const App* app = nullptr;
    for (const App* known : kApps) {
        if (name == known->processName) app = known;
    }
    if (app == nullptr) {
        int code = 0;
        for (const App* known : kApps) {
            // The remaining applications still run after one fails, and the status of the last
            // failure is returned. The copies do not start copies in turn, as each finds its own
            // name in kApps.
            if (const int result = RunCopyAs(known->processName, argc, argv); result != 0) code = result;
        }
        return code;
    }

    bool callgrind = false;
    std::size_t calls = 10000;
    for (int k = 1; k < argc; ++k) {
        std::string_view value;
        if (std::string_view(argv[k]) == "--callgrind") {
            callgrind = true;
        } else if (TakeOption(argv[k], "--callgrind=", value)) {
            callgrind = true;
            // Text that is not a number reads as 0 and is raised to 1, so every case makes at
            // least one measured call.
            calls = std::max<std::size_t>(1, std::strtoull(std::string(value).c_str(), nullptr, 10));
        } else if (TakeOption(argv[k], "--cases=", value)) {
            g_selection = value;
        }
    }

    // Declared ahead of the library and so destroyed after it, which keeps the shader tokens in
    // place for as long as the library is loaded.
    std::unique_ptr<Shaders> shaders;
    try {
        shaders = std::make_unique<Shaders>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", app->processName, error.what());
        return 1;
    }
    g_shaders = shaders.get();
    FillArguments();
    sim::Zeb9Library library(sim::Zeb9Library::PathBesideExecutable());
    if (!library.loaded()) {
        std::fprintf(stderr, "%s: %s\n", app->processName, library.error().c_str());
        return 1;
    }
    // The library object lives in main, so this pointer is good for every CaseDevice made below
    // and for none made after main returns.
    g_library = &library;
    // All the selected cases are checked before the first is measured, and the first problem ends
    // the run. No figures are printed for a set in which one case takes another path than its
    // label says.
    for (const Case& c : kCases) {
        if (c.app != app || !Selected(c)) continue;
        if (const std::string problem = CheckCase(c); !problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", app->processName, problem.c_str());
            return 1;
        }
    }
    if (callgrind) {
        // Returns before Google Benchmark is set up, so in this mode its options have no effect.
        MeasureAll(*app, calls);
        return 0;
    }

    RegisterCases(*app);
    // Google Benchmark is given the arguments that are not ours.
    std::vector<char*> arguments;
    for (int k = 0; k < argc; ++k) {
        // The program name always goes first, as Google Benchmark expects. --cases= has to be
        // taken out, because it would otherwise be reported below as unrecognised and end the run.
        if (std::string_view value; k == 0 || !TakeOption(argv[k], "--cases=", value)) arguments.push_back(argv[k]);
    }
    int count = static_cast<int>(arguments.size());
    // Initialize removes the options it knows and lowers count to match, so whatever is left after
    // it is an argument that nobody understood.
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
