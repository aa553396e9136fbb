// "MstnBenchmark": two application vertex shaders, recognised at creation, are given a
// two-light companion that is bound in their place while i0.x, as the application last wrote
// it, is 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "apps/two_light_shader_shim.hpp"
#include "support/allocation_faults.hpp"
#include "support/shim_device.hpp"
#include "support/token_fixture.hpp"

namespace zeb9 {
namespace {

using namespace ddi;
using sim::SimulatedDevice;
using testing::ElementsAre;
using testing::IsEmpty;
using D = D3DDDI_DEVICEFUNCS;

// The application's shader of a row of the table.
std::string Fixture(std::size_t row) {
    const RecognisedShader& shader = kTwoLightShaderShimType.recognised[row];
    return test::TokenFixtureOf(shader.codeSize, shader.fingerprint);
}

constexpr const char* kOther = "vs11-804-7a4526344af43cb0.tokens";

using test::HandleOf;

class TwoLightShader : public test::ShimDeviceTest {
protected:
    struct Created {
        HANDLE shader = nullptr;       // in the caller's record
        HANDLE replacement = nullptr;  // what the host made next to it, if anything
        HRESULT result = S_OK;
    };

    Created Create(SimulatedDevice& device, const std::vector<std::uint32_t>& tokens, UINT size) {
        adapter->clearCalls();
        D3DDDIARG_CREATEVERTEXSHADERFUNC create{size, nullptr};
        Created created;
        created.result = device.call<&D::pfnCreateVertexShaderFunc>(&create, tokens.data());
        created.shader = create.ShaderHandle;
        creationCalls = adapter->calls();
        if (creationCalls.size() >= 2 && creationCalls[1].index == entry_index::pfnCreateVertexShaderFunc) {
            replacementCreation = creationCalls[1];
            created.replacement = creationCalls[1].createdHandle;
        }
        adapter->clearCalls();
        return created;
    }
    Created Create(SimulatedDevice& device, const std::string& name) {
        const test::TokenFixture fixture = test::LoadTokenFixture(name);
        return Create(device, fixture.tokens, fixture.sizeInBytes);
    }

    static HRESULT SetI(SimulatedDevice& device, std::array<INT, 4> values, UINT reg = 0, UINT count = 1) {
        std::array<INT, 8> registers{};
        std::copy(values.begin(), values.end(), registers.begin());
        const D3DDDIARG_SETVERTEXSHADERCONSTI record{reg, count};
        return device.call<&D::pfnSetVertexShaderConstI>(&record, static_cast<const INT*>(registers.data()));
    }
    static HRESULT Bind(SimulatedDevice& device, HANDLE shader) {
        return device.call<&D::pfnSetVertexShaderFunc>(shader);
    }
    static HRESULT Delete(SimulatedDevice& device, HANDLE shader) {
        return device.call<&D::pfnDeleteVertexShaderFunc>(shader);
    }

    // What reached the host since the last look, in words: "bind H", "i0 x y z w",
    // "delete H", and the other entries by name.
    std::vector<std::string> Host() {
        std::vector<std::string> calls = Described(adapter->calls());
        adapter->clearCalls();
        return calls;
    }
    // The same for the calls of the last creation.
    std::vector<std::string> CreationCalls() const { return Described(creationCalls); }

    std::vector<std::string> Described(const std::vector<sim::HostCall>& hostCalls) const {
        std::vector<std::string> calls;
        for (const sim::HostCall& call : hostCalls) {
            if (call.table != sim::Table::Device) continue;
            if (call.index == entry_index::pfnSetVertexShaderFunc) {
                calls.push_back("bind " + Name(HandleOf(call.arguments.at(0))));
            } else if (call.index == entry_index::pfnDeleteVertexShaderFunc) {
                calls.push_back("delete " + Name(HandleOf(call.arguments.at(0))));
            } else if (call.index == entry_index::pfnSetVertexShaderConstI) {
                const auto record = call.arguments.at(0).as<D3DDDIARG_SETVERTEXSHADERCONSTI>();
                std::string text =
                    "i" + std::to_string(record.Register) + " count " + std::to_string(record.Count) + ":";
                const std::vector<unsigned char>& bytes = call.arguments.at(1).bytes;
                for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) {
                    INT value = 0;
                    std::memcpy(&value, bytes.data() + k, 4);
                    text += " " + std::to_string(value);
                }
                calls.push_back(text);
            } else {
                calls.push_back(call.name());
            }
        }
        return calls;
    }

