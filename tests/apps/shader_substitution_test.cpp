// "acad": two application pixel shaders created as our lighting programs, the light-loop one
// with three companions that are bound in its place as the application writes i1 and i2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "apps/light_loop_programs.hpp"
#include "apps/shader_substitution_shim.hpp"
#include "support/allocation_faults.hpp"
#include "support/shim_device.hpp"
#include "support/token_fixture.hpp"

namespace zeb9 {
namespace {

using namespace ddi;
using sim::SimulatedDevice;
using testing::ElementsAre;
using testing::ElementsAreArray;
using D = D3DDDI_DEVICEFUNCS;

// The application's shader of a row of the table: row 0's is created as the light-loop
// program with its companions, row 1's as the unrolled program.
std::string Fixture(std::size_t row) {
    const RecognisedShader& shader = kShaderSubstitutionShimType.recognised[row];
    return test::TokenFixtureOf(shader.codeSize, shader.fingerprint);
}

HANDLE Handle(std::uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

// A shader creation as the host saw it.
struct Creation {
    UINT codeSize;
    HANDLE handleIn;  // the record's ShaderHandle when the host was called
    std::vector<std::uint32_t> tokens;
    HRESULT result;
    HANDLE made;
};

std::vector<std::uint32_t> TokensOf(std::span<const std::uint32_t> tokens) { return {tokens.begin(), tokens.end()}; }

class ShaderSubstitution : public test::ShimDeviceTest {
protected:
    struct Created {
        HRESULT result;
        HANDLE handle;
    };

    Created Create(SimulatedDevice& device, const std::vector<std::uint32_t>& tokens, UINT size,
                   HANDLE handleIn = nullptr) {
        D3DDDIARG_CREATEPIXELSHADER create{size, handleIn};
        const HRESULT result = device.call<&D::pfnCreatePixelShader>(&create, tokens.data());
        return {result, create.ShaderHandle};
    }
    Created Create(SimulatedDevice& device, const std::string& fixture, HANDLE handleIn = nullptr) {
        const test::TokenFixture loaded = test::LoadTokenFixture(fixture);
        return Create(device, loaded.tokens, loaded.sizeInBytes, handleIn);
    }
    HANDLE CreateLightLoop(SimulatedDevice& device) {
        const Created created = Create(device, Fixture(0));
        EXPECT_EQ(created.result, S_OK);
        return created.handle;
    }

    static HRESULT Bind(SimulatedDevice& device, HANDLE shader) { return device.call<&D::pfnSetPixelShader>(shader); }
    static HRESULT Delete(SimulatedDevice& device, HANDLE shader) {
        return device.call<&D::pfnDeletePixelShader>(shader);
    }
    static HRESULT SetInts(SimulatedDevice& device, UINT reg, UINT count, const std::vector<INT>& values) {
        const D3DDDIARG_SETPIXELSHADERCONSTI record{reg, count};
        return device.call<&D::pfnSetPixelShaderConstI>(&record, values.data());
    }
    // i1.x and i2.x, as the application writes them.
    static void SetCounts(SimulatedDevice& device, INT point, INT spot) {
        SetInts(device, 1, 2, {point, 0, 0, 0, spot, 0, 0, 0});
    }

    // Calls to the host since the last look, of one entry.
    std::vector<sim::HostCall> Calls(std::size_t index) const {
        std::vector<sim::HostCall> found;
        for (const sim::HostCall& call : adapter->calls()) {
            if (call.table == sim::Table::Device && call.index == index) found.push_back(call);
        }
        return found;
    }
    std::vector<Creation> Creations() const {
        std::vector<Creation> creations;
        for (const sim::HostCall& call : Calls(entry_index::pfnCreatePixelShader)) {
            const auto record = call.arguments.at(0).as<D3DDDIARG_CREATEPIXELSHADER>();
            const std::vector<unsigned char>& bytes = call.arguments.at(1).bytes;
            std::vector<std::uint32_t> tokens(bytes.size() / 4);
            if (!tokens.empty()) std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
            creations.push_back({record.CodeSize, record.ShaderHandle, tokens, call.result, call.createdHandle});
        }
        return creations;
    }
    std::vector<HANDLE> HostBinds() const { return HandlesPassedTo(entry_index::pfnSetPixelShader); }
    std::vector<HANDLE> HostDeletes() const { return HandlesPassedTo(entry_index::pfnDeletePixelShader); }
    // The host's binds for a bind of `shader`; forgets the calls.
    std::vector<HANDLE> BindsFor(SimulatedDevice& device, HANDLE shader) {
        adapter->clearCalls();
        EXPECT_EQ(Bind(device, shader), S_OK);
        std::vector<HANDLE> binds = HostBinds();
        adapter->clearCalls();
        return binds;
    }

    // Entry 0 created on a fresh device: its replacement and the three companions.
    struct LightLoopSet {
        HANDLE replacement;
        std::array<HANDLE, 3> companions;
    };
    LightLoopSet CreateLightLoopSet(SimulatedDevice& device) {
        adapter->clearCalls();
        const HANDLE replacement = CreateLightLoop(device);
        const std::vector<Creation> made = Creations();
        EXPECT_EQ(made.size(), 4u);
        adapter->clearCalls();
        if (made.size() != 4) return {replacement, {}};
        return {replacement, {made[1].made, made[2].made, made[3].made}};
    }
};

TEST_F(ShaderSubstitution, TheLightLoopShaderIsCreatedAsOurProgramWithItsThreeCompanions) {
    SimulatedDevice& device = OpenDevice();
    const HANDLE callersHandle = Handle(0xCA11);
    const Created created = Create(device, Fixture(0), callersHandle);
    EXPECT_EQ(created.result, S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnCreatePixelShader", "pfnCreatePixelShader", "pfnCreatePixelShader",
                                             "pfnCreatePixelShader"));
    const std::vector<Creation> made = Creations();
    ASSERT_EQ(made.size(), 4u);
    // The light-loop program, then its companions in order.
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(made[k].codeSize, kLightLoopPrograms[k].sizeInBytes());
        EXPECT_EQ(made[k].tokens, TokensOf(kLightLoopPrograms[k].tokens));
        EXPECT_NE(made[k].made, nullptr);
    }
    // One record throughout: the caller's handle goes in with the replacement, and each
    // companion is asked for with the handle the last creation left.
    EXPECT_EQ(made[0].handleIn, callersHandle);
    EXPECT_EQ(made[1].handleIn, made[0].made);
    EXPECT_EQ(made[3].handleIn, made[2].made);
    EXPECT_EQ(created.handle, made[0].made);
}

// Row 1's is the unrolled program.
TEST_F(ShaderSubstitution, TheOtherRowsShadersAreCreatedAsTheirProgramsAlone) {
    EXPECT_EQ(kShaderSubstitutionShimType.recognised[1].replacement.data(), kUnrolledLightProgram.tokens.data());
    SimulatedDevice& device = OpenDevice();
    const LightLoopSet set = CreateLightLoopSet(device);
    for (std::size_t row = 1; row < kShaderSubstitutionShimType.recognised.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const std::span<const std::uint32_t> program = kShaderSubstitutionShimType.recognised[row].replacement;
        adapter->clearCalls();
        const Created created = Create(device, Fixture(row), Handle(0xCA11));
        EXPECT_EQ(created.result, S_OK);
        const std::vector<Creation> made = Creations();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].codeSize, program.size_bytes());
        EXPECT_EQ(made[0].tokens, TokensOf(program));
        EXPECT_EQ(made[0].handleIn, Handle(0xCA11));
        EXPECT_EQ(created.handle, made[0].made);
        // It is bound as it is, and the light-loop replacement still has its companions.
        EXPECT_THAT(BindsFor(device, created.handle), ElementsAre(created.handle));
        SetCounts(device, 0, 0);
        EXPECT_THAT(BindsFor(device, set.replacement), ElementsAre(set.companions[0]));
    }
}

