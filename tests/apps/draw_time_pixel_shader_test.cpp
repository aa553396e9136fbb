// "fifa": the volume lookup drawn in place of one application shader while c0.x is zero.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "apps/draw_time_pixel_shader_shim.hpp"
#include "apps/volume_lookup_program.hpp"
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

// The application's shader of the table's one row.
std::string Recognised() {
    // The fixture is looked up by the row's own size and fingerprint, so a changed row needs a
    // fixture with matching tokens, and the tests below need no edit. Row 0 must exist.
    const RecognisedShader& shader = kDrawTimePixelShaderShimType.recognised[0];
    return test::TokenFixtureOf(shader.codeSize, shader.fingerprint);
}

class DrawTimePixelShader : public test::ShimDeviceTest {
protected:
    // Opens a device and notes the replacement the library had the host create.
    SimulatedDevice& Open(const std::bitset<kDeviceFuncCount>& nullEntries = {}) {
        // EXPECT is used rather than ASSERT because a fatal assertion returns without a value,
        // which a function returning a reference cannot do.
        EXPECT_TRUE(library.loaded()) << library.error();
        adapter = std::make_unique<sim::SimulatedAdapter>();
        EXPECT_EQ(adapter->open(library), 0);
        SimulatedDevice& device = adapter->createDevice(0, nullEntries);
        EXPECT_EQ(device.createResult(), S_OK);
        // The application has created nothing yet, so a pixel shader creation found here is the
        // library's own. With none, replacement stays null; with several, it holds the last handle
        // while creationCalls keeps them all.
        for (const sim::HostCall& call : adapter->calls()) {
            if (call.table == sim::Table::Device && call.index == entry_index::pfnCreatePixelShader) {
                creationCalls.push_back(call);
                replacement = call.createdHandle;
            }
        }
        // The calls made while the device was created are dropped, so that the exact call lists
        // the tests compare hold only what the tests cause. The creations were copied out above.
        adapter->clearCalls();
        return device;
    }

    // The size is given apart from the tokens so that a test can state one that does not match
    // them, and the expected result so that a test can have the host fail the creation.
    HANDLE Create(SimulatedDevice& device, const std::vector<std::uint32_t>& tokens, UINT size,
                  HRESULT expected = S_OK) {
        D3DDDIARG_CREATEPIXELSHADER create{size, nullptr};
        EXPECT_EQ(device.call<&D::pfnCreatePixelShader>(&create, tokens.data()), expected);
        return create.ShaderHandle;
    }
    HANDLE Create(SimulatedDevice& device, const std::string& name) {
        const test::TokenFixture fixture = test::LoadTokenFixture(name);
        return Create(device, fixture.tokens, fixture.sizeInBytes);
    }

    // The array holds two registers, so count must not exceed 2. With x = 0 and count = 2, c0
    // becomes (0, 5, 5, 5) and c1 (7, 7, 7, 7); the nonzero filler exposes a hook that looks at a
    // component other than the first x.
    static HRESULT SetC0(SimulatedDevice& device, float x, UINT reg = 0, UINT count = 1) {
        const float values[8] = {x, 5, 5, 5, 7, 7, 7, 7};
        const D3DDDIARG_SETPIXELSHADERCONST record{reg, count};
        return device.call<&D::pfnSetPixelShaderConst>(&record, static_cast<const FLOAT*>(values));
    }
    static HRESULT Bind(SimulatedDevice& device, HANDLE shader) { return device.call<&D::pfnSetPixelShader>(shader); }
    static HRESULT Delete(SimulatedDevice& device, HANDLE shader) {
        return device.call<&D::pfnDeletePixelShader>(shader);
    }
    // The shaders given to the host's binds since the last look.
    std::vector<HANDLE> HostBinds() { return TakeHandlesPassedTo(entry_index::pfnSetPixelShader); }

    std::vector<sim::HostCall> creationCalls;
    HANDLE replacement = nullptr;
};

