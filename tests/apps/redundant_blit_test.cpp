// "BatmanAC": repeated blits dropped until something is drawn, cleared, filled or presented.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/shim_device.hpp"

namespace zeb9 {
namespace {

using namespace ddi;
using sim::SimulatedDevice;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Builds a blit record that varies just in the right edge of its destination. The handles are
// made-up non-zero numbers, so the record differs from an all-zero one.
D3DDDIARG_BLT BlitRecord(LONG right) {
    D3DDDIARG_BLT blt{};
    blt.hSrcResource = reinterpret_cast<HANDLE>(0x1000);
    blt.SrcRect = {0, 0, 64, 64};
    blt.hDstResource = reinterpret_cast<HANDLE>(0x2000);
    blt.DstRect = {0, 0, right, 64};
    return blt;
}

const D3DDDIARG_BLT kBlitA = BlitRecord(64);
const D3DDDIARG_BLT kBlitB = BlitRecord(32);

// What the application does, by a short name.
HRESULT Do(SimulatedDevice& device, const std::string& step) {
    // The records are static, so the pointers handed to the device stay valid after the step
    // returns.
    static const D3DDDIARG_DRAWPRIMITIVE draw{D3DPT_TRIANGLELIST, 0, 1};
    static const D3DDDIARG_DRAWINDEXEDPRIMITIVE drawIndexed{};
    static const D3DDDIARG_DRAWRECTPATCH rectPatch{1};
    static const D3DDDIARG_DRAWTRIPATCH triPatch{2};
    static const D3DDDIARG_DRAWPRIMITIVE2 draw2{};
    static const D3DDDIARG_DRAWINDEXEDPRIMITIVE2 drawIndexed2{};
    static const D3DDDIARG_CLEAR clear{};
    static const D3DDDIARG_COLORFILL fill{};
    static const D3DDDIARG_PRESENT present{};
    static D3DDDIARG_PRESENT1 present1{};
    static const UINT state[2] = {7, 1};
    using D = D3DDDI_DEVICEFUNCS;
    // Built anew on each call because the lambdas capture this call's device by reference.
    const std::map<std::string, std::function<HRESULT()>> steps = {
        {"blt A", [&] { return device.call<&D::pfnBlt>(&kBlitA); }},
        {"blt B", [&] { return device.call<&D::pfnBlt>(&kBlitB); }},
        {"draw", [&] { return device.call<&D::pfnDrawPrimitive>(&draw, static_cast<const UINT*>(nullptr)); }},
        {"draw indexed", [&] { return device.call<&D::pfnDrawIndexedPrimitive>(&drawIndexed); }},
        {"rect patch",
         [&] {
             return device.call<&D::pfnDrawRectPatch>(&rectPatch, static_cast<const D3DDDIRECTPATCH_INFO*>(nullptr),
                                                      static_cast<const FLOAT*>(nullptr));
         }},
        {"tri patch",
         [&] {
             return device.call<&D::pfnDrawTriPatch>(&triPatch, static_cast<const D3DDDITRIPATCH_INFO*>(nullptr),
                                                     static_cast<const FLOAT*>(nullptr));
         }},
        {"draw2", [&] { return device.call<&D::pfnDrawPrimitive2>(&draw2); }},
        {"draw indexed2",
         [&] {
             return device.call<&D::pfnDrawIndexedPrimitive2>(&drawIndexed2, UINT{0}, static_cast<const void*>(nullptr),
                                                              static_cast<const UINT*>(nullptr));
         }},
        {"clear", [&] { return device.call<&D::pfnClear>(&clear, UINT{0}, static_cast<const RECT*>(nullptr)); }},
        {"color fill", [&] { return device.call<&D::pfnColorFill>(&fill); }},
        {"present", [&] { return device.call<&D::pfnPresent>(&present); }},
        {"present1", [&] { return device.call<&D::pfnPresent1>(&present1); }},
        {"render state", [&] { return device.call<&D::pfnSetRenderState>(static_cast<const void*>(state)); }},
        {"lock", [&] { return device.call<&D::pfnLock>(static_cast<const void*>(state)); }},
        {"tex blt", [&] { return device.call<&D::pfnTexBlt>(static_cast<const void*>(state)); }},
    };
    // An unknown step name throws from at(), so a misspelt step cannot pass unnoticed.
    return steps.at(step)();
}

struct BlitCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    std::string name;
    std::vector<std::string> steps;
    // The host entries expected, in call order; a suppressed blit is simply absent.
    std::vector<std::string> reachingHost;
};

// Without it GoogleTest prints the case's raw bytes, the strings' unused buffer included.
void PrintTo(const BlitCase& blitCase, std::ostream* out) { *out << blitCase.name; }

class RedundantBlits : public test::ShimDeviceTest, public testing::WithParamInterface<BlitCase> {};

TEST_P(RedundantBlits, ReachTheHostOnlyWhenSomethingMayHaveChanged) {
    SimulatedDevice& device = OpenDevice();
    // Every step must return S_OK, including a blit that is dropped before it reaches the host.
    for (const std::string& step : GetParam().steps) EXPECT_EQ(Do(device, step), S_OK) << step;
    // Matches the whole list, so an extra, missing or reordered host call fails.
    EXPECT_THAT(HostCallNames(), ElementsAreArray(GetParam().reachingHost));
}

// Steps that must end the suppression. Each name needs an entry both in Do and in kHostEntryOf.
const std::vector<std::string> kPassOnSteps = {"draw",          "draw indexed", "rect patch", "tri patch", "draw2",
                                               "draw indexed2", "clear",        "color fill", "present",   "present1"};
const std::map<std::string, std::string> kHostEntryOf = {
    {"draw", "pfnDrawPrimitive"},
    {"draw indexed", "pfnDrawIndexedPrimitive"},
    {"rect patch", "pfnDrawRectPatch"},
    {"tri patch", "pfnDrawTriPatch"},
    {"draw2", "pfnDrawPrimitive2"},
    {"draw indexed2", "pfnDrawIndexedPrimitive2"},
    {"clear", "pfnClear"},
    {"color fill", "pfnColorFill"},
    {"present", "pfnPresent"},
    {"present1", "pfnPresent1"},
};

std::vector<BlitCase> BlitCases() {
    // The rule behind these lists is that a blit differing from the last one arms the suppression,
    // and an equal one while armed is dropped. A draw disarms it but the last record is kept.
    // After A, draw, A the record has not changed, so nothing arms and a further A reaches the
    // host too, while a new B arms again.
    std::vector<BlitCase> cases = {
        {"repeat", {"blt A", "blt A"}, {"pfnBlt"}},
        {"repeat_twice", {"blt A", "blt A", "blt A"}, {"pfnBlt"}},
        {"alternating", {"blt A", "blt B", "blt A"}, {"pfnBlt", "pfnBlt", "pfnBlt"}},
        {"repeats_after_a_draw_keep_reaching_the_host",
         {"blt A", "draw", "blt A", "blt A"},
         {"pfnBlt", "pfnDrawPrimitive", "pfnBlt", "pfnBlt"}},
        {"new_blit_after_a_draw_arms_again",
         {"blt A", "draw", "blt B", "blt B"},
         {"pfnBlt", "pfnDrawPrimitive", "pfnBlt"}},
        {"state_lock_and_tex_blt_do_not_count",
         {"blt A", "render state", "lock", "tex blt", "blt A"},
         {"pfnBlt", "pfnSetRenderState", "pfnLock", "pfnTexBlt"}},
    };
    // Adds one case for each step that must let the same blit through again.
    for (const std::string& step : kPassOnSteps) {
        std::string name = "after_" + step;
        // Spaces are not valid in a test name, so "draw indexed" becomes after_draw_indexed.
        for (char& c : name) c = c == ' ' ? '_' : c;
        cases.push_back({name, {"blt A", step, "blt A"}, {"pfnBlt", kHostEntryOf.at(step), "pfnBlt"}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sequences, RedundantBlits, testing::ValuesIn(BlitCases()),
                         [](const testing::TestParamInfo<BlitCase>& param) { return param.param.name; });

class RedundantBlit : public test::ShimDeviceTest {};

TEST_F(RedundantBlit, RecordsDifferingInAnyByteAreDifferentBlits) {
    SimulatedDevice& device = OpenDevice();
    auto withFlags = kBlitA;
    withFlags.Flags = 1;
    auto withColorKey = kBlitA;
    withColorKey.ColorKey = 0xFF00FF;
    auto withRect = kBlitA;
    withRect.SrcRect.top = 1;
    auto withPadding = kBlitA;
    // Writes into the four bytes between SrcRect and the next handle, which belong to no field.
    // Comparing field by field would miss this change.
    reinterpret_cast<unsigned char*>(&withPadding)[offsetof(D3DDDIARG_BLT, SrcRect) + sizeof(RECT)] = 0xAB;
    // Proves that the gap exists and is four bytes wide; with another layout the write above would
    // land in the handle.
    static_assert(offsetof(D3DDDIARG_BLT, hDstResource) == offsetof(D3DDDIARG_BLT, SrcRect) + sizeof(RECT) + 4);
    auto withTailPadding = kBlitA;
    // Changes the very last byte, so a comparison that stops short of the full size is caught.
    reinterpret_cast<unsigned char*>(&withTailPadding)[sizeof(D3DDDIARG_BLT) - 1] = 0xCD;
    for (const D3DDDIARG_BLT* variant : {&withFlags, &withColorKey, &withRect, &withPadding, &withTailPadding}) {
        // Clears the recorded calls but not the device's memory of the last blit. That was the
        // previous variant, so kBlitA is a different blit again and reaches the host.
        adapter->clearCalls();
        ASSERT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnBlt>(&kBlitA), S_OK);
        ASSERT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnBlt>(variant), S_OK);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnBlt", "pfnBlt"));
        // The host sees the record as the application passed it.
        EXPECT_EQ(std::memcmp(LastHostCall().arguments.at(0).bytes.data(), variant, sizeof *variant), 0);
    }
}

TEST_F(RedundantBlit, AnAllZeroFirstBlitReachesTheHostAndDoesNotArm) {
    SimulatedDevice& device = OpenDevice();
    // Equal to a remembered record that starts out as zeros, so even the first call counts as no
    // change and does not arm. Both calls must therefore arrive.
    const D3DDDIARG_BLT zero{};
    EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnBlt>(&zero), S_OK);
    EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnBlt>(&zero), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnBlt", "pfnBlt"));
}

// A blit the host failed was never done, so the same blit at once again must reach it.
TEST_F(RedundantBlit, ARetryOfAFailedBlitReachesTheHost) {
    SimulatedDevice& device = OpenDevice();
    // Queues one failure, which the first blit takes; the blits after it succeed.
    device.results().queue(entry_index::pfnBlt, E_FAIL);
    EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnBlt>(&kBlitA), E_FAIL);
    EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnBlt>(&kBlitA), S_OK);
    // An equal blit does not arm the suppression; only a different one does.
    EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnBlt>(&kBlitA), S_OK);
    EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnBlt>(&kBlitB), S_OK);
    // The one call of the five that is dropped: B differed from A and armed the suppression, so
    // its repeat returns S_OK without a host call.
    EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnBlt>(&kBlitB), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnBlt", "pfnBlt", "pfnBlt", "pfnBlt"));
}