// Another fingerprint at the size, the fingerprint at another size (three trailing bytes
// leave the tokens read the same), the tokens one word longer.
TEST_F(ShaderSubstitution, NearMissesReachTheHostAsTheApplicationWroteThem) {
    struct NearMiss {
        std::string fixture;
        int extraBytes;
    };
    const NearMiss misses[] = {
        {"ps30-4472-a5b027762722e487-nearmiss-word.tokens", 0},
        {"ps30-4472-a5b027762722e487-plus4.tokens", 0},
        {Fixture(0), 1},
        {Fixture(0), 3},
        {"ps30-4056-f8ff326d136925ef-nearmiss-word.tokens", 0},
        {"ps30-4056-f8ff326d136925ef-plus4.tokens", 0},
        {Fixture(1), 2},
    };
    SimulatedDevice& device = OpenDevice();
    for (const NearMiss& miss : misses) {
        SCOPED_TRACE(miss.fixture + " +" + std::to_string(miss.extraBytes));
        test::TokenFixture fixture = test::LoadTokenFixture(miss.fixture);
        fixture.tokens.push_back(0);
        const UINT size = fixture.sizeInBytes + static_cast<UINT>(miss.extraBytes);
        adapter->clearCalls();
        const Created created = Create(device, fixture.tokens, size, Handle(0xCA11));
        EXPECT_EQ(created.result, S_OK);
        const std::vector<Creation> made = Creations();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].codeSize, size);
        EXPECT_EQ(std::memcmp(made[0].tokens.data(), fixture.tokens.data(), made[0].tokens.size() * 4), 0);
        EXPECT_EQ(made[0].handleIn, Handle(0xCA11));
        EXPECT_EQ(created.handle, made[0].made);
        EXPECT_THAT(BindsFor(device, created.handle), ElementsAre(created.handle));
    }
}