TEST_F(DrawTimePixelShader, TheReplacementIsCreatedWithTheDevice) {
    Open();
    ASSERT_EQ(creationCalls.size(), 1u);
    const sim::HostCall& call = creationCalls[0];
    EXPECT_EQ(call.arguments.at(0).as<D3DDDIARG_CREATEPIXELSHADER>().CodeSize, kVolumeLookupProgram.sizeInBytes());
    // Fatal on a mismatch, because memcmp below reads the program's full size from the recorded
    // bytes and would run past the end of a shorter record.
    ASSERT_EQ(call.arguments.at(1).bytes.size(), kVolumeLookupProgram.sizeInBytes());
    EXPECT_EQ(std::memcmp(call.arguments.at(1).bytes.data(), kVolumeLookupProgram.tokens.data(),
                          kVolumeLookupProgram.sizeInBytes()),
              0);
    EXPECT_NE(replacement, nullptr);
}

TEST_F(DrawTimePixelShader, DrawsTheRecognisedShaderWithTheReplacementWhileC0xIsZero) {
    SimulatedDevice& device = Open();
    const HANDLE recognised = Create(device, Recognised());
    // Removes the creation from the list, so that the empty list expected after Bind speaks for
    // the bind alone.
    adapter->clearCalls();
    // Binding reaches the host only at the draw.
    EXPECT_EQ(Bind(device, recognised), S_OK);
    EXPECT_TRUE(HostCallNames().empty());
    // No constant has been written yet, and the replacement is still expected: the shim has to
    // start with c0.x taken as zero.
    EXPECT_EQ(Draw(device), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShader", "pfnDrawPrimitive"));
    EXPECT_THAT(HostBinds(), ElementsAre(replacement));

    ASSERT_EQ(SetC0(device, 1.0f), S_OK);
    EXPECT_EQ(Draw(device), S_OK);
    EXPECT_THAT(HostBinds(), ElementsAre(recognised));
    // Only x decides: (0, 5, 5, 5) selects the replacement again.
    ASSERT_EQ(SetC0(device, 0.0f), S_OK);
    EXPECT_EQ(Draw(device), S_OK);
    EXPECT_THAT(HostBinds(), ElementsAre(replacement));
    // From 0.0 to -0.0 the choice stays the same, so the draw must not bind again.
    ASSERT_EQ(SetC0(device, -0.0f), S_OK);
    EXPECT_EQ(Draw(device), S_OK);
    EXPECT_THAT(HostBinds(), ElementsAre());
    ASSERT_EQ(SetC0(device, std::numeric_limits<float>::quiet_NaN()), S_OK);
    EXPECT_EQ(Draw(device), S_OK);
    EXPECT_THAT(HostBinds(), ElementsAre(recognised));
}

// Only +0 and -0 are zero, also in the floating-point modes games set, which take denormals for 0.
TEST_F(DrawTimePixelShader, OnlySignedZerosCountAsZeroInEveryFloatingPointMode) {
    SimulatedDevice& device = Open();
    const HANDLE recognised = Create(device, Recognised());
    Bind(device, recognised);
    const float tiny = std::numeric_limits<float>::denorm_min();
    // Worked out before a mode is set: where denormals are taken for zero, subtracting tiny would
    // change nothing and give the smallest normal number. Here the bits go from 0x00800000 to
    // 0x007FFFFF, one step below it.
    const float largestDenormal = std::numeric_limits<float>::min() - tiny;
    // Kept across cases and modes, since a draw whose choice has not changed makes no bind to
    // read. After -tiny has bound the application's shader, the three cases that follow bind
    // nothing and are judged by this value; the next mode's 0.0 then binds the replacement again.
    HANDLE hostShader = nullptr;
    struct Case {
        float x;
        bool substituted;
    };
    for (const test::FloatingPointMode& mode : test::kFloatingPointModes) {
        // Covers both the write and the draw, so the shim runs in this mode whether it tests the
        // value when it is written or when it draws.
        const test::FloatingPointModeScope scope(mode);
        // Zeros and the smallest denormals alternate, so each of the first four cases has to
        // switch the shader. A test that took tiny for zero would leave the replacement bound and
        // fail at the second case.
        for (const Case& c :
             {Case{0.0f, true}, Case{tiny, false}, Case{-0.0f, true}, Case{-tiny, false}, Case{largestDenormal, false},
              Case{-largestDenormal, false}, Case{std::numeric_limits<float>::min(), false}}) {
            SCOPED_TRACE(std::string(mode.name) + ": " + test::FloatBits(c.x));
            ASSERT_EQ(SetC0(device, c.x), S_OK);
            adapter->clearCalls();
            EXPECT_EQ(Draw(device), S_OK);
            // The host is bound only where the choice changes; its last bind is what it draws with.
            const std::vector<HANDLE> binds = HandlesPassedTo(entry_index::pfnSetPixelShader);
            if (!binds.empty()) hostShader = binds.back();
            EXPECT_EQ(hostShader, c.substituted ? replacement : recognised);
        }
    }
}

// Starts from x = 1 with the application's shader at the host. Each of the next three writes
// carries x = 0 and would switch to the replacement if it counted, so a single draw without a bind
// rules out all three.
TEST_F(DrawTimePixelShader, OnlyAWriteOfC0ThatTheHostTookCounts) {
    SimulatedDevice& device = Open();
    const HANDLE recognised = Create(device, Recognised());
    Bind(device, recognised);
    ASSERT_EQ(SetC0(device, 1.0f), S_OK);
    Draw(device);
    ASSERT_THAT(HostBinds(), ElementsAre(recognised));
    EXPECT_EQ(SetC0(device, 0.0f, 1, 1), S_OK);  // c1
    EXPECT_EQ(SetC0(device, 0.0f, 0, 0), S_OK);  // no register
    // Queued after the two writes the host accepts, so that the refusal falls on the write of c0
    // itself. The shim must wait for the host's result before it notes the value.
    device.results().queue(entry_index::pfnSetPixelShaderConst, E_INVALIDARG);
    EXPECT_EQ(SetC0(device, 0.0f), E_INVALIDARG);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre());
    // Two registers from c0: x of the first counts.
    EXPECT_EQ(SetC0(device, 0.0f, 0, 2), S_OK);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(replacement));
}

