// "BF2": four grid vertex shaders drawn with our programs while c10.z and c10.w are zero; the
// host is given a binding before every primitive draw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "apps/draw_time_vertex_shader_shim.hpp"
#include "support/allocation_faults.hpp"
#include "support/floating_point_mode.hpp"
#include "support/shim_device.hpp"
#include "support/token_fixture.hpp"

namespace zeb9 {
namespace {

using namespace ddi;
using sim::SimulatedDevice;
using testing::ElementsAre;
using D = D3DDDI_DEVICEFUNCS;

// A success code other than S_OK. Queued for one host call of two, it shows which call's result
// the shim handed back.
constexpr HRESULT kSFalse = 1;

// The application's shader of a row of the table.
std::string Fixture(std::size_t row) {
    // Size and fingerprint come from the shim's own table, so a test names a row by its index and
    // follows the table when a row changes. The index is not checked here; it must be below the
    // size of `recognised`.
    const RecognisedShader& shader = kDrawTimeVertexShaderShimType.recognised[row];
    return test::TokenFixtureOf(shader.codeSize, shader.fingerprint);
}

// Size and fingerprint must match in the same row. A fixture that agrees in only one of them is a
// near miss, and the test of unrecognised shaders has to keep it.
bool IsRecognised(const test::TokenFixture& fixture) {
    return std::any_of(kDrawTimeVertexShaderShimType.recognised.begin(), kDrawTimeVertexShaderShimType.recognised.end(),
                       [&](const RecognisedShader& row) {
                           return row.codeSize == fixture.sizeInBytes && row.fingerprint == fixture.fingerprint;
                       });
}

// The library's shim of the device, to watch its nodes being released.
const DrawTimeVertexShaderShim& ShimOf(const SimulatedDevice& device) {
    // The cast is unchecked: it holds only for a device opened with this shim type. The reference
    // is of use only while the device has its shim, so it must not be kept past destroy().
    return *static_cast<const DrawTimeVertexShaderShim*>(device.header().shim);
}

using test::HandleOf;

// Calls go in through the device as the runtime would make them, and the adapter logs what reaches
// the host. A test clears that log, acts, then compares the log with what it expects, so a helper
// that clears or takes the log also decides what the next check sees.
class DrawTimeVertexShader : public test::ShimDeviceTest {
protected:
    // The two handles of one creation. The application only ever gets `app`; `replacement` is read
    // from the host's log and stays null unless the creation made exactly two host calls.
    struct Created {
        HANDLE app = nullptr;
        HANDLE replacement = nullptr;  // as the host made it, whether or not the shim kept it
    };

    // Sends one creation through the shim and works out the pair from the host's log. The size is
    // passed apart from the tokens because it is what the shim and the host are told, whatever the
    // vector holds. A result other than `expected` fails the test but does not stop it.
    Created Create(SimulatedDevice& device, const std::vector<std::uint32_t>& tokens, UINT size,
                   HRESULT expected = S_OK) {
        // The count of calls below is only right if the log holds nothing but this creation.
        adapter->clearCalls();
        D3DDDIARG_CREATEVERTEXSHADERFUNC create{size, nullptr};
        EXPECT_EQ(device.call<&D::pfnCreateVertexShaderFunc>(&create, static_cast<const UINT*>(tokens.data())),
                  expected);
        Created created{create.ShaderHandle, nullptr};
        const std::vector<sim::HostCall>& calls = adapter->calls();
        // Two calls are the application's shader and then its replacement. An unrecognised shader
        // or a refused first creation makes one call, and a creation undone with deletes makes
        // three or more, so these leave the replacement null.
        if (calls.size() == 2) created.replacement = calls[1].createdHandle;
        return created;
    }
    Created Create(SimulatedDevice& device, const std::string& name, HRESULT expected = S_OK) {
        const test::TokenFixture fixture = test::LoadTokenFixture(name);
        return Create(device, fixture.tokens, fixture.sizeInBytes, expected);
    }