// What the host is bound with when the application binds the light-loop replacement.
TEST_F(ShaderSubstitution, TheCountsChooseTheProgramBoundForTheLightLoopShader) {
    SimulatedDevice& device = OpenDevice();
    const LightLoopSet set = CreateLightLoopSet(device);
    // Both counts start at -1: the program itself.
    EXPECT_THAT(BindsFor(device, set.replacement), ElementsAre(set.replacement));
    struct Choice {
        INT point, spot;
        HANDLE bound;
    };
    const Choice choices[] = {
        {0, 0, set.companions[0]},  {0, 3, set.companions[1]}, {0, -1, set.companions[1]}, {2, 0, set.companions[2]},
        {-5, 0, set.companions[2]}, {1, 1, set.replacement},   {8, 255, set.replacement},  {0, 0, set.companions[0]},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(std::to_string(choice.point) + ", " + std::to_string(choice.spot));
        Bind(device, nullptr);
        SetCounts(device, choice.point, choice.spot);
        EXPECT_THAT(BindsFor(device, set.replacement), ElementsAre(choice.bound));
    }
    // Other handles and null pass unchanged, whatever the counts.
    const HANDLE other = Create(device, Fixture(1)).handle;
    EXPECT_THAT(BindsFor(device, other), ElementsAre(other));
    EXPECT_THAT(BindsFor(device, nullptr), ElementsAre(nullptr));
    device.results().queue(entry_index::pfnSetPixelShader, E_INVALIDARG);
    EXPECT_EQ(Bind(device, set.replacement), E_INVALIDARG);
}

// Deleted, the set leaves its companions' handles behind; no bind may reach them.
TEST_F(ShaderSubstitution, WithoutALightLoopShaderBindsPassUnchanged) {
    SimulatedDevice& device = OpenDevice();
    SetCounts(device, 0, 0);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShaderConstI"));
    EXPECT_THAT(BindsFor(device, nullptr), ElementsAre(nullptr));
    const LightLoopSet set = CreateLightLoopSet(device);
    Bind(device, set.replacement);
    ASSERT_EQ(Delete(device, set.replacement), S_OK);
    adapter->clearCalls();
    SetCounts(device, 0, 0);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShaderConstI"));
    EXPECT_THAT(BindsFor(device, nullptr), ElementsAre(nullptr));
    EXPECT_THAT(BindsFor(device, Handle(0x5EED)), ElementsAre(Handle(0x5EED)));
}