TEST_F(DrawTimePixelShader, TheHostIsBoundOnlyWhenTheShaderToDrawWithChanges) {
    SimulatedDevice& device = Open();
    // Nothing bound: the host keeps its null binding.
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre());
    // Neither of these two is the table's shader, so each is expected at the host under its own
    // handle although c0.x still counts as zero.
    const HANDLE first = Create(device, "ps30-4056-f8ff326d136925ef.tokens");
    const HANDLE second = Create(device, "ps30-4472-a5b027762722e487.tokens");
    Bind(device, first);
    Draw(device);
    Draw(device);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(first));
    // Two binds with no draw between them come to nothing: the host already holds first, so the
    // draw needs no bind.
    Bind(device, second);
    Bind(device, first);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre());
    Bind(device, second);
    Draw(device);
    // Null is a binding like another: the host holds second, so unbinding has to reach it at the
    // next draw.
    Bind(device, nullptr);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(second, nullptr));
}

// A refused bind is the draw's result and the draw does not reach the host; the next draw binds.
TEST_F(DrawTimePixelShader, EveryDrawKindBindsFirstAndPassesItsArguments) {
    // pfnDrawPrimitive is covered by the tests that use Draw; the five other draw entries are run
    // here. Each goes through three draws: one whose bind is refused, one whose bind succeeds but
    // whose draw fails, and one that resets the host for the next kind.
    SimulatedDevice& device = Open();
    const HANDLE recognised = Create(device, Recognised());
    const D3DDDIARG_DRAWINDEXEDPRIMITIVE indexed{};
    const D3DDDIARG_DRAWRECTPATCH rect{3};
    const D3DDDIARG_DRAWTRIPATCH tri{4};
    const D3DDDIARG_DRAWPRIMITIVE2 draw2{};
    const D3DDDIARG_DRAWINDEXEDPRIMITIVE2 indexed2{};
    const UINT indices[3] = {0, 1, 2};
    // The name is compared with the recorded calls and the index selects the entry whose result is
    // queued. The call is wrapped because the entries differ in their parameters; the lambdas
    // refer to the locals above, which outlive the loop.
    struct DrawKind {
        std::string name;
        std::size_t index;
        std::function<HRESULT()> draw;
    };
    const std::vector<DrawKind> draws = {
        {"pfnDrawIndexedPrimitive", entry_index::pfnDrawIndexedPrimitive,
         [&] { return device.call<&D::pfnDrawIndexedPrimitive>(&indexed); }},
        {"pfnDrawRectPatch", entry_index::pfnDrawRectPatch,
         [&] {
             return device.call<&D::pfnDrawRectPatch>(&rect, static_cast<const D3DDDIRECTPATCH_INFO*>(nullptr),
                                                      static_cast<const FLOAT*>(nullptr));
         }},
        {"pfnDrawTriPatch", entry_index::pfnDrawTriPatch,
         [&] {
             return device.call<&D::pfnDrawTriPatch>(&tri, static_cast<const D3DDDITRIPATCH_INFO*>(nullptr),
                                                     static_cast<const FLOAT*>(nullptr));
         }},
        {"pfnDrawPrimitive2", entry_index::pfnDrawPrimitive2,
         [&] { return device.call<&D::pfnDrawPrimitive2>(&draw2); }},
        {"pfnDrawIndexedPrimitive2", entry_index::pfnDrawIndexedPrimitive2,
         [&] {
             return device.call<&D::pfnDrawIndexedPrimitive2>(&indexed2, UINT{12}, static_cast<const void*>(indices),
                                                              static_cast<const UINT*>(nullptr));
         }},
    };
    for (const auto& [name, index, draw] : draws) {
        SCOPED_TRACE(name);
        Bind(device, recognised);
        adapter->clearCalls();
        device.results().queue(entry_index::pfnSetPixelShader, E_INVALIDARG);
        EXPECT_EQ(draw(), E_INVALIDARG);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShader"));
        adapter->clearCalls();
        // A code other than the bind's shows that this result comes from the draw. The bind seen
        // again before it shows that the refused one was not noted as taken.
        device.results().queue(index, E_FAIL);
        EXPECT_EQ(draw(), E_FAIL);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShader", name));
        EXPECT_THAT(HostBinds(), ElementsAre(replacement));
        // Drawing with null puts the host back to a null binding. Otherwise it would still hold
        // the replacement, the next kind would bind nothing, and the refusal queued for its bind
        // would go unused.
        Bind(device, nullptr);
        draw();
        adapter->clearCalls();
    }
}