    // Handles by the names the test gave them.
    std::string Name(HANDLE handle) const {
        if (handle == nullptr) return "none";
        for (const auto& [name, named] : names) {
            if (named == handle) return name;
        }
        return "unnamed";
    }

    std::vector<std::pair<std::string, HANDLE>> names;
    std::vector<sim::HostCall> creationCalls;
    sim::HostCall replacementCreation;
};

TEST_F(TwoLightShader, RecognisesTheTwoShadersByExactSizeAndFingerprint) {
    SimulatedDevice& device = OpenDevice();
    struct Case {
        std::string fixture;
        int sizeChange;  // added to the fixture's size
        int row;         // -1: not recognised
    };
    std::vector<Case> cases = {
        {"vs20-2404-abd4d9e573aadff3-nearmiss-word.tokens", 0, -1},
        {"vs30-2504-af80253753a67cdd-nearmiss-word.tokens", 0, -1},
        {"vs20-2404-abd4d9e573aadff3-plus4.tokens", 0, -1},
        {"vs30-2504-af80253753a67cdd-plus4.tokens", 0, -1},
        // Row 0's tokens at row 1's size.
        {Fixture(0), 100, -1},
        {kOther, 0, -1},
    };
    for (std::size_t row = 0; row < kTwoLightShaderShimType.recognised.size(); ++row) {
        cases.push_back({Fixture(row), 0, static_cast<int>(row)});
        // The first tokens still match, but not the size.
        cases.push_back({Fixture(row), 2, -1});
    }
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.fixture + " size +" + std::to_string(tested.sizeChange));
        test::TokenFixture fixture = test::LoadTokenFixture(tested.fixture);
        fixture.tokens.resize(fixture.tokens.size() + 25);
        const UINT size = fixture.sizeInBytes + static_cast<UINT>(tested.sizeChange);
        const Created created = Create(device, fixture.tokens, size);
        EXPECT_EQ(created.result, S_OK);
        EXPECT_NE(created.shader, nullptr);
        if (tested.row < 0) {
            EXPECT_EQ(created.replacement, nullptr);
            continue;
        }
        // The caller keeps the host's handle of its own shader.
        ASSERT_NE(created.replacement, nullptr);
        EXPECT_NE(created.replacement, created.shader);
        const auto record = replacementCreation.arguments.at(0).as<D3DDDIARG_CREATEVERTEXSHADERFUNC>();
        const std::span<const std::uint32_t> program =
            kTwoLightShaderShimType.recognised[static_cast<std::size_t>(tested.row)].replacement;
        EXPECT_EQ(record.Size, program.size_bytes());
        ASSERT_EQ(replacementCreation.arguments.at(1).bytes.size(), program.size_bytes());
        EXPECT_EQ(std::memcmp(replacementCreation.arguments.at(1).bytes.data(), program.data(), program.size_bytes()),
                  0);
    }
}