// Every Register and Count: which of i1.x and i2.x a write sets, read from the integer at
// 4 (r - Register), and no other. Each row is written twice over counts of 7: with zeros
// where the counts are read and 9 elsewhere, which must zero those counts alone, and the
// other way round, which must zero none.
TEST_F(ShaderSubstitution, TheIntegerConstantsSetTheCountsOfRegistersOneAndTwoOnly) {
    struct Row {
        UINT reg, count;
        bool point, spot;
    };
    const Row rows[] = {
        {0, 0, false, false},
        {0, 1, false, false},
        {0, 2, true, false},
        {0, 3, true, true},
        {0, 16, true, true},
        {1, 0, false, false},
        {1, 1, true, false},
        {1, 2, true, true},
        {1, 5, true, true},
        {2, 0, false, false},
        {2, 1, false, true},
        {2, 4, false, true},
        {3, 1, false, false},
        {3, 13, false, false},
        {15, 1, false, false},
        {0xFFFFFFFFu, 3, false, false},
        {0xFFFFFFFEu, 4, false, false},
    };
    SimulatedDevice& device = OpenDevice();
    const LightLoopSet set = CreateLightLoopSet(device);
    ASSERT_EQ(Bind(device, set.replacement), S_OK);
    const auto chosen = [&](bool pointZero, bool spotZero) {
        if (pointZero) return set.companions[spotZero ? 0 : 1];
        return spotZero ? set.companions[2] : set.replacement;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("Register " + std::to_string(row.reg) + " Count " + std::to_string(row.count));
        for (const bool toZero : {true, false}) {
            SetCounts(device, 7, 7);
            std::vector<INT> values(4 * std::max<UINT>(row.count, 1), toZero ? 9 : 0);
            for (const UINT r : {1u, 2u}) {
                if ((r == 1 ? row.point : row.spot)) values.at(4 * (r - row.reg)) = toZero ? 0 : 9;
            }
            adapter->clearCalls();
            EXPECT_EQ(SetInts(device, row.reg, row.count, values), S_OK);
            // The re-bind comes first, with the counts this write left.
            const bool pointZero = toZero && row.point;
            const bool spotZero = toZero && row.spot;
            EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShader", "pfnSetPixelShaderConstI"));
            EXPECT_THAT(HostBinds(), ElementsAre(chosen(pointZero, spotZero)));
            const sim::HostCall constants = LastHostCall();
            const auto record = constants.arguments.at(0).as<D3DDDIARG_SETPIXELSHADERCONSTI>();
            EXPECT_EQ(record.Register, row.reg);
            EXPECT_EQ(record.Count, row.count);
            EXPECT_EQ(constants.arguments.at(1).value, reinterpret_cast<std::uintptr_t>(values.data()));
        }
    }
}

TEST_F(ShaderSubstitution, OnlyWhileTheLightLoopShaderIsBoundDoConstantsRebind) {
    SimulatedDevice& device = OpenDevice();
    const LightLoopSet set = CreateLightLoopSet(device);
    const HANDLE other = Create(device, Fixture(1)).handle;
    for (const HANDLE bound : {other, static_cast<HANDLE>(nullptr)}) {
        Bind(device, bound);
        adapter->clearCalls();
        SetCounts(device, 0, 0);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShaderConstI"));
    }
    // The counts written meanwhile count once the shader is bound.
    EXPECT_THAT(BindsFor(device, set.replacement), ElementsAre(set.companions[0]));
}

// A re-bind the host refuses is the write's answer: the constants do not reach the host and
// the counts stay those of the constants it holds, so that the runtime's retry finds all as it
// was. Another success code is no refusal, and then the constants' answer is the write's.
TEST_F(ShaderSubstitution, ARefusedRebindIsTheConstantWritesAnswerAndItsConstantsStayUnsent) {
    struct Answer {
        HRESULT rebind;
        HRESULT constants;  // where they are sent
        bool sent;
    };
    const Answer answers[] = {
        {E_FAIL, S_OK, false},
        {E_OUTOFMEMORY, S_OK, false},
        {1 /* S_FALSE */, S_OK, true},
        {S_OK, E_INVALIDARG, true},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE("re-bind " + std::to_string(answer.rebind) + ", constants " + std::to_string(answer.constants));
        SimulatedDevice& device = OpenDevice();
        const LightLoopSet set = CreateLightLoopSet(device);
        SetCounts(device, 0, 0);
        ASSERT_THAT(BindsFor(device, set.replacement), ElementsAre(set.companions[0]));
        device.results().queue(entry_index::pfnSetPixelShader, answer.rebind);
        if (answer.sent) device.results().queue(entry_index::pfnSetPixelShaderConstI, answer.constants);
        EXPECT_EQ(SetInts(device, 1, 1, {4, 0, 0, 0}), answer.sent ? answer.constants : answer.rebind);
        const std::vector<std::string> calls = {"pfnSetPixelShader", "pfnSetPixelShaderConstI"};
        EXPECT_THAT(HostCallNames(), ElementsAreArray(calls.begin(), calls.begin() + (answer.sent ? 2 : 1)));
        EXPECT_THAT(HostBinds(), ElementsAre(set.companions[2]));
        // i1.x = 4 counts only where it was sent.
        EXPECT_THAT(BindsFor(device, set.replacement),
                    ElementsAre(answer.sent ? set.companions[2] : set.companions[0]));
        // The runtime's retry.
        EXPECT_EQ(SetInts(device, 1, 1, {4, 0, 0, 0}), S_OK);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShader", "pfnSetPixelShaderConstI"));
        EXPECT_THAT(HostBinds(), ElementsAre(set.companions[2]));
        EXPECT_EQ(device.destroy(), S_OK);
    }
}