TEST_F(RedundantBlit, PassOnHooksReturnTheHostsResultAndPassEveryArgument) {
    SimulatedDevice& device = OpenDevice();
    // A failure code shows that the hook returns the host's own result and not a fixed S_OK.
    device.results().queue(entry_index::pfnDrawIndexedPrimitive2, E_INVALIDARG);
    const D3DDDIARG_DRAWINDEXEDPRIMITIVE2 draw{D3DPT_TRIANGLELIST, -5, 1, 30, 6, 10};
    const UINT indices[3] = {0, 1, 2};
    const UINT flags[1] = {0};
    EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnDrawIndexedPrimitive2>(&draw, UINT{12},
                                                                         static_cast<const void*>(indices), flags),
              E_INVALIDARG);
    const sim::HostCall& call = LastHostCall();
    ASSERT_EQ(call.arguments.size(), 4u);
    // The draw record is compared by content, while the index data and the flags are compared by
    // address, so those two pointers must be handed on unchanged.
    EXPECT_EQ(std::memcmp(call.arguments[0].bytes.data(), &draw, sizeof draw), 0);
    EXPECT_EQ(call.arguments[1].value, 12u);
    EXPECT_EQ(call.arguments[2].value, reinterpret_cast<std::uintptr_t>(indices));
    EXPECT_EQ(call.arguments[3].value, reinterpret_cast<std::uintptr_t>(flags));
    EXPECT_EQ(call.handle, device.handle());
}

}  // namespace
}  // namespace zeb9