    // Each register is four floats, so `values` must hold at least 4 * count of them; nothing here
    // checks it.
    static HRESULT SetConstants(SimulatedDevice& device, UINT reg, UINT count, const std::vector<float>& values) {
        const D3DDDIARG_SETVERTEXSHADERCONST record{reg, count};
        return device.call<&D::pfnSetVertexShaderConst>(&record, static_cast<const void*>(values.data()));
    }
    // c10 alone, with x and y that must not count.
    static HRESULT SetC10(SimulatedDevice& device, float z, float w) {
        // The components lie in the order x, y, z, w. With x = 1 and y = 2, a shim that tested the
        // whole register would never find it zero, and the tests that expect a replacement would
        // fail.
        return SetConstants(device, 10, 1, {1, 2, z, w});
    }
    static HRESULT Bind(SimulatedDevice& device, HANDLE shader) {
        return device.call<&D::pfnSetVertexShaderFunc>(shader);
    }
    // The shaders the host was bound to since the last look.
    std::vector<HANDLE> HostBinds() { return TakeHandlesPassedTo(entry_index::pfnSetVertexShaderFunc); }
    // The shader the next draw binds, with `bound` bound.
    std::vector<HANDLE> DrawnWith(SimulatedDevice& device, HANDLE bound) {
        Bind(device, bound);
        // Cleared between the bind and the draw, so that the result holds only what the draw
        // itself gave the host.
        adapter->clearCalls();
        Draw(device);
        return HostBinds();
    }
};

// Goes through the whole table: both creations must reach the host in order, the second with the
// row's program, and a draw must then show that the pair was recorded and not merely created.
TEST_F(DrawTimeVertexShader, EachRowsShaderGetsItsReplacementCreatedNextToIt) {
    SimulatedDevice& device = OpenDevice();
    // With c10.z and c10.w zero the draw picks the replacement, which is the only way to see the
    // recorded pair from outside.
    ASSERT_EQ(SetC10(device, 0, 0), S_OK);
    for (std::size_t row = 0; row < kDrawTimeVertexShaderShimType.recognised.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const test::TokenFixture fixture = test::LoadTokenFixture(Fixture(row));
        // The replacement's result is the caller's.
        device.results().queue(entry_index::pfnCreateVertexShaderFunc, S_OK);
        // Queued results are used up in order: S_OK answers the application's shader and S_FALSE
        // the replacement. The caller seeing S_FALSE proves that the second result is the one
        // returned.
        device.results().queue(entry_index::pfnCreateVertexShaderFunc, kSFalse);
        const Created created = Create(device, fixture.tokens, fixture.sizeInBytes, kSFalse);
        const std::vector<sim::HostCall>& calls = adapter->calls();
        ASSERT_THAT(HostCallNames(), ElementsAre("pfnCreateVertexShaderFunc", "pfnCreateVertexShaderFunc"));
        // The application's shader reaches the host untouched, and its handle the caller.
        EXPECT_EQ(calls[0].arguments.at(0).as<D3DDDIARG_CREATEVERTEXSHADERFUNC>().Size, fixture.sizeInBytes);
        // An ASSERT, since the comparison below reads this many bytes and must not run past a
        // shorter copy.
        ASSERT_EQ(calls[0].arguments.at(1).bytes.size(), fixture.sizeInBytes);
        EXPECT_EQ(std::memcmp(calls[0].arguments.at(1).bytes.data(), fixture.tokens.data(), fixture.sizeInBytes), 0);
        EXPECT_EQ(created.app, calls[0].createdHandle);
        const D3DDDIARG_CREATEVERTEXSHADERFUNC record = calls[1].arguments.at(0).as<D3DDDIARG_CREATEVERTEXSHADERFUNC>();
        const std::span<const std::uint32_t> program = kDrawTimeVertexShaderShimType.recognised[row].replacement;
        EXPECT_EQ(record.Size, program.size_bytes());
        // The replacement goes to the host in a record whose handle starts out null, so the handle
        // already given for the application's shader does not leak into the second creation.
        EXPECT_EQ(record.ShaderHandle, nullptr);
        ASSERT_EQ(calls[1].arguments.at(1).bytes.size(), program.size_bytes());
        EXPECT_EQ(std::memcmp(calls[1].arguments.at(1).bytes.data(), program.data(), program.size_bytes()), 0);
        EXPECT_THAT(DrawnWith(device, created.app), ElementsAre(created.replacement));
    }
}

// Every other fixture: among them each row's shader with another fingerprint at its size, and
// its tokens with 4 bytes more in the size.
TEST_F(DrawTimeVertexShader, NearMissesAndOtherShadersAreNotRecognised) {
    SimulatedDevice& device = OpenDevice();
    // The switch is on, so a shader recognised by mistake would be drawn with another handle. With
    // the switch off the draw check would pass either way.
    ASSERT_EQ(SetC10(device, 0, 0), S_OK);
    for (const std::string& name : test::TokenFixtureNames()) {
        SCOPED_TRACE(name);
        const test::TokenFixture fixture = test::LoadTokenFixture(name);
        if (IsRecognised(fixture)) continue;
        const Created created = Create(device, fixture.tokens, fixture.sizeInBytes);
        // One host creation means that no replacement was made; the draw below then shows that the
        // handle is bound as it is.
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnCreateVertexShaderFunc"));
        EXPECT_THAT(DrawnWith(device, created.app), ElementsAre(created.app));
    }
}

// Follows the switch through off, on, off and on again with one shader bound at the start. The
// application does not bind again after a constant write, so the choice has to be made at the
// draw.
TEST_F(DrawTimeVertexShader, DrawsTheRecognisedShaderWithItsReplacementWhileC10zwAreZero) {
    SimulatedDevice& device = OpenDevice();
    const Created created = Create(device, Fixture(0));
    // The creation left its two calls in the log, and the check after the bind expects it empty.
    adapter->clearCalls();
    // The binding reaches the host only with the draw; the switch starts off.
    EXPECT_EQ(Bind(device, created.app), S_OK);
    EXPECT_TRUE(HostCallNames().empty());
    EXPECT_EQ(Draw(device), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetVertexShaderFunc", "pfnDrawPrimitive"));
    EXPECT_THAT(HostBinds(), ElementsAre(created.app));

    // No new bind comes between this write and the draw: the recorded binding is the same, only
    // the shader picked for it changes.
    ASSERT_EQ(SetC10(device, 0, 0), S_OK);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(created.replacement));
    // One component that is not zero is enough to turn the switch off; z is still zero here.
    ASSERT_EQ(SetC10(device, 0, 0.5f), S_OK);
    // Every draw binds, the same shader or not.
    Draw(device);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(created.app, created.app));
    ASSERT_EQ(SetC10(device, 0, 0), S_OK);
    // A null binding has no replacement, so it reaches the host as null even while the switch is
    // on.
    EXPECT_THAT(DrawnWith(device, nullptr), ElementsAre(nullptr));
}

// Only +0 and -0 are zero, also in the floating-point modes games set, which take denormals for 0.
TEST_F(DrawTimeVertexShader, OnlySignedZerosCountAsZeroInEveryFloatingPointMode) {
    SimulatedDevice& device = OpenDevice();
    const Created created = Create(device, Fixture(0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The smallest normal float less the smallest denormal, 2^-126 - 2^-149, is the denormal
    // closest to the normal range. It is worked out before a mode is set, because with results
    // flushed to zero it would become 0 and the case would test nothing.
    const float largestDenormal = std::numeric_limits<float>::min() - tiny;
    struct Case {
        float z, w;
        bool substituted;
    };
    for (const test::FloatingPointMode& mode : test::kFloatingPointModes) {
        // Covers the constant write as well as the draw, so the mode is in force at whichever of
        // the two the shim looks at the values.
        const test::FloatingPointModeScope scope(mode);
        for (const Case& c :
             {Case{-0.0f, 0, true}, Case{0, -0.0f, true}, Case{-0.0f, -0.0f, true}, Case{nan, 0, false},
              Case{0, nan, false}, Case{tiny, 0, false}, Case{0, -tiny, false}, Case{largestDenormal, -0.0f, false},
              Case{0, -largestDenormal, false}, Case{0, 0, true}}) {
            SCOPED_TRACE(std::string(mode.name) + ": " + test::FloatBits(c.z) + ", " + test::FloatBits(c.w));
            ASSERT_EQ(SetC10(device, c.z, c.w), S_OK);
            EXPECT_THAT(DrawnWith(device, created.app), ElementsAre(c.substituted ? created.replacement : created.app));
        }
    }
}

// Every register but c10 says the opposite, so that reading the wrong one shows.
TEST_F(DrawTimeVertexShader, AWriteDecidesByC10WhereverItIsInTheWrite) {
    SimulatedDevice& device = OpenDevice();
    const Created created = Create(device, Fixture(0));
    struct Case {
        UINT reg, count;
        bool coversC10;
    };
    // Register 8 with count 3 writes c8 to c10, so c10 is the last; register 8 with count 2 stops
    // at c9. Register 10 with count 0 starts at c10 but writes nothing, so it must not change the
    // switch.
    const Case cases[] = {{10, 1, true}, {10, 4, true},  {9, 3, true},   {8, 3, true},   {0, 11, true},
                          {8, 2, false}, {11, 1, false}, {11, 6, false}, {10, 0, false}, {0, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("register " + std::to_string(c.reg) + " count " + std::to_string(c.count));
        for (const bool zero : {true, false}) {
            // Starting from the opposite state, a write that covers c10 has to change the switch
            // to pass, and one that does not must leave this state in place.
            ASSERT_EQ(SetC10(device, 0, zero ? 1.0f : 0.0f), S_OK);  // the other state first
            // At least one register's worth, so that the pointer passed is a real one even when
            // the count is 0.
            std::vector<float> values(4 * std::max<UINT>(c.count, 1), 0.0f);
            for (UINT n = 0; n < c.count; ++n) {
                const bool isC10 = c.reg + n == 10;
                // When `zero` is true, c10 gets 0 and its neighbours 3; when it is false, c10 gets
                // 3 and its neighbours 0. Reading one register too early or too late thus gives
                // the wrong answer in both runs.
                const float zw = isC10 == zero ? 0.0f : 3.0f;
                values[4 * n + 2] = zw;
                values[4 * n + 3] = zw;
            }
            adapter->clearCalls();
            ASSERT_EQ(SetConstants(device, c.reg, c.count, values), S_OK);
            // The write reaches the host as it was made.
            ASSERT_THAT(HostCallNames(), ElementsAre("pfnSetVertexShaderConst"));
            const auto record = LastHostCall().arguments.at(0).as<D3DDDIARG_SETVERTEXSHADERCONST>();
            EXPECT_EQ(record.Register, c.reg);
            EXPECT_EQ(record.Count, c.count);
            ASSERT_EQ(LastHostCall().arguments.at(1).bytes.size(), 16u * c.count);
            // With nothing to compare, the logged bytes may have no storage, and memcmp must not
            // be given a null pointer.
            if (c.count != 0) {
                EXPECT_EQ(std::memcmp(LastHostCall().arguments.at(1).bytes.data(), values.data(), 16u * c.count), 0);
            }
            // A write that misses c10 leaves the state set before it, which is the opposite of
            // `zero`. For register 11, count 1 and `zero` true, c10.w is still 1, so the
            // application's own shader is expected.
            const bool substituted = c.coversC10 ? zero : !zero;
            EXPECT_THAT(DrawnWith(device, created.app), ElementsAre(substituted ? created.replacement : created.app))
                << (zero ? "c10.zw zero" : "c10.zw not zero");
        }
    }
}

// The switch may follow a write only once the host has accepted it. Here the host refuses 1, 1, so
// the zeros written before still count and the replacement is still drawn.
TEST_F(DrawTimeVertexShader, AFailedConstantWriteLeavesTheSwitchAsItWas) {
    SimulatedDevice& device = OpenDevice();
    const Created created = Create(device, Fixture(1));
    ASSERT_EQ(SetC10(device, 0, 0), S_OK);
    device.results().queue(entry_index::pfnSetVertexShaderConst, E_INVALIDARG);
    EXPECT_EQ(SetC10(device, 1, 1), E_INVALIDARG);
    EXPECT_THAT(DrawnWith(device, created.app), ElementsAre(created.replacement));
}

// Takes each of the four primitive draws through two rounds: one where the host accepts the bind
// and fails the draw, and one where it refuses the bind.
TEST_F(DrawTimeVertexShader, EveryPrimitiveDrawBindsFirstAndPassesItsArguments) {
    SimulatedDevice& device = OpenDevice();
    const Created created = Create(device, Fixture(2));
    ASSERT_EQ(SetC10(device, 0, 0), S_OK);
    const D3DDDIARG_DRAWPRIMITIVE draw{D3DPT_TRIANGLESTRIP, 3, 7};
    const D3DDDIARG_DRAWINDEXEDPRIMITIVE indexed{};
    const D3DDDIARG_DRAWPRIMITIVE2 draw2{};
    const D3DDDIARG_DRAWINDEXEDPRIMITIVE2 indexed2{};
    const UINT indices[3] = {0, 1, 2};
    const UINT flags[1] = {5};
    struct DrawKind {
        std::string name;
        std::size_t index;
        std::function<HRESULT()> draw;
        std::vector<std::uint64_t> arguments;  // as the host must see them
    };
    // The log keeps arguments as 64-bit values, so pointers are widened in the same way. Comparing
    // addresses shows that the shim passes on the caller's own records and arrays, not copies.
    const auto address = [](const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); };
    const std::vector<DrawKind> kinds = {
        {"pfnDrawPrimitive",
         entry_index::pfnDrawPrimitive,
         [&] { return device.call<&D::pfnDrawPrimitive>(&draw, static_cast<const UINT*>(flags)); },
         {address(&draw), address(flags)}},
        {"pfnDrawIndexedPrimitive",
         entry_index::pfnDrawIndexedPrimitive,
         [&] { return device.call<&D::pfnDrawIndexedPrimitive>(&indexed); },
         {address(&indexed)}},
        {"pfnDrawPrimitive2",
         entry_index::pfnDrawPrimitive2,
         [&] { return device.call<&D::pfnDrawPrimitive2>(&draw2); },
         {address(&draw2)}},
        {"pfnDrawIndexedPrimitive2",
         entry_index::pfnDrawIndexedPrimitive2,
         [&] {
             return device.call<&D::pfnDrawIndexedPrimitive2>(&indexed2, UINT{12}, static_cast<const void*>(indices),
                                                              static_cast<const UINT*>(flags));
         },
         {address(&indexed2), 12, address(indices), address(flags)}},
    };
    for (const DrawKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Bind(device, created.app);
        adapter->clearCalls();
        // The failure is queued for the draw, not for the bind, so E_FAIL coming back shows that
        // the draw's own result is returned.
        device.results().queue(kind.index, E_FAIL);
        EXPECT_EQ(kind.draw(), E_FAIL);
        ASSERT_THAT(HostCallNames(), ElementsAre("pfnSetVertexShaderFunc", kind.name));
        std::vector<std::uint64_t> passed;
        // Call 0 is the bind and call 1 the draw. This has to be read before HostBinds() below,
        // which takes the calls out of the log.
        for (const sim::Argument& argument : adapter->calls().at(1).arguments) passed.push_back(argument.value);
        EXPECT_EQ(passed, kind.arguments);
        EXPECT_THAT(HostBinds(), ElementsAre(created.replacement));
        // A bind the host refuses is returned, and nothing is drawn.
        device.results().queue(entry_index::pfnSetVertexShaderFunc, E_INVALIDARG);
        EXPECT_EQ(kind.draw(), E_INVALIDARG);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetVertexShaderFunc"));
        adapter->clearCalls();
    }
}

// The host's binding may differ from the application's at a patch draw.
TEST_F(DrawTimeVertexShader, PatchDrawsReachTheHostWithoutABinding) {
    SimulatedDevice& device = OpenDevice();
    const Created created = Create(device, Fixture(3));
    Bind(device, created.app);
    // The runtime's table holds the host's own functions for both patch draws. The shim does not
    // see these draws and so has no chance to bind before them.
    EXPECT_EQ(device.runtimeFuncs().pfnDrawRectPatch, device.hostFuncs().pfnDrawRectPatch);
    EXPECT_EQ(device.runtimeFuncs().pfnDrawTriPatch, device.hostFuncs().pfnDrawTriPatch);
    adapter->clearCalls();
    const D3DDDIARG_DRAWRECTPATCH rect{3};
    const D3DDDIARG_DRAWTRIPATCH tri{4};
    device.call<&D::pfnDrawRectPatch>(&rect, static_cast<const D3DDDIRECTPATCH_INFO*>(nullptr),
                                      static_cast<const FLOAT*>(nullptr));
    device.call<&D::pfnDrawTriPatch>(&tri, static_cast<const D3DDDITRIPATCH_INFO*>(nullptr),
                                     static_cast<const FLOAT*>(nullptr));
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDrawRectPatch", "pfnDrawTriPatch"));
}

// The binding is the shim's to give, so a host failure queued for it waits for the draw.
TEST_F(DrawTimeVertexShader, BindingOnlyRecords) {
    SimulatedDevice& device = OpenDevice();
    const Created created = Create(device, Fixture(0));
    adapter->clearCalls();
    device.results().queue(entry_index::pfnSetVertexShaderFunc, E_FAIL);
    EXPECT_EQ(Bind(device, created.app), S_OK);
    EXPECT_EQ(Bind(device, nullptr), S_OK);
    EXPECT_TRUE(HostCallNames().empty());
    EXPECT_EQ(Draw(device), E_FAIL);
    EXPECT_THAT(HostBinds(), ElementsAre(nullptr));
}

// The application's shader is deleted first and its replacement second, and the second delete is
// made even when the first fails. The first failure is returned; with none, the replacement's
// result is, so S_OK then S_FALSE gives S_FALSE, while E_INVALIDARG then E_FAIL gives
// E_INVALIDARG.
TEST_F(DrawTimeVertexShader, DeletingARecognisedShaderDeletesItsReplacementFirstFailureFirst) {
    struct Case {
        HRESULT app, replacement, returned;
    };
    SimulatedDevice& device = OpenDevice();
    for (const Case& c : {Case{S_OK, kSFalse, kSFalse}, Case{S_OK, E_FAIL, E_FAIL},
                          Case{E_INVALIDARG, S_OK, E_INVALIDARG}, Case{E_INVALIDARG, E_FAIL, E_INVALIDARG}}) {
        SCOPED_TRACE(std::to_string(c.app) + " then " + std::to_string(c.replacement));
        const Created created = Create(device, Fixture(0));
        // The node has to be looked up and watched before the delete, while the tree still holds
        // it.
        test::WatchRelease(NewestReplacementNode(ShimOf(device).replacementTree, created.app));
        adapter->clearCalls();
        device.results().queue(entry_index::pfnDeleteVertexShaderFunc, c.app);
        device.results().queue(entry_index::pfnDeleteVertexShaderFunc, c.replacement);
        EXPECT_EQ(device.call<&D::pfnDeleteVertexShaderFunc>(created.app), c.returned);
        ASSERT_THAT(HostCallNames(), ElementsAre("pfnDeleteVertexShaderFunc", "pfnDeleteVertexShaderFunc"));
        // Releases can be seen only where the test's allocation hooks reach the library; elsewhere
        // the host calls and the draw below are the evidence.
        if (test::AllocationFaultsReachLibrary()) {
            EXPECT_TRUE(test::WatchedBlockReleased());
        }
        EXPECT_EQ(HandleOf(adapter->calls()[0].arguments.at(0)), created.app);
        EXPECT_EQ(HandleOf(adapter->calls()[1].arguments.at(0)), created.replacement);
        // The node is gone whatever the host said: the handle is the host's to give again.
        ASSERT_EQ(SetC10(device, 0, 0), S_OK);
        EXPECT_THAT(DrawnWith(device, created.app), ElementsAre(created.app));
        // A second delete of the same handle finds no node, so it is passed to the host once. The
        // draw check above has already taken its calls out of the log.
        EXPECT_EQ(device.call<&D::pfnDeleteVertexShaderFunc>(created.app), S_OK);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnDeleteVertexShaderFunc"));
    }
}

TEST_F(DrawTimeVertexShader, DeletingAnyOtherShaderReachesTheHostOnce) {
    SimulatedDevice& device = OpenDevice();
    const Created recognised = Create(device, Fixture(0));
    const Created other = Create(device, "vs11-844-6bc980b17810306f-nearmiss-word.tokens");
    // An unrecognised shader, null, and the handle of a replacement. The last shows that nodes are
    // found by the application's handle only: deleting a replacement by its own handle does not
    // take the application's shader along.
    for (const HANDLE shader : {other.app, static_cast<HANDLE>(nullptr), recognised.replacement}) {
        adapter->clearCalls();
        device.results().queue(entry_index::pfnDeleteVertexShaderFunc, E_INVALIDARG);
        EXPECT_EQ(device.call<&D::pfnDeleteVertexShaderFunc>(shader), E_INVALIDARG);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnDeleteVertexShaderFunc"));
    }
}

// The list is walked and unlinked at its head, middle and tail.
TEST_F(DrawTimeVertexShader, EachRecognisedShaderKeepsItsOwnReplacement) {
    SimulatedDevice& device = OpenDevice();
    ASSERT_EQ(SetC10(device, 0, 0), S_OK);
    std::vector<Created> shaders;
    // Row 0 is created twice, so two handles share one program yet need separate replacements. The
    // pair must be kept by the application's handle and not by the row.
    for (const unsigned row : {0u, 0u, 2u, 1u}) shaders.push_back(Create(device, Fixture(row)));
    for (const std::size_t gone : {std::size_t{1}, std::size_t{3}, std::size_t{0}}) {
        adapter->clearCalls();
        device.call<&D::pfnDeleteVertexShaderFunc>(shaders[gone].app);
        EXPECT_EQ(HandleOf(adapter->calls().at(1).arguments.at(0)), shaders[gone].replacement);
        // Once its node is gone the handle is drawn as it is. Storing it as its own replacement
        // lets the loop below check the deleted and the remaining shaders alike, so a removal that
        // lost another node would show.
        shaders[gone].replacement = shaders[gone].app;
        for (const Created& shader : shaders)
            EXPECT_THAT(DrawnWith(device, shader.app), ElementsAre(shader.replacement));
    }
}

// When the host refuses the application's shader there is nothing to replace: its result is
// returned and the replacement is not tried.
TEST_F(DrawTimeVertexShader, AFailedCreationRecognisesNothing) {
    SimulatedDevice& device = OpenDevice();
    ASSERT_EQ(SetC10(device, 0, 0), S_OK);
    device.results().queue(entry_index::pfnCreateVertexShaderFunc, E_OUTOFMEMORY);
    Create(device, Fixture(0), E_OUTOFMEMORY);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnCreateVertexShaderFunc"));
}

// The caller is told of the failure, and what the creation made goes again, the last made first:
// a failed replacement takes the application's shader along, a node that cannot be allocated its
// replacement too. A host without a delete keeps them.
TEST_F(DrawTimeVertexShader, AFailedCreationDeletesWhatItMade) {
    struct Case {
        const char* name;
        HRESULT replacementResult;
        bool nodeAllocationFails;
        bool hostDeletes;
    };
    const Case cases[] = {
        {"replacement fails", E_FAIL, false, true},
        {"replacement out of memory", E_OUTOFMEMORY, false, true},
        {"node allocation fails", S_OK, true, true},
        {"node allocation fails after S_FALSE", kSFalse, true, true},
        {"replacement fails, no host delete", E_FAIL, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The allocation cases need a failure injected into the library itself, which cannot be
        // done when it has its own heap.
        if (c.nodeAllocationFails && !test::AllocationFaultsReachLibrary()) continue;  // the DLL's own heap
        std::bitset<kDeviceFuncCount> nullEntries;
        if (!c.hostDeletes) nullEntries.set(entry_index::pfnDeleteVertexShaderFunc);
        // A new device for each case, since the host's null entries are fixed when it is opened.
        SimulatedDevice& device = OpenDevice({}, nullEntries);
        ASSERT_EQ(SetC10(device, 0, 0), S_OK);
        const test::TokenFixture fixture = test::LoadTokenFixture(Fixture(3));
        device.results().queue(entry_index::pfnCreateVertexShaderFunc, S_OK);
        device.results().queue(entry_index::pfnCreateVertexShaderFunc, c.replacementResult);
        // Armed only after the device is open and the constants are written, so that the
        // allocation that fails is the one made during the creation under test.
        if (c.nodeAllocationFails) test::FailNextLibraryAllocation();
        // A failed node gives E_OUTOFMEMORY whatever the host said about the replacement, so even
        // S_FALSE does not come through.
        const HRESULT expected = c.nodeAllocationFails ? E_OUTOFMEMORY : c.replacementResult;
        adapter->clearCalls();
        D3DDDIARG_CREATEVERTEXSHADERFUNC create{fixture.sizeInBytes, nullptr};
        EXPECT_EQ(device.call<&D::pfnCreateVertexShaderFunc>(&create, fixture.tokens.data()), expected);
        if (c.nodeAllocationFails) {
            // Confirms that the injected failure was really met; otherwise it could stay armed and
            // hit a later allocation.
            EXPECT_TRUE(test::TakeInjectedFailure());
        }
        const std::vector<sim::HostCall> calls = adapter->calls();
        ASSERT_GE(calls.size(), 2u);
        std::vector<std::string> expectedCalls = {"pfnCreateVertexShaderFunc", "pfnCreateVertexShaderFunc"};
        std::vector<HANDLE> expectedDeletes;
        if (c.hostDeletes) {
            // Only a replacement that the host did create is deleted, and it goes before the
            // application's shader. With a failed replacement the application's shader is the only
            // delete.
            if (c.nodeAllocationFails) expectedDeletes.push_back(calls[1].createdHandle);
            expectedDeletes.push_back(calls[0].createdHandle);
        }
        for (std::size_t k = 0; k < expectedDeletes.size(); ++k) expectedCalls.push_back("pfnDeleteVertexShaderFunc");
        EXPECT_EQ(HostCallNames(), expectedCalls);
        EXPECT_EQ(HandlesPassedTo(entry_index::pfnDeleteVertexShaderFunc), expectedDeletes);
        // Nothing was recorded: the shader is drawn as it is.
        EXPECT_THAT(DrawnWith(device, create.ShaderHandle), ElementsAre(create.ShaderHandle));
    }
}

// The replacements end with the device in the host; the nodes with the shim.
TEST_F(DrawTimeVertexShader, DestructionLeavesTheReplacementsToTheHost) {
    SimulatedDevice& device = OpenDevice();
    Create(device, Fixture(0));
    Create(device, Fixture(1));
    // The node below the root, which a release of the root alone would leave.
    const ReplacementNode* root = ShimOf(device).replacementTree;
    // Two creations give a root and one node below it. Which side it is on depends on the handles
    // the host gave out, so both are tried.
    test::WatchRelease(root->below[0] != nullptr ? root->below[0] : root->below[1]);
    adapter->clearCalls();
    EXPECT_EQ(device.destroy(), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDestroyDevice"));
    if (test::AllocationFaultsReachLibrary()) {
        EXPECT_TRUE(test::WatchedBlockReleased());
    }
}

// A null entry tells the runtime that the host lacks the function. Putting a shim function there
// would offer one with nothing behind it.
TEST_F(DrawTimeVertexShader, EntriesTheHostLeftNullStayNull) {
    std::bitset<kDeviceFuncCount> nullEntries;
    nullEntries.set(entry_index::pfnCreateVertexShaderFunc);
    nullEntries.set(entry_index::pfnDrawPrimitive2);
    SimulatedDevice& device = OpenDevice({}, nullEntries);
    EXPECT_EQ(device.runtimeFuncs().pfnCreateVertexShaderFunc, nullptr);
    EXPECT_EQ(device.runtimeFuncs().pfnDrawPrimitive2, nullptr);
    // The complete list of entries the library replaces on this device, so replacing one more or
    // one fewer in the shim means changing it here too.
    EXPECT_EQ(device.entriesChangedByLibrary(), (std::vector<std::size_t>{10, 11, 15, 24, 43, 44, 91}));
}

// A host that takes no vertex shader binding still draws.
TEST_F(DrawTimeVertexShader, WithoutAHostBindTheDrawsStillGoOn) {
    std::bitset<kDeviceFuncCount> nullEntries;
    nullEntries.set(entry_index::pfnSetVertexShaderFunc);
    SimulatedDevice& device = OpenDevice({}, nullEntries);
    EXPECT_EQ(device.runtimeFuncs().pfnSetVertexShaderFunc, nullptr);
    // With no host function to call, the draw must skip the bind instead of calling through null
    // or failing, and still return the host's result for the draw.
    EXPECT_EQ(Draw(device), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDrawPrimitive"));
}

}  // namespace
}  // namespace zeb9