TEST_F(ShaderSubstitution, WithoutARecordOrValuesTheCountsStayButTheRebindHappens) {
    SimulatedDevice& device = OpenDevice();
    const LightLoopSet set = CreateLightLoopSet(device);
    SetCounts(device, 0, 5);
    Bind(device, set.replacement);
    const INT zeros[8] = {};
    const D3DDDIARG_SETPIXELSHADERCONSTI record{1, 2};
    adapter->clearCalls();
    EXPECT_EQ(device.call<&D::pfnSetPixelShaderConstI>(static_cast<const D3DDDIARG_SETPIXELSHADERCONSTI*>(nullptr),
                                                       static_cast<const INT*>(zeros)),
              S_OK);
    EXPECT_EQ(device.call<&D::pfnSetPixelShaderConstI>(&record, static_cast<const INT*>(nullptr)), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShader", "pfnSetPixelShaderConstI", "pfnSetPixelShader",
                                             "pfnSetPixelShaderConstI"));
    EXPECT_THAT(HostBinds(), ElementsAre(set.companions[1], set.companions[1]));
}

// The host's failure at each of the four creations: returned, in the caller's record the
// replacement's handle (or the caller's own); what the call made is deleted, the last made
// first, and the earlier set is still the one that counts.
TEST_F(ShaderSubstitution, AFailedCreationDeletesWhatItMadeAndKeepsTheEarlierSet) {
    struct Failure {
        std::size_t at;  // 0: the replacement, 1 to 3: companions 0 to 2
        HRESULT result;
    };
    const Failure failures[] = {
        {0, E_OUTOFMEMORY}, {1, E_OUTOFMEMORY}, {2, E_FAIL}, {3, E_OUTOFMEMORY}, {3, E_INVALIDARG}};
    for (const Failure& failure : failures) {
        SCOPED_TRACE("creation " + std::to_string(failure.at) + " returns " + std::to_string(failure.result));
        SimulatedDevice& device = OpenDevice();
        const LightLoopSet before = CreateLightLoopSet(device);
        for (std::size_t k = 0; k < failure.at; ++k) device.results().queue(entry_index::pfnCreatePixelShader, S_OK);
        device.results().queue(entry_index::pfnCreatePixelShader, failure.result);
        const Created created = Create(device, Fixture(0), Handle(0xCA11));
        EXPECT_EQ(created.result, failure.result);
        const std::vector<Creation> made = Creations();
        ASSERT_EQ(made.size(), failure.at + 1);
        EXPECT_EQ(made[0].tokens, TokensOf(kLightLoopProgram.tokens));  // never the application's
        EXPECT_EQ(created.handle, failure.at == 0 ? Handle(0xCA11) : made[0].made);
        std::vector<HANDLE> deleted;
        for (std::size_t k = failure.at; k-- > 0;) deleted.push_back(made[k].made);
        EXPECT_THAT(HostDeletes(), ElementsAreArray(deleted));
        adapter->clearCalls();
        SetCounts(device, 0, 0);
        EXPECT_THAT(BindsFor(device, before.replacement), ElementsAre(before.companions[0]));
        EXPECT_EQ(device.destroy(), S_OK);
    }
}