// What the host holds after refusing a bind is not known, even where the draw goes back to the
// shader the host had before.
TEST_F(DrawTimePixelShader, AfterARefusedBindTheNextDrawBindsWhateverItDrawsWith) {
    SimulatedDevice& device = Open();
    const HANDLE first = Create(device, "ps30-4056-f8ff326d136925ef.tokens");
    const HANDLE second = Create(device, "ps30-4472-a5b027762722e487.tokens");
    Bind(device, first);
    Draw(device);
    ASSERT_THAT(HostBinds(), ElementsAre(first));
    Bind(device, second);
    device.results().queue(entry_index::pfnSetPixelShader, E_FAIL);
    EXPECT_EQ(Draw(device), E_FAIL);
    EXPECT_THAT(HostBinds(), ElementsAre(second));
    // The host last accepted first, so a shim that still took it for the host's binding would skip
    // the bind here. The refusal has to make the host's state unknown until a bind succeeds; the
    // final draw shows that binds are then saved again.
    Bind(device, first);
    EXPECT_EQ(Draw(device), S_OK);
    EXPECT_THAT(HostBinds(), ElementsAre(first));
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre());
}

TEST_F(DrawTimePixelShader, OnlyTheRecognisedSizeAndFingerprintAreReplaced) {
    SimulatedDevice& device = Open();
    for (const char* name :
         {"ps30-392-3c8c2390334ee20a-nearmiss-word.tokens", "ps30-392-3c8c2390334ee20a-plus4.tokens"}) {
        SCOPED_TRACE(name);
        const HANDLE shader = Create(device, name);
        Bind(device, shader);
        // c0.x counts as zero, so a shader wrongly recognised would show up here as a bind of the
        // replacement.
        Draw(device);
        EXPECT_THAT(HostBinds(), ElementsAre(shader));
    }
    // The recognised tokens with trailing bytes in the size: another size.
    const test::TokenFixture fixture = test::LoadTokenFixture(Recognised());
    // The tokens are the recognised ones and only the stated size differs, by two bytes, so the
    // size alone must keep the row from matching.
    const HANDLE longer = Create(device, fixture.tokens, fixture.sizeInBytes + 2);
    Bind(device, longer);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(longer));
}