TEST_F(TwoLightShader, TheReplacementIsInUseWhileI0xIsTwoAndTheApplicationsShaderIsBound) {
    SimulatedDevice& device = OpenDevice();
    const Created row0 = Create(device, Fixture(0));
    names = {{"app0", row0.shader}, {"two0", row0.replacement}};

    // Entered by an i0 write: the host takes the write, then the replacement.
    EXPECT_EQ(Bind(device, row0.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("bind app0"));
    EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
    EXPECT_THAT(Host(), ElementsAre("i0 count 1: 2 0 1 0", "bind two0"));
    // Left by one: the write, then the application's shader again.
    EXPECT_EQ(SetI(device, {3, 0, 1, 0}), S_OK);
    EXPECT_THAT(Host(), ElementsAre("i0 count 1: 3 0 1 0", "bind app0"));

    // Entered by a bind while i0.x is 2, left by a bind of another shader.
    const Created row1 = Create(device, Fixture(1));
    const Created other = Create(device, kOther);
    names.insert(names.end(), {{"app1", row1.shader}, {"two1", row1.replacement}, {"other", other.shader}});
    EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
    EXPECT_THAT(Host(), ElementsAre("i0 count 1: 2 0 1 0", "bind two0"));
    EXPECT_EQ(Bind(device, row1.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("bind two1"));
    EXPECT_EQ(Bind(device, other.shader), S_OK);
    EXPECT_EQ(Bind(device, row0.shader), S_OK);
    EXPECT_EQ(Bind(device, nullptr), S_OK);
    EXPECT_THAT(Host(), ElementsAre("bind other", "bind two0", "bind none"));

    // Left by the deletion of the application's shader: the runtime has unbound it first.
    EXPECT_EQ(Bind(device, row1.shader), S_OK);
    EXPECT_EQ(Bind(device, nullptr), S_OK);
    EXPECT_EQ(Delete(device, row1.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("bind two1", "bind none", "delete app1", "delete two1"));
    // The handle is no longer recognised, should the host give it out again.
    EXPECT_EQ(Bind(device, row1.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("bind app1"));
}

TEST_F(TwoLightShader, EveryI0WriteReachesTheHostButAnExactRepeat) {
    SimulatedDevice& device = OpenDevice();
    const Created row0 = Create(device, Fixture(0));
    const Created other = Create(device, kOther);
    names = {{"app0", row0.shader}, {"two0", row0.replacement}, {"other", other.shader}};

    // Nothing bound, and x as it starts (0): the host still takes it.
    EXPECT_EQ(SetI(device, {0, 0, 0, 0}), S_OK);
    EXPECT_EQ(SetI(device, {0, 0, 0, 0}), S_OK);
    // The same x with other y, z, w: the application's loops read those too.
    EXPECT_EQ(SetI(device, {0, 0, 1, 0}), S_OK);
    // x becomes 2 with nothing bound, and with a shader that is not recognised.
    EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
    EXPECT_EQ(Bind(device, other.shader), S_OK);
    EXPECT_EQ(SetI(device, {3, 0, 1, 0}), S_OK);
    EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
    EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
    EXPECT_THAT(Host(), ElementsAre("i0 count 1: 0 0 0 0", "i0 count 1: 0 0 1 0", "i0 count 1: 2 0 1 0", "bind other",
                                    "i0 count 1: 3 0 1 0", "i0 count 1: 2 0 1 0"));

    // With the replacement bound, an exact repeat reaches nothing either.
    EXPECT_EQ(Bind(device, row0.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("bind two0"));
    EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
    EXPECT_THAT(Host(), IsEmpty());
}

TEST_F(TwoLightShader, WritesOfOtherRegistersPassAndLeaveTheLightCount) {
    SimulatedDevice& device = OpenDevice();
    const Created row0 = Create(device, Fixture(0));
    names = {{"app0", row0.shader}, {"two0", row0.replacement}};
    EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
    EXPECT_EQ(Bind(device, row0.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("i0 count 1: 2 0 1 0", "bind two0"));

    device.results().queue(entry_index::pfnSetVertexShaderConstI, E_INVALIDARG);
    EXPECT_EQ(SetI(device, {3, 0, 1, 0}, 0, 2), E_INVALIDARG);
    EXPECT_EQ(SetI(device, {3, 0, 1, 0}, 1, 1), S_OK);
    EXPECT_EQ(SetI(device, {3, 0, 1, 0}, 0, 0), S_OK);
    EXPECT_THAT(Host(), ElementsAre("i0 count 2: 3 0 1 0 0 0 0 0", "i1 count 1: 3 0 1 0", "i0 count 0:"));
    // Still 2: binding the application's shader again binds the replacement.
    EXPECT_EQ(Bind(device, nullptr), S_OK);
    EXPECT_EQ(Bind(device, row0.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("bind none", "bind two0"));
}

// The host's i0 is what the repeat filter compares with: a longer write from i0, or a failed
// one, leaves it unknown.
TEST_F(TwoLightShader, AnI0TheHostMayNotHoldIsWrittenAgain) {
    SimulatedDevice& device = OpenDevice();
    EXPECT_EQ(SetI(device, {4, 0, 1, 0}), S_OK);
    EXPECT_EQ(SetI(device, {5, 0, 1, 0}, 0, 2), S_OK);
    EXPECT_EQ(SetI(device, {4, 0, 1, 0}), S_OK);
    device.results().queue(entry_index::pfnSetVertexShaderConstI, E_FAIL);
    EXPECT_EQ(SetI(device, {6, 0, 1, 0}), E_FAIL);
    EXPECT_EQ(SetI(device, {6, 0, 1, 0}), S_OK);
    EXPECT_EQ(SetI(device, {6, 0, 1, 0}), S_OK);
    EXPECT_THAT(Host(), ElementsAre("i0 count 1: 4 0 1 0", "i0 count 2: 5 0 1 0 0 0 0 0", "i0 count 1: 4 0 1 0",
                                    "i0 count 1: 6 0 1 0", "i0 count 1: 6 0 1 0"));
}

TEST_F(TwoLightShader, ARepeatedBindReachesTheHostOnce) {
    SimulatedDevice& device = OpenDevice();
    const Created other = Create(device, kOther);
    names = {{"other", other.shader}};
    EXPECT_EQ(Bind(device, nullptr), S_OK);
    EXPECT_EQ(Bind(device, other.shader), S_OK);
    EXPECT_EQ(Bind(device, other.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("bind other"));
}

// The i0 hook makes up to two host calls: the first failure wins, else the last result. The
// light count changes only once the host has taken the swap, so the runtime's retry of a call
// whose swap was refused swaps; a write the host refused is written again.
TEST_F(TwoLightShader, AnI0WriteReturnsTheFirstFailureOfItsHostCallsAndItsRetrySwapsWhereTheHostRefused) {
    constexpr HRESULT kPartly = 1;  // a success that is not S_OK
    struct Case {
        INT x;  // from 3 to 2, or from 2 to 3
        HRESULT write;
        HRESULT bind;
        HRESULT expected;
        std::vector<std::string> retry;  // what the same call then gives the host
    };
    const Case cases[] = {
        {2, E_FAIL, S_OK, E_FAIL, {"i0 count 1: 2 0 1 0"}},
        {3, E_INVALIDARG, E_FAIL, E_INVALIDARG, {"i0 count 1: 3 0 1 0", "bind app0"}},
        {2, S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY, {"bind two0"}},
        {3, S_OK, E_FAIL, E_FAIL, {"bind app0"}},
        {3, kPartly, S_OK, S_OK, {}},
        {2, S_OK, kPartly, kPartly, {}},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(testing::Message() << "x " << tested.x << ", write " << tested.write << ", bind " << tested.bind);
        SimulatedDevice& device = OpenDevice();
        const Created row0 = Create(device, Fixture(0));
        names = {{"app0", row0.shader}, {"two0", row0.replacement}};
        EXPECT_EQ(SetI(device, {tested.x == 2 ? 3 : 2, 0, 1, 0}), S_OK);
        EXPECT_EQ(Bind(device, row0.shader), S_OK);
        Host();
        device.results().queue(entry_index::pfnSetVertexShaderConstI, tested.write);
        device.results().queue(entry_index::pfnSetVertexShaderFunc, tested.bind);
        EXPECT_EQ(SetI(device, {tested.x, 0, 1, 0}), tested.expected);
        const std::string written = "i0 count 1: " + std::to_string(tested.x) + " 0 1 0";
        EXPECT_THAT(Host(), ElementsAre(written, tested.x == 2 ? "bind two0" : "bind app0"));
        EXPECT_EQ(SetI(device, {tested.x, 0, 1, 0}), S_OK);
        EXPECT_EQ(Host(), tested.retry);
    }
    // Without a swap, the write's own result.
    SimulatedDevice& device = OpenDevice();
    device.results().queue(entry_index::pfnSetVertexShaderConstI, kPartly);
    EXPECT_EQ(SetI(device, {2, 1, 1, 0}), kPartly);
}

// A bind the host refused is not recorded: the runtime's retry reaches the host. One it took,
// with any success, is.
TEST_F(TwoLightShader, ABindIsRecordedOnlyOnceTheHostHasTakenIt) {
    constexpr HRESULT kPartly = 1;
    struct Case {
        const char* name;
        INT lights;
        const char* shader;  // "app0", "other" or "none", bound after "another"
        HRESULT result;
        const char* given;  // what the host is given for it
    };
    const Case cases[] = {
        {"other refused", 3, "other", E_FAIL, "other"},
        {"recognised, replacement refused", 2, "app0", E_FAIL, "two0"},
        {"recognised refused", 3, "app0", E_INVALIDARG, "app0"},
        {"none refused", 3, "none", E_OUTOFMEMORY, "none"},
        {"recognised, taken with another success", 2, "app0", kPartly, "two0"},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        SimulatedDevice& device = OpenDevice();
        const Created row0 = Create(device, Fixture(0));
        const Created other = Create(device, kOther);
        const Created another = Create(device, kOther);
        names = {
            {"app0", row0.shader}, {"two0", row0.replacement}, {"other", other.shader}, {"another", another.shader}};
        EXPECT_EQ(SetI(device, {tested.lights, 0, 1, 0}), S_OK);
        EXPECT_EQ(Bind(device, another.shader), S_OK);
        Host();
        const std::string shader = tested.shader;
        const HANDLE handle = shader == "app0" ? row0.shader : shader == "other" ? other.shader : nullptr;
        device.results().queue(entry_index::pfnSetVertexShaderFunc, tested.result);
        EXPECT_EQ(Bind(device, handle), tested.result);
        EXPECT_EQ(Bind(device, handle), S_OK);
        const std::string given = std::string("bind ") + tested.given;
        if (tested.result < 0) {
            EXPECT_THAT(Host(), ElementsAre(given, given));
        } else {
            EXPECT_THAT(Host(), ElementsAre(given));
        }
    }
}

TEST_F(TwoLightShader, AFailedCreationIsReturnedAndMakesNoReplacement) {
    SimulatedDevice& device = OpenDevice();
    const test::TokenFixture fixture = test::LoadTokenFixture(Fixture(0));
    device.results().queue(entry_index::pfnCreateVertexShaderFunc, E_OUTOFMEMORY);
    adapter->clearCalls();
    D3DDDIARG_CREATEVERTEXSHADERFUNC create{fixture.sizeInBytes, nullptr};
    EXPECT_EQ(device.call<&D::pfnCreateVertexShaderFunc>(&create, fixture.tokens.data()), E_OUTOFMEMORY);
    EXPECT_THAT(Host(), ElementsAre("pfnCreateVertexShaderFunc"));
    // The next one is recognised as ever.
    const Created row0 = Create(device, Fixture(0));
    EXPECT_EQ(row0.result, S_OK);
    EXPECT_NE(row0.replacement, nullptr);
}

// The caller is told of the failure, as though its own shader had failed, and what the creation
// made goes again, the last made first: a failed replacement takes the application's shader
// along, a node that cannot be allocated its replacement too. Earlier shaders keep theirs. A
// host without a delete keeps them.
TEST_F(TwoLightShader, AFailedCreationDeletesWhatItMadeAndTouchesNoEarlierShader) {
    struct Case {
        const char* name;
        HRESULT replacementResult;
        bool nodeAllocationFails;
        bool hostDeletes;
    };
    const Case cases[] = {
        {"replacement fails", E_OUTOFMEMORY, false, true},
        {"replacement fails, no host delete", E_OUTOFMEMORY, false, false},
        {"node allocation fails", S_OK, true, true},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        if (tested.nodeAllocationFails && !test::AllocationFaultsReachLibrary()) continue;  // the DLL's own heap
        std::bitset<kDeviceFuncCount> nullEntries;
        if (!tested.hostDeletes) nullEntries.set(entry_index::pfnDeleteVertexShaderFunc);
        SimulatedDevice& device = OpenDevice({}, nullEntries);
        const Created earlier = Create(device, Fixture(1));
        const test::TokenFixture fixture = test::LoadTokenFixture(Fixture(1));
        device.results().queue(entry_index::pfnCreateVertexShaderFunc, S_OK);
        device.results().queue(entry_index::pfnCreateVertexShaderFunc, tested.replacementResult);
        if (tested.nodeAllocationFails) test::FailNextLibraryAllocation();
        const Created row1 = Create(device, fixture.tokens, fixture.sizeInBytes);
        if (tested.nodeAllocationFails) {
            EXPECT_TRUE(test::TakeInjectedFailure());
        }
        EXPECT_EQ(row1.result, E_OUTOFMEMORY);
        EXPECT_NE(row1.shader, nullptr);
        names = {{"app1", row1.shader},
                 {"two1", row1.replacement},
                 {"earlier", earlier.shader},
                 {"two earlier", earlier.replacement}};
        std::vector<std::string> expected = {"pfnCreateVertexShaderFunc", "pfnCreateVertexShaderFunc"};
        if (tested.hostDeletes && tested.nodeAllocationFails) expected.push_back("delete two1");
        if (tested.hostDeletes) expected.push_back("delete app1");
        EXPECT_EQ(CreationCalls(), expected);
        // The earlier shader of the row is still the one replaced.
        EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
        EXPECT_EQ(Bind(device, earlier.shader), S_OK);
        EXPECT_THAT(Host(), ElementsAre("i0 count 1: 2 0 1 0", "bind two earlier"));
    }
}

TEST_F(TwoLightShader, DeletionTakesTheReplacementAlongAndReportsItsResult) {
    SimulatedDevice& device = OpenDevice();
    const Created row0 = Create(device, Fixture(0));
    const Created other = Create(device, kOther);
    names = {{"app0", row0.shader}, {"two0", row0.replacement}, {"other", other.shader}};

    EXPECT_EQ(Delete(device, other.shader), S_OK);
    EXPECT_EQ(Delete(device, nullptr), S_OK);
    EXPECT_THAT(Host(), ElementsAre("delete other", "delete none"));

    // A failed deletion touches neither the row nor the replacement.
    device.results().queue(entry_index::pfnDeleteVertexShaderFunc, E_INVALIDARG);
    EXPECT_EQ(Delete(device, row0.shader), E_INVALIDARG);
    EXPECT_THAT(Host(), ElementsAre("delete app0"));
    // The replacement's failure is the result.
    device.results().queue(entry_index::pfnDeleteVertexShaderFunc, S_OK);
    device.results().queue(entry_index::pfnDeleteVertexShaderFunc, E_FAIL);
    EXPECT_EQ(Delete(device, row0.shader), E_FAIL);
    EXPECT_THAT(Host(), ElementsAre("delete app0", "delete two0"));
    // The row is empty now.
    EXPECT_EQ(Delete(device, row0.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("delete app0"));
}

// The same shader created twice, as for two materials: each instance keeps a replacement of its
// own until it is deleted, and a creation deletes nothing, also not the replacement the host has
// bound.
TEST_F(TwoLightShader, EveryLiveRecognisedShaderKeepsItsOwnReplacement) {
    for (const bool firstInUse : {false, true}) {
        SCOPED_TRACE(firstInUse ? "first replacement in use" : "first replacement unused");
        SimulatedDevice& device = OpenDevice();
        const Created first = Create(device, Fixture(0));
        names = {{"first", first.shader}, {"two first", first.replacement}};
        EXPECT_EQ(SetI(device, {firstInUse ? 2 : 3, 0, 1, 0}), S_OK);
        EXPECT_EQ(Bind(device, first.shader), S_OK);
        EXPECT_THAT(Host(), ElementsAre(firstInUse ? "i0 count 1: 2 0 1 0" : "i0 count 1: 3 0 1 0",
                                        firstInUse ? "bind two first" : "bind first"));
        const Created second = Create(device, Fixture(0));
        names.insert(names.end(), {{"second", second.shader}, {"two second", second.replacement}});
        EXPECT_NE(first.replacement, second.replacement);
        EXPECT_THAT(CreationCalls(), ElementsAre("pfnCreateVertexShaderFunc", "pfnCreateVertexShaderFunc"));
        EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
        EXPECT_EQ(Bind(device, second.shader), S_OK);
        EXPECT_EQ(Bind(device, first.shader), S_OK);
        EXPECT_EQ(Bind(device, nullptr), S_OK);
        // A deletion takes only its own shader's replacement along.
        EXPECT_EQ(Delete(device, first.shader), S_OK);
        EXPECT_EQ(Bind(device, second.shader), S_OK);
        std::vector<std::string> host = Host();
        if (!firstInUse) host.erase(host.begin(), host.begin() + 2);  // the i0 write of 2 and its swap
        EXPECT_THAT(host, ElementsAre("bind two second", "bind two first", "bind none", "delete first",
                                      "delete two first", "bind two second"));
    }
}

// The replacements still held end with the device in the host; the nodes with the shim.
TEST_F(TwoLightShader, DestructionLeavesTheReplacementsToTheHost) {
    SimulatedDevice& device = OpenDevice();
    Create(device, Fixture(0));
    Create(device, Fixture(1));
    Create(device, Fixture(0));
    // A node below the root, which a release of the root alone would leave.
    const ReplacementNode* root = static_cast<const TwoLightShaderShim*>(device.header().shim)->replacementTree;
    ASSERT_NE(root, nullptr);
    test::WatchRelease(root->below[0] != nullptr ? root->below[0] : root->below[1]);
    adapter->clearCalls();
    EXPECT_EQ(device.destroy(), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDestroyDevice"));
    if (test::AllocationFaultsReachLibrary()) {
        EXPECT_TRUE(test::WatchedBlockReleased());
    }
}

// Once the bound shader is deleted, the host may give its handle to the next shader: a bind of
// that one reaches the host, as does any other bind, none included, since the host's binding is
// no longer known. A deletion the host refused forgets nothing.
TEST_F(TwoLightShader, ADeletedShadersHandleIsForgotten) {
    struct Case {
        const char* name;
        const char* deleted;  // "app0" or "other", bound with i0.x 2
        const char* next;     // created then, from the recycled handle, and bound
    };
    const Case cases[] = {
        {"other, then other again", "other", "other"},
        {"other, then recognised", "other", "recognised"},
        {"recognised, then other", "app0", "other"},
        {"other, then none", "other", "none"},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        SimulatedDevice& device = OpenDevice();
        adapter->recycleHandles();
        const Created row0 = Create(device, Fixture(0));
        const Created other = Create(device, kOther);
        EXPECT_EQ(SetI(device, {2, 0, 1, 0}), S_OK);
        const HANDLE deleted = std::string(tested.deleted) == "app0" ? row0.shader : other.shader;
        EXPECT_EQ(Bind(device, deleted), S_OK);
        Host();
        names = {{"deleted", deleted}};
        device.results().queue(entry_index::pfnDeleteVertexShaderFunc, E_FAIL);
        EXPECT_EQ(Delete(device, deleted), E_FAIL);
        EXPECT_EQ(Bind(device, deleted), S_OK);
        EXPECT_THAT(Host(), ElementsAre("delete deleted"));
        EXPECT_EQ(Delete(device, deleted), S_OK);
        const std::string next = tested.next;
        Created created;
        if (next == "other") {
            created = Create(device, kOther);
        } else if (next == "recognised") {
            created = Create(device, Fixture(1));
        }
        if (next != "none") {
            // The application's shader and the replacement were deleted in that order, and the
            // host gives out the last first.
            const HANDLE recycled = deleted == row0.shader ? row0.replacement : deleted;
            EXPECT_EQ(created.shader, recycled);
        }
        names = {{"next", created.shader}, {"next two", created.replacement}};
        Host();
        EXPECT_EQ(Bind(device, created.shader), S_OK);
        EXPECT_THAT(Host(), ElementsAre(next == "recognised" ? "bind next two"
                                        : next == "none"     ? "bind none"
                                                             : "bind next"));
    }
}

TEST_F(TwoLightShader, TakesOverOnlyTheEntriesTheHostFilled) {
    std::bitset<kDeviceFuncCount> nullEntries;
    nullEntries.set(entry_index::pfnSetVertexShaderConstI);
    nullEntries.set(entry_index::pfnDeleteVertexShaderFunc);
    SimulatedDevice& device = OpenDevice({}, nullEntries);
    EXPECT_EQ(device.runtimeFuncs().pfnSetVertexShaderConstI, nullptr);
    EXPECT_EQ(device.runtimeFuncs().pfnDeleteVertexShaderFunc, nullptr);
    const std::vector<std::size_t> changed = device.entriesChangedByLibrary();
    EXPECT_THAT(changed, ElementsAre(entry_index::pfnCreateVertexShaderFunc, entry_index::pfnSetVertexShaderFunc,
                                     entry_index::pfnDestroyDevice));
    // The rest works without them.
    const Created row0 = Create(device, Fixture(0));
    names = {{"app0", row0.shader}};
    EXPECT_NE(row0.replacement, nullptr);
    EXPECT_EQ(Bind(device, row0.shader), S_OK);
    EXPECT_THAT(Host(), ElementsAre("bind app0"));
}

}  // namespace
}  // namespace zeb9