// A success code other than S_OK stops the creations that follow it, and a companion it came
// with is no companion. The set made is the one that counts from then on (but for the
// replacement itself returning it, which makes no set), and where a companion was not made the
// light-loop replacement is bound in its place.
TEST_F(ShaderSubstitution, ACompanionNotMadeIsNeverBoundTheReplacementStandsInForIt) {
    for (std::size_t at = 0; at < 4; ++at) {  // 0: the replacement, 1 to 3: companions 0 to 2
        SCOPED_TRACE("creation " + std::to_string(at) + " returns S_FALSE");
        SimulatedDevice& device = OpenDevice();
        const LightLoopSet before = CreateLightLoopSet(device);
        for (std::size_t k = 0; k < at; ++k) device.results().queue(entry_index::pfnCreatePixelShader, S_OK);
        device.results().queue(entry_index::pfnCreatePixelShader, 1 /* S_FALSE */);
        const Created created = Create(device, Fixture(0), Handle(0xCA11));
        EXPECT_EQ(created.result, 1);
        const std::vector<Creation> made = Creations();
        ASSERT_EQ(made.size(), at + 1);
        // The simulated host fills the handle on S_FALSE as well. A companion so made is
        // deleted at once, before the earlier set's companions; the replacement so made is the
        // application's.
        EXPECT_EQ(created.handle, made[0].made);
        if (at == 0) {
            EXPECT_THAT(HostDeletes(), ElementsAre());
        } else {
            EXPECT_THAT(HostDeletes(),
                        ElementsAre(made[at].made, before.companions[0], before.companions[1], before.companions[2]));
        }
        adapter->clearCalls();
        if (at == 0) {
            SetCounts(device, 0, 0);
            EXPECT_THAT(BindsFor(device, before.replacement), ElementsAre(before.companions[0]));
            EXPECT_THAT(BindsFor(device, created.handle), ElementsAre(created.handle));
            EXPECT_EQ(device.destroy(), S_OK);
            continue;
        }
        std::array<HANDLE, 3> chosen = {created.handle, created.handle, created.handle};
        for (std::size_t k = 1; k < at; ++k) chosen[k - 1] = made[k].made;
        const std::pair<INT, INT> counts[] = {{0, 0}, {0, 1}, {1, 0}};
        for (std::size_t k = 0; k < 3; ++k) {
            SetCounts(device, counts[k].first, counts[k].second);
            EXPECT_THAT(BindsFor(device, created.handle), ElementsAre(chosen[k])) << "companion " << k;
            // Bound, a change of the counts binds the same again.
            SetCounts(device, counts[k].first, counts[k].second);
            EXPECT_THAT(HostBinds(), ElementsAre(chosen[k])) << "companion " << k;
            adapter->clearCalls();
        }
        EXPECT_THAT(BindsFor(device, before.replacement), ElementsAre(before.replacement));
        // Deleting the replacement deletes the companions made.
        EXPECT_EQ(Delete(device, created.handle), S_OK);
        std::vector<HANDLE> deleted = {created.handle};
        for (std::size_t k = 1; k < at; ++k) deleted.push_back(made[k].made);
        EXPECT_THAT(HostDeletes(), ElementsAreArray(deleted));
        EXPECT_EQ(device.destroy(), S_OK);
    }
}

TEST_F(ShaderSubstitution, DeletingTheLightLoopShaderDeletesItsCompanionsAfterIt) {
    SimulatedDevice& device = OpenDevice();
    const LightLoopSet set = CreateLightLoopSet(device);
    const HANDLE other = Create(device, Fixture(1)).handle;
    adapter->clearCalls();
    EXPECT_EQ(Delete(device, other), S_OK);
    EXPECT_EQ(Delete(device, nullptr), S_OK);
    EXPECT_THAT(HostDeletes(), ElementsAre(other, nullptr));
    adapter->clearCalls();
    EXPECT_EQ(Delete(device, set.replacement), S_OK);
    EXPECT_THAT(HostDeletes(), ElementsAre(set.replacement, set.companions[0], set.companions[1], set.companions[2]));
    // Gone: its handle is passed as it is, and deleted alone.
    SetCounts(device, 0, 0);
    EXPECT_THAT(BindsFor(device, set.replacement), ElementsAre(set.replacement));
    EXPECT_EQ(Delete(device, set.replacement), S_OK);
    EXPECT_EQ(Delete(device, nullptr), S_OK);
    EXPECT_THAT(HostDeletes(), ElementsAre(set.replacement, nullptr));
}

// The first failed deletion is returned and stops the rest; the set is forgotten all the same.
TEST_F(ShaderSubstitution, AFailedDeletionStopsTheDeletionsThatFollowIt) {
    for (std::size_t at = 0; at < 4; ++at) {
        SCOPED_TRACE("deletion " + std::to_string(at) + " fails");
        SimulatedDevice& device = OpenDevice();
        const LightLoopSet set = CreateLightLoopSet(device);
        for (std::size_t k = 0; k < at; ++k) device.results().queue(entry_index::pfnDeletePixelShader, S_OK);
        device.results().queue(entry_index::pfnDeletePixelShader, E_INVALIDARG);
        EXPECT_EQ(Delete(device, set.replacement), E_INVALIDARG);
        const std::vector<HANDLE> all = {set.replacement, set.companions[0], set.companions[1], set.companions[2]};
        EXPECT_THAT(HostDeletes(), ElementsAreArray(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(at + 1)));
        SetCounts(device, 0, 0);
        EXPECT_THAT(BindsFor(device, set.replacement), ElementsAre(set.replacement));
        EXPECT_EQ(device.destroy(), S_OK);
    }
}