TEST_F(DrawTimePixelShader, AFailedCreationRecognisesNothing) {
    SimulatedDevice& device = Open();
    const test::TokenFixture fixture = test::LoadTokenFixture(Recognised());
    device.results().queue(entry_index::pfnCreatePixelShader, E_OUTOFMEMORY);
    // The host's failure has to come back to the application unchanged, and the handle of this
    // call must not be remembered as a recognised shader.
    Create(device, fixture.tokens, fixture.sizeInBytes, E_OUTOFMEMORY);
    const HANDLE other = Create(device, "ps30-4056-f8ff326d136925ef.tokens");
    Bind(device, other);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(other));
}

// A deleted handle may come back from the host for an unrelated shader.
TEST_F(DrawTimePixelShader, DeletingTheRecognisedShaderEndsItsRecognition) {
    SimulatedDevice& device = Open();
    const HANDLE recognised = Create(device, Recognised());
    adapter->clearCalls();
    EXPECT_EQ(device.call<&D::pfnDeletePixelShader>(recognised), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDeletePixelShader"));
    // Binding the deleted handle stands for a later shader that was given the same value. With
    // c0.x at zero, a recognition left behind would bind the replacement.
    Bind(device, recognised);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(recognised));
}

// The host may give a deleted shader's handle to the next shader it makes.
TEST_F(DrawTimePixelShader, ADeletedShaderIsForgottenAsTheHostsBindingAndTheApplications) {
    SimulatedDevice& device = Open();
    adapter->recycleHandles();
    const HANDLE old = Create(device, "ps30-4056-f8ff326d136925ef.tokens");
    Bind(device, old);
    Draw(device);
    ASSERT_THAT(HostBinds(), ElementsAre(old));
    ASSERT_EQ(Delete(device, old), S_OK);
    const HANDLE newer = Create(device, "ps30-4472-a5b027762722e487.tokens");
    // The test means nothing unless the host did reuse the handle, so the reuse is asserted first.
    ASSERT_EQ(newer, old);
    // Nothing bound any more: the host is given nothing, not the shader that has its handle now.
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(nullptr));
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre());
    Bind(device, newer);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(newer));
    // Deleted while the host holds it and bound again under its handle's next shader.
    ASSERT_EQ(Delete(device, newer), S_OK);
    // No draw comes between the deletion and the new bind, so the host has not been given null
    // meanwhile. A shim that still noted the old handle as the host's binding would find it equal
    // to the new one and leave the new shader unbound.
    const HANDLE newest = Create(device, "ps30-4056-f8ff326d136925ef.tokens");
    ASSERT_EQ(newest, old);
    Bind(device, newest);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(newest));
}

TEST_F(DrawTimePixelShader, ADeletedRecognisedShadersHandleIsAnotherShaderFromThen) {
    SimulatedDevice& device = Open();
    adapter->recycleHandles();
    const HANDLE recognised = Create(device, Recognised());
    Bind(device, recognised);
    Draw(device);
    ASSERT_THAT(HostBinds(), ElementsAre(replacement));
    ASSERT_EQ(Delete(device, recognised), S_OK);
    const HANDLE other = Create(device, "ps30-4056-f8ff326d136925ef.tokens");
    ASSERT_EQ(other, recognised);
    Bind(device, other);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(other));
    // And an unrecognised shader's handle a recognised one's.
    ASSERT_EQ(Delete(device, other), S_OK);
    // The same handle value goes from unrecognised to recognised, so a creation has to be judged
    // afresh even where its handle was known before.
    ASSERT_EQ(Create(device, Recognised()), other);
    Bind(device, other);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(replacement));
}

// Only an application that deletes a handle it was never given can do it.
TEST_F(DrawTimePixelShader, AReplacementTheApplicationDeletedIsNeitherBoundNorDeletedAgain) {
    SimulatedDevice& device = Open();
    const HANDLE recognised = Create(device, Recognised());
    Bind(device, recognised);
    Draw(device);
    ASSERT_THAT(HostBinds(), ElementsAre(replacement));
    ASSERT_EQ(Delete(device, replacement), S_OK);
    // The application has not bound anything since, so its own shader is still its binding. With
    // c0.x at zero the draw would choose the replacement, and must fall back to the application's
    // shader now that the replacement is gone.
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(recognised));
    EXPECT_EQ(device.destroy(), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDestroyDevice"));
}

TEST_F(DrawTimePixelShader, EveryLiveRecognisedShaderIsDrawnWithTheReplacement) {
    SimulatedDevice& device = Open();
    const HANDLE first = Create(device, Recognised());
    const HANDLE second = Create(device, Recognised());
    // Coming back to first shows that recognising second did not displace it. In each round x = 1
    // binds the shader itself and x = 0 the replacement, so the host ends on the replacement and
    // the next round's first draw has to bind again.
    for (const HANDLE shader : {first, second, first}) {
        Bind(device, shader);
        ASSERT_EQ(SetC0(device, 1.0f), S_OK);
        Draw(device);
        ASSERT_EQ(SetC0(device, 0.0f), S_OK);
        Draw(device);
        EXPECT_THAT(HostBinds(), ElementsAre(shader, replacement));
    }
    // Deleting one ends its recognition alone; the rest go with the device.
    ASSERT_EQ(Delete(device, first), S_OK);
    Bind(device, second);
    ASSERT_EQ(SetC0(device, 1.0f), S_OK);
    Draw(device);
    ASSERT_EQ(SetC0(device, 0.0f), S_OK);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(second, replacement));
    // c0.x is still zero here, yet first is drawn as itself, because its deletion ended its
    // recognition.
    Bind(device, first);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(first));
}

// Without the memory to remember it, a recognised shader is drawn as it is and its creation is
// not failed for it.
TEST_F(DrawTimePixelShader, ARecognisedShaderWithoutMemoryForItIsDrawnAsItIs) {
    if (!test::AllocationFaultsReachLibrary()) GTEST_SKIP() << "the DLL's allocations cannot be reached from outside";
    SimulatedDevice& device = Open();
    const HANDLE kept = Create(device, Recognised());
    const test::TokenFixture fixture = test::LoadTokenFixture(Recognised());
    // Armed only after the fixture is loaded and kept has been created, so that the failure meets
    // the allocation made for the second shader.
    test::FailNextLibraryAllocation();
    const HANDLE unremembered = Create(device, fixture.tokens, fixture.sizeInBytes);
    // Confirms that the library did try to allocate and was refused; without this the test could
    // pass with the fault never met.
    EXPECT_TRUE(test::TakeInjectedFailure());
    Bind(device, unremembered);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(unremembered));
    // The shader remembered before the failure must still be recognised: a failed allocation may
    // not lose the earlier entries.
    Bind(device, kept);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(replacement));
}