// Only the last set is remembered: the earlier replacement is then bound as it is, and the
// earlier companions, which nothing can bind any more, are deleted once the new set is made.
// A companion the host holds is first unbound there by binding the earlier replacement; if the
// host refuses that bind, the earlier set is left to end with the device.
TEST_F(ShaderSubstitution, ASecondLightLoopShaderTakesThePlaceOfTheFirst) {
    enum class First {
        Unbound,
        CompanionInHost,
        CompanionInHostRefusesTheRebind,
        CompanionInHostAfterARefusedBind,
        ItselfInHost,
        DeletedBefore,
    };
    struct Case {
        First first;
        bool rebinds;
        bool deletesEarlierCompanions;
    };
    const Case cases[] = {
        {First::Unbound, false, true},
        {First::CompanionInHost, true, true},
        {First::CompanionInHostRefusesTheRebind, true, false},
        {First::CompanionInHostAfterARefusedBind, true, true},
        {First::ItselfInHost, false, true},
        {First::DeletedBefore, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(static_cast<int>(c.first)));
        SimulatedDevice& device = OpenDevice();
        const LightLoopSet earlier = CreateLightLoopSet(device);
        if (c.first != First::Unbound && c.first != First::DeletedBefore) {
            const INT count = c.first == First::ItselfInHost ? 1 : 0;
            SetCounts(device, count, count);
            EXPECT_THAT(BindsFor(device, earlier.replacement),
                        ElementsAre(count == 0 ? earlier.companions[0] : earlier.replacement));
        }
        if (c.first == First::CompanionInHostAfterARefusedBind) {
            device.results().queue(entry_index::pfnSetPixelShader, E_FAIL);
            EXPECT_EQ(Bind(device, Handle(0x5EED)), E_FAIL);
        }
        if (c.first == First::CompanionInHostRefusesTheRebind) {
            device.results().queue(entry_index::pfnSetPixelShader, E_FAIL);
        }
        if (c.first == First::DeletedBefore) {
            EXPECT_EQ(Delete(device, earlier.replacement), S_OK);
        }
        adapter->clearCalls();
        const Created created = Create(device, Fixture(0));
        EXPECT_EQ(created.result, S_OK);
        const std::vector<Creation> made = Creations();
        ASSERT_EQ(made.size(), 4u);
        EXPECT_THAT(HostBinds(), c.rebinds ? std::vector<HANDLE>{earlier.replacement} : std::vector<HANDLE>{});
        EXPECT_THAT(HostDeletes(), c.deletesEarlierCompanions
                                       ? std::vector<HANDLE>(earlier.companions.begin(), earlier.companions.end())
                                       : std::vector<HANDLE>{});
        adapter->clearCalls();
        SetCounts(device, 0, 0);
        EXPECT_THAT(BindsFor(device, earlier.replacement), ElementsAre(earlier.replacement));
        EXPECT_THAT(BindsFor(device, created.handle), ElementsAre(made[1].made));
        if (c.first != First::DeletedBefore) {
            EXPECT_EQ(Delete(device, earlier.replacement), S_OK);
            EXPECT_THAT(HostDeletes(), ElementsAre(earlier.replacement));
        }
        adapter->clearCalls();
        EXPECT_EQ(device.destroy(), S_OK);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnDestroyDevice"));
    }
}