TEST_F(DrawTimePixelShader, AFailedDeletionKeepsTheRecognition) {
    SimulatedDevice& device = Open();
    const HANDLE recognised = Create(device, Recognised());
    // After a refused deletion the shader still exists at the host, so forgetting it would change
    // how the application's live shader is drawn.
    device.results().queue(entry_index::pfnDeletePixelShader, E_INVALIDARG);
    EXPECT_EQ(device.call<&D::pfnDeletePixelShader>(recognised), E_INVALIDARG);
    Bind(device, recognised);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(replacement));
}

// Without a replacement the application's own shader is the better picture than none.
TEST_F(DrawTimePixelShader, WithoutAReplacementTheApplicationsShaderIsDrawn) {
    EXPECT_TRUE(library.loaded());
    adapter = std::make_unique<sim::SimulatedAdapter>();
    ASSERT_EQ(adapter->open(library), 0);
    // Open is not used because the refusal has to be queued before the device exists: the
    // replacement is created during device creation. That the host refuses it must not fail the
    // device.
    adapter->nextDeviceResults().queue(entry_index::pfnCreatePixelShader, E_OUTOFMEMORY);
    SimulatedDevice& device = adapter->createDevice();
    ASSERT_EQ(device.createResult(), S_OK);
    const HANDLE recognised = Create(device, Recognised());
    adapter->clearCalls();
    Bind(device, recognised);
    Draw(device);
    EXPECT_THAT(HostBinds(), ElementsAre(recognised));
    // Nothing to delete at destruction.
    EXPECT_EQ(device.destroy(), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDestroyDevice"));
}

TEST_F(DrawTimePixelShader, DestructionDeletesTheReplacementFirst) {
    SimulatedDevice& device = Open();
    // Both calls fail with different codes. The deletion's E_FAIL must neither stop the
    // destruction nor reach the caller, who gets the E_INVALIDARG of the destroy.
    device.results().queue(entry_index::pfnDeletePixelShader, E_FAIL);
    device.results().queue(entry_index::pfnDestroyDevice, E_INVALIDARG);
    EXPECT_EQ(device.destroy(), E_INVALIDARG);
    // The replacement belongs to the device, so it has to be deleted while the host's device still
    // exists.
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDeletePixelShader", "pfnDestroyDevice"));
    EXPECT_EQ(adapter->calls().front().arguments.at(0).value, reinterpret_cast<std::uintptr_t>(replacement));
    EXPECT_EQ(LastHostCall().header.shim, nullptr);
}

TEST_F(DrawTimePixelShader, WithoutAHostCreateThereIsNoReplacement) {
    std::bitset<kDeviceFuncCount> nullEntries;
    nullEntries.set(entry_index::pfnCreatePixelShader);
    nullEntries.set(entry_index::pfnSetPixelShaderConst);
    SimulatedDevice& device = Open(nullEntries);
    EXPECT_TRUE(creationCalls.empty());
    // TakeOver leaves an entry null where the host has none, so the runtime still sees that the
    // function is missing instead of a hook with nothing to call.
    EXPECT_EQ(device.runtimeFuncs().pfnCreatePixelShader, nullptr);
    EXPECT_EQ(device.runtimeFuncs().pfnSetPixelShaderConst, nullptr);
    EXPECT_EQ(device.destroy(), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDestroyDevice"));
}

// Found by the differential fuzzer: the destroy hook called the host's missing
// pfnDeletePixelShader.
TEST_F(DrawTimePixelShader, WithoutAHostDeleteTheReplacementStaysAtDestruction) {
    std::bitset<kDeviceFuncCount> nullEntries;
    nullEntries.set(entry_index::pfnDeletePixelShader);
    SimulatedDevice& device = Open(nullEntries);
    // Makes sure there is something to delete; with no replacement, the destruction would make no
    // deletion anyway and the test would prove nothing.
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(device.destroy(), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDestroyDevice"));
}

}  // namespace
}  // namespace zeb9