// A host that hands a deleted shader's handle to the next shader it makes: nothing the shim
// remembered of the deleted one is taken for the new one.
TEST_F(ShaderSubstitution, AHandleTheHostDeletedIsForgottenEverywhere) {
    {
        SCOPED_TRACE("the bound shader's handle, given to the light-loop shader");
        SimulatedDevice& device = OpenDevice();
        adapter->recycleHandles();
        const HANDLE other = Create(device, Fixture(1)).handle;
        ASSERT_EQ(Bind(device, other), S_OK);
        ASSERT_EQ(Delete(device, other), S_OK);
        const LightLoopSet set = CreateLightLoopSet(device);
        ASSERT_EQ(set.replacement, other);
        // Not bound by the application, so the counts bind nothing.
        SetCounts(device, 0, 0);
        EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShaderConstI"));
        EXPECT_THAT(BindsFor(device, set.replacement), ElementsAre(set.companions[0]));
    }
    {
        SCOPED_TRACE("a companion's handle, deleted by the application and given to its next shader");
        SimulatedDevice& device = OpenDevice();
        adapter->recycleHandles();
        const LightLoopSet set = CreateLightLoopSet(device);
        ASSERT_EQ(Delete(device, set.companions[0]), S_OK);
        const HANDLE next = Create(device, Fixture(1)).handle;
        ASSERT_EQ(next, set.companions[0]);
        SetCounts(device, 0, 0);
        EXPECT_THAT(BindsFor(device, set.replacement), ElementsAre(set.replacement));
        EXPECT_EQ(Delete(device, set.replacement), S_OK);
        EXPECT_THAT(HostDeletes(), ElementsAre(set.replacement, set.companions[1], set.companions[2]));
    }
    {
        SCOPED_TRACE("the handle the host was bound with, given to a companion");
        SimulatedDevice& device = OpenDevice();
        adapter->recycleHandles();
        const HANDLE bound = Create(device, Fixture(1)).handle;
        const HANDLE other = Create(device, Fixture(1)).handle;
        ASSERT_EQ(Bind(device, bound), S_OK);
        ASSERT_EQ(Delete(device, bound), S_OK);
        ASSERT_EQ(Delete(device, other), S_OK);
        const LightLoopSet earlier = CreateLightLoopSet(device);
        ASSERT_EQ(earlier.companions[0], bound);
        // The host holds no companion: the earlier ones go without a bind first.
        EXPECT_EQ(Create(device, Fixture(0)).result, S_OK);
        EXPECT_THAT(HostBinds(), ElementsAre());
        EXPECT_THAT(HostDeletes(), ElementsAreArray(earlier.companions));
    }
}

TEST_F(ShaderSubstitution, AnyOtherCreationReachesTheHostAsItIs) {
    SimulatedDevice& device = OpenDevice();
    const test::TokenFixture fixture = test::LoadTokenFixture("ps30-392-3c8c2390334ee20a.tokens");
    device.results().queue(entry_index::pfnCreatePixelShader, E_INVALIDARG);
    const Created created = Create(device, fixture.tokens, fixture.sizeInBytes, Handle(0xCA11));
    EXPECT_EQ(created.result, E_INVALIDARG);
    EXPECT_EQ(created.handle, Handle(0xCA11));
    const std::vector<Creation> made = Creations();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].tokens, fixture.tokens);
    // No tokens at all: nothing to recognise, nothing read.
    adapter->clearCalls();
    D3DDDIARG_CREATEPIXELSHADER create{4472, nullptr};
    EXPECT_EQ(device.call<&D::pfnCreatePixelShader>(&create, static_cast<const UINT*>(nullptr)), S_OK);
    EXPECT_EQ(Creations().size(), 1u);
}

TEST_F(ShaderSubstitution, WithoutAHostBindTheConstantsOnlyPassThrough) {
    std::bitset<kDeviceFuncCount> nullEntries;
    nullEntries.set(entry_index::pfnSetPixelShader);
    SimulatedDevice& device = OpenDevice({}, nullEntries);
    EXPECT_EQ(device.runtimeFuncs().pfnSetPixelShader, nullptr);
    CreateLightLoopSet(device);
    SetCounts(device, 0, 0);
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnSetPixelShaderConstI"));
}

TEST_F(ShaderSubstitution, WithoutTheShimTheApplicationsShadersReachTheHost) {
    if (!test::AllocationFaultsReachLibrary()) GTEST_SKIP() << "the DLL's allocations cannot be reached from outside";
    adapter = std::make_unique<sim::SimulatedAdapter>();
    ASSERT_EQ(adapter->open(library), 0);
    test::FailNextLibraryAllocation();
    SimulatedDevice& device = adapter->createDevice();
    EXPECT_TRUE(test::TakeInjectedFailure());
    ASSERT_EQ(device.createResult(), S_OK);
    adapter->clearCalls();
    const test::TokenFixture fixture = test::LoadTokenFixture(Fixture(0));
    const Created created = Create(device, fixture.tokens, fixture.sizeInBytes);
    EXPECT_EQ(created.result, S_OK);
    const std::vector<Creation> made = Creations();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].tokens, fixture.tokens);
    SetCounts(device, 0, 0);
    EXPECT_THAT(BindsFor(device, created.handle), ElementsAre(created.handle));
}

}  // namespace
}  // namespace zeb9
