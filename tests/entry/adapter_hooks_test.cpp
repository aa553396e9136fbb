// The real library on the simulated host, in a process named as one application (or
// none): ctest copies this program under the name and sets ZEB9_EXPECTED_APP_ID.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "apps/device_shim_catalog.hpp"
#include "entry/adapter_hook.hpp"
#include "platform.hpp"
#include "simulated_host.hpp"
#include "support/allocation_faults.hpp"

namespace zeb9 {
namespace {

using namespace ddi;
using sim::AdapterCodes;
using sim::SimulatedAdapter;
using sim::SimulatedDevice;
using enum AdapterCondition;

// An unset variable and text that is not a number both give 0, the row for no application. A
// negative number becomes a huge index once cast to size_t, which the range check in SetUp
// rejects.
int ExpectedAppId() {
    const char* value = std::getenv("ZEB9_EXPECTED_APP_ID");
    return value == nullptr ? 0 : std::atoi(value);
}

// This process's row of the library's table: the tests check that the library does what
// the row says, with what each of its actions does written out below as cases.
const AppRow& RowOfThisProcess() { return kAppTable[static_cast<std::size_t>(ExpectedAppId())]; }

// An adapter the tests open, and the conditions of the table's rows that hold on it.
struct AdapterCase {
    AdapterCodes codes;
    std::vector<AdapterCondition> holding;

    bool Holds(AdapterCondition condition) const {
        return std::find(holding.begin(), holding.end(), condition) != holding.end();
    }
};

// Named by its codes in a failure, rather than as bytes, its padding among them.
void PrintTo(const AdapterCase& adapter, std::ostream* out) {
    *out << std::hex << "group 0x" << adapter.codes.groupCode << ", model 0x" << adapter.codes.modelCode << std::dec
         << ", caps level " << adapter.codes.capsFilterLevel;
}

const AdapterCase kPlainAdapter{{0, 0, 0}, {Always}};
const AdapterCase kGroup11Model4F6{{0x11, 0x4F6, 0}, {Always, GroupC05Or11, Model4F6, GroupC05Or11OrModel4F6}};
const AdapterCase kAdapterCases[] = {
    kPlainAdapter,
    {{0xC05, 0, 0}, {Always, GroupC05Or11, GroupC05Or11OrModel4F6}},
    {{0x11, 0, 0}, {Always, GroupC05Or11, GroupC05Or11OrModel4F6}},
    {{0, 0x4F6, 0}, {Always, Model4F6, GroupC05Or11OrModel4F6}},
    kGroup11Model4F6,
    // Codes next to those named, on either side.
    {{0xC04, 0x4F5, 9}, {Always}},
    {{0x12, 0x4F7, 0}, {Always}},
};

// Device-creation flags as the runtime passes them, and as the host must receive them under
// each rewrite: bits 0 and 1 as given, the others the rewrite's, whatever they held.
struct FlagsCase {
    std::uint32_t given;
    std::uint32_t rewriteA;
    std::uint32_t rewriteB;
};

const FlagsCase kFlagsOne{0x00000001, 0x015D3D5D, 0x014D214D};
const FlagsCase kFlagsThree{0x00000003, 0x015D3D5F, 0x014D214F};
const FlagsCase kFlagsCases[] = {
    {0x00000000, 0x015D3D5C, 0x014D214C}, kFlagsOne,
    {0x00000002, 0x015D3D5E, 0x014D214E}, kFlagsThree,
    {0xFFFFFFFF, 0x015D3D5F, 0x014D214F}, {0xFFFFFFFC, 0x015D3D5C, 0x014D214C},
    {0x00010000, 0x015D3D5C, 0x014D214C}, {0x80000001, 0x015D3D5D, 0x014D214D},
    {0x015D3D5E, 0x015D3D5E, 0x014D214E}, {0x014D214D, 0x015D3D5D, 0x014D214D},
};

// What the host must receive in this process.
std::uint32_t ExpectedFlags(const FlagsCase& flags) {
    switch (RowOfThisProcess().flagsRewrite) {
        case FlagsRewrite::A: return flags.rewriteA;
        case FlagsRewrite::B: return flags.rewriteB;
        case FlagsRewrite::None: break;
    }
    return flags.given;
}

// The same three positions are written as a range in ExpectedChangedEntries, so a change to one
// has to be made in both.
const std::vector<std::size_t> kAsyncEntries = {96, 97, 98};

bool ShimExpected(const AdapterCase& adapter) {
    const AppRow& row = RowOfThisProcess();
    return row.shim != DeviceShimKind::None && adapter.Holds(row.shimWhen);
}

// The entries that differ from the host's table, apart from those the host left null, on a
// device that has a shim or not.
std::vector<std::size_t> ExpectedChangedEntries(bool withShim, const std::bitset<kDeviceFuncCount>& nullEntries) {
    const AppRow& row = RowOfThisProcess();
    // What the shim catalogue says the kind takes over; tests/model states it independently.
    const std::span<const std::uint8_t> shimEntries = DeviceShimTypeOf(row.shim).takenOver;
    std::vector<std::size_t> changed;
    for (std::size_t index = 0; index < kDeviceFuncCount; ++index) {
        if (nullEntries[index]) continue;
        const bool async = row.removesAsyncEntries && index >= 96 && index <= 98;
        const bool hooked = withShim && std::find(shimEntries.begin(), shimEntries.end(), index) != shimEntries.end();
        if (async || hooked) changed.push_back(index);
    }
    return changed;
}

std::vector<std::size_t> ExpectedChangedEntries(const AdapterCase& adapter,
                                                const std::bitset<kDeviceFuncCount>& nullEntries = {}) {
    return ExpectedChangedEntries(ShimExpected(adapter), nullEntries);
}

class AdapterHooks : public testing::Test {
protected:
    void SetUp() override {
        // Checked first because RowOfThisProcess indexes the table without a check. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_LT(static_cast<std::size_t>(ExpectedAppId()), kAppKeyCount);
        ASSERT_TRUE(library.loaded()) << library.error();
    }

    // As a fixture member the library outlives the adapters, which are locals of the test bodies,
    // so the functions they point to are still loaded when they are destroyed.
    sim::Zeb9Library library{sim::Zeb9Library::PathBesideExecutable()};
};

TEST_F(AdapterHooks, OpenHooksAllThreeFunctionsOfAKnownApplicationOnly) {
    SimulatedAdapter adapter;
    EXPECT_EQ(adapter.open(library), 0);
    // Opening must not call any host function. Later tests rely on this when they take calls()[0]
    // to be the call they made themselves.
    EXPECT_TRUE(adapter.calls().empty());
    const D3DDDI_ADAPTERFUNCS& runtime = adapter.runtimeFuncs();
    const D3DDDI_ADAPTERFUNCS& hostFuncs = adapter.hostFuncs();
    if (ExpectedAppId() == 0) {
        EXPECT_EQ(runtime.pfnGetCaps, hostFuncs.pfnGetCaps);
        EXPECT_EQ(runtime.pfnCreateDevice, hostFuncs.pfnCreateDevice);
        EXPECT_EQ(runtime.pfnCloseAdapter, hostFuncs.pfnCloseAdapter);
        EXPECT_EQ(adapter.adapterHookSlot(), nullptr);
    } else {
        EXPECT_NE(runtime.pfnGetCaps, hostFuncs.pfnGetCaps);
        EXPECT_NE(runtime.pfnCreateDevice, hostFuncs.pfnCreateDevice);
        EXPECT_NE(runtime.pfnCloseAdapter, hostFuncs.pfnCloseAdapter);
        EXPECT_EQ(static_cast<const AdapterHook*>(adapter.adapterHookSlot())->appId, ExpectedAppId());
    }
    EXPECT_EQ(adapter.close(), S_OK);
}

TEST_F(AdapterHooks, OpenReturnsOneAndChangesNothingWhenTheHookCannotBeAllocated) {
    if (!test::AllocationFaultsReachLibrary()) GTEST_SKIP() << "the DLL's allocations cannot be reached from outside";
    if (ExpectedAppId() == 0) GTEST_SKIP() << "no application: nothing is allocated";
    SimulatedAdapter adapter;
    // Armed just before the call under test, after the adapter has been built.
    test::FailNextLibraryAllocation();
    EXPECT_EQ(adapter.open(library), 1);
    // Shows that the armed failure was really used up; without this, the result 1 could have come
    // from some other cause.
    EXPECT_TRUE(test::TakeInjectedFailure());
    EXPECT_EQ(adapter.runtimeFuncs().pfnGetCaps, adapter.hostFuncs().pfnGetCaps);
    EXPECT_EQ(adapter.runtimeFuncs().pfnCreateDevice, adapter.hostFuncs().pfnCreateDevice);
    EXPECT_EQ(adapter.runtimeFuncs().pfnCloseAdapter, adapter.hostFuncs().pfnCloseAdapter);
    EXPECT_EQ(adapter.adapterHookSlot(), nullptr);
}

// The device record's header as the host sees it after creation.
void ExpectDeviceRow(const SimulatedDevice& device, const AdapterCase& adapter) {
    const AppRow& row = RowOfThisProcess();
    const host::DeviceShimHeader& header = device.header();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(header.workaround[k], (row.workarounds >> k) & 1u) << "workaround[" << k << "]";
    }
    EXPECT_EQ(header.modeWord, adapter.Holds(row.modeWordWhen) ? 3u : sim::kHostModeWord);
    EXPECT_EQ(header.deviceModelCode, adapter.Holds(row.deviceModelCodeWhen) ? 0x4F6u : sim::kHostDeviceModelCode);
    EXPECT_EQ(header.shaderMark, sim::kHostShaderMark);
    if (ShimExpected(adapter)) {
        EXPECT_NE(header.shim, sim::HostShimFieldValue());
        EXPECT_NE(header.shim, nullptr);
    } else {
        EXPECT_EQ(header.shim, sim::HostShimFieldValue());
    }
    EXPECT_EQ(device.entriesChangedByLibrary(), ExpectedChangedEntries(adapter));
    for (std::size_t index : kAsyncEntries) {
        const void* entry = nullptr;
        std::memcpy(&entry, reinterpret_cast<const unsigned char*>(&device.runtimeFuncs()) + index * 8, sizeof entry);
        EXPECT_EQ(entry == nullptr, row.removesAsyncEntries) << "entry " << index;
    }
}

// The header of a device that has no shim although its row may give one: the row's bytes and
// words, and the host's own shim field.
void ExpectRowWithoutShim(const SimulatedDevice& device, const AdapterCase& adapter) {
    const AppRow& row = RowOfThisProcess();
    const host::DeviceShimHeader& header = device.header();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(header.workaround[k], (row.workarounds >> k) & 1u) << "workaround[" << k << "]";
    }
    EXPECT_EQ(header.modeWord, adapter.Holds(row.modeWordWhen) ? 3u : sim::kHostModeWord);
    EXPECT_EQ(header.deviceModelCode, adapter.Holds(row.deviceModelCodeWhen) ? 0x4F6u : sim::kHostDeviceModelCode);
    EXPECT_EQ(header.shim, sim::HostShimFieldValue());
}

// Calls of the adapter's functions; a shim may call the new device's own at creation.
std::size_t AdapterCallCount(const SimulatedAdapter& adapter) {
    return static_cast<std::size_t>(
        std::count_if(adapter.calls().begin(), adapter.calls().end(),
                      [](const sim::HostCall& call) { return call.table == sim::Table::Adapter; }));
}

class DeviceCreation : public AdapterHooks, public testing::WithParamInterface<AdapterCase> {};

TEST_P(DeviceCreation, AppliesTheRowOfThisApplication) {
    const AdapterCase& adapterCase = GetParam();
    SimulatedAdapter adapter(adapterCase.codes);
    ASSERT_EQ(adapter.open(library), 0);
    SimulatedDevice& device = adapter.createDevice(kFlagsThree.given);
    ASSERT_EQ(device.createResult(), S_OK);
    ASSERT_EQ(AdapterCallCount(adapter), 1u);
    EXPECT_EQ(adapter.calls()[0].arguments[0].as<D3DDDIARG_CREATEDEVICE>().Flags.Value, ExpectedFlags(kFlagsThree));
    ExpectDeviceRow(device, adapterCase);

    // A second device of the same adapter gets the same.
    SimulatedDevice& second = adapter.createDevice(kFlagsThree.given);
    ExpectDeviceRow(second, adapterCase);
    EXPECT_EQ(device.destroy(), S_OK);
    EXPECT_EQ(second.destroy(), S_OK);
    EXPECT_TRUE(device.recordReleasedUntouched());
    EXPECT_EQ(adapter.close(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Adapters, DeviceCreation, testing::ValuesIn(kAdapterCases));

// The runtime's table is as long as its DDI version, and a page that faults when touched follows
// it; the host fills as much of it as the version it was built for has.
struct TableVersions {
    std::uint32_t runtimeVersion;
    std::uint32_t driverVersion;  // 0: not stated when OpenZEB9 runs
    std::size_t runtimeEntries;
    std::size_t hostEntries;
};

// The host fills the smaller of the two versions' lengths: 0x6001 with 0x3004 gives 143 and 131. A
// driver version of 0 gives the runtime's length. Versions in between take the length of the step
// below, as 0x3003 gives 121 like 0x2003, while 0x000B, 0 and 0xF000 expect 143.
const TableVersions kTableVersions[] = {
    {0x000C, 0x6001, 99, 99},   {0x2003, 0, 121, 121},      {0x2003, 0x2003, 121, 121}, {0x3004, 0x2003, 131, 121},
    {0x6001, 0x3004, 143, 131}, {0x4002, 0x4002, 140, 140}, {0x5002, 0xF000, 141, 141}, {0x5FFF, 0, 141, 141},
    {0x3003, 0x6001, 121, 121}, {0x000B, 0, 143, 143},      {0, 0x2003, 143, 121},      {0xF000, 0, 143, 143},
};

TEST_F(AdapterHooks, DeviceCreationStaysWithinTheRuntimesTable) {
    for (const TableVersions& versions : kTableVersions) {
        SCOPED_TRACE(std::to_string(versions.runtimeVersion) + " " + std::to_string(versions.driverVersion));
        AdapterCase adapterCase = kGroup11Model4F6;
        adapterCase.codes.capsFilterLevel = 9;
        adapterCase.codes.runtimeVersion = versions.runtimeVersion;
        adapterCase.codes.driverVersion = versions.driverVersion;
        SimulatedAdapter adapter(adapterCase.codes);
        ASSERT_EQ(adapter.open(library), 0);
        SimulatedDevice& device = adapter.createDevice();
        ASSERT_EQ(device.createResult(), S_OK);
        ASSERT_EQ(device.runtimeTableLength(), versions.runtimeEntries);
        ASSERT_EQ(device.hostTableLength(), versions.hostEntries);
        // What the host did not fill counts as left null; nothing of the runtime's beyond changes.
        std::bitset<kDeviceFuncCount> unfilled;
        for (std::size_t index = versions.hostEntries; index < kDeviceFuncCount; ++index) unfilled.set(index);
        EXPECT_EQ(device.entriesChangedByLibrary(), ExpectedChangedEntries(adapterCase, unfilled));
        EXPECT_EQ(device.destroy(), S_OK);
        EXPECT_EQ(adapter.close(), S_OK);
    }
}

TEST_F(AdapterHooks, FlagsRewriteReplacesBitsTwoAndUpAndStaysInTheCallersRecord) {
    for (const FlagsCase& flags : kFlagsCases) {
        SCOPED_TRACE(flags.given);
        SimulatedAdapter adapter;
        ASSERT_EQ(adapter.open(library), 0);
        SimulatedDevice& device = adapter.createDevice(flags.given);
        ASSERT_EQ(AdapterCallCount(adapter), 1u);
        EXPECT_EQ(adapter.calls()[0].arguments[0].as<D3DDDIARG_CREATEDEVICE>().Flags.Value, ExpectedFlags(flags));
        EXPECT_EQ(device.createData().Flags.Value, ExpectedFlags(flags));
    }
}

TEST_F(AdapterHooks, ResultOfAFailedCreationIsReturnedAndNoDeviceIsTouched) {
    // S_FALSE: the host made the device, but only S_OK lets the workaround in.
    for (HRESULT hostResult : {E_OUTOFMEMORY, E_FAIL, E_INVALIDARG, HRESULT{1}}) {
        SimulatedAdapter adapter({0x11, 0x4F6, 9});
        ASSERT_EQ(adapter.open(library), 0);
        adapter.results().queue(sim::kCreateDevice, hostResult);
        SimulatedDevice& device = adapter.createDevice(kFlagsOne.given);
        EXPECT_EQ(device.createResult(), hostResult);
        EXPECT_EQ(device.createData().Flags.Value, ExpectedFlags(kFlagsOne));
        if (device.created()) {
            EXPECT_EQ(device.header().modeWord, sim::kHostModeWord);
            EXPECT_EQ(device.header().deviceModelCode, sim::kHostDeviceModelCode);
            for (std::uint8_t byte : device.header().workaround) EXPECT_EQ(byte, 0);
            EXPECT_TRUE(device.entriesChangedByLibrary().empty());
        }
    }
}

TEST_F(AdapterHooks, EntriesTheHostLeftNullStayNull) {
    SimulatedAdapter adapter;
    ASSERT_EQ(adapter.open(library), 0);
    std::bitset<kDeviceFuncCount> nullEntries;
    for (std::size_t index : {5u, 55u, 67u, 96u, 98u, 142u}) nullEntries.set(index);
    SimulatedDevice& device = adapter.createDevice(0, nullEntries);
    ASSERT_EQ(device.createResult(), S_OK);
    // Only an entry the host filled can be taken away or hooked.
    EXPECT_EQ(device.entriesChangedByLibrary(), ExpectedChangedEntries(kPlainAdapter, nullEntries));
}

// ---- hosts that break their contract, played by stand-ins between the simulated host and the
// library's export ----

sim::OpenZEB9Function libraryOpen = nullptr;

// The host's pfnCreateDevice, which succeeds and then leaves the runtime's record without a table.
PFND3DDDI_CREATEDEVICE simulatedCreateDevice = nullptr;

HRESULT ZEB9_APIENTRY CreateLeavingNoTable(HANDLE hAdapter, D3DDDIARG_CREATEDEVICE* pCreateData) {
    const HRESULT result = simulatedCreateDevice(hAdapter, pCreateData);
    pCreateData->pDeviceFuncs = nullptr;
    return result;
}

std::int32_t ZEB9_APIENTRY OpenWithCreateLeavingNoTable(D3DDDIARG_OPENADAPTER* pOpenData) {
    simulatedCreateDevice = pOpenData->pAdapterFuncs->pfnCreateDevice;
    pOpenData->pAdapterFuncs->pfnCreateDevice = CreateLeavingNoTable;
    return libraryOpen(pOpenData);
}

TEST_F(AdapterHooks, ADeviceWithoutATableGetsNoShim) {
    libraryOpen = library.openZEB9();
    SimulatedAdapter adapter(kGroup11Model4F6.codes);
    ASSERT_EQ(adapter.open(OpenWithCreateLeavingNoTable), 0);
    SimulatedDevice& device = adapter.createDevice();
    ASSERT_EQ(device.createResult(), S_OK);
    ASSERT_EQ(device.createData().pDeviceFuncs, nullptr);
    ExpectRowWithoutShim(device, kGroup11Model4F6);
    // The library never saw the table the runtime had, which stays as the host filled it.
    EXPECT_TRUE(device.entriesChangedByLibrary().empty());
    EXPECT_EQ(device.destroy(), S_OK);
}

TEST_F(AdapterHooks, ADeviceWithoutTheHostsDestroyGetsNoShim) {
    SimulatedAdapter adapter(kGroup11Model4F6.codes);
    ASSERT_EQ(adapter.open(library), 0);
    std::bitset<kDeviceFuncCount> nullEntries;
    nullEntries.set(entry_index::pfnDestroyDevice);
    SimulatedDevice& device = adapter.createDevice(0, nullEntries);
    ASSERT_EQ(device.createResult(), S_OK);
    ExpectRowWithoutShim(device, kGroup11Model4F6);
    // Of the table, only the shim's entries are left alone.
    EXPECT_EQ(device.entriesChangedByLibrary(), ExpectedChangedEntries(false, nullEntries));
    // The runtime has no entry to destroy the device by.
    device.markDestroyCalled();
}

struct NullAdapterEntries {
    const char* name;
    bool getCaps;
    bool createDevice;
    bool closeAdapter;
};

const NullAdapterEntries kNullAdapterEntries[] = {
    {"pfnGetCaps", true, false, false},      {"pfnCreateDevice", false, true, false},
    {"pfnCloseAdapter", false, false, true}, {"pfnGetCaps and pfnCreateDevice", true, true, false},
    {"all three", true, true, true},
};

TEST_F(AdapterHooks, AdapterEntriesTheHostLeftNullStayNull) {
    for (const NullAdapterEntries& c : kNullAdapterEntries) {
        SCOPED_TRACE(c.name);
        // The simulated host's record with a table of the host's own, OpenZEB9 called on it.
        SimulatedAdapter adapter({0, 0, 9});
        D3DDDI_ADAPTERFUNCS table = adapter.hostFuncs();
        if (c.getCaps) table.pfnGetCaps = nullptr;
        if (c.createDevice) table.pfnCreateDevice = nullptr;
        if (c.closeAdapter) table.pfnCloseAdapter = nullptr;
        const D3DDDI_ADAPTERFUNCS given = table;
        D3DDDIARG_OPENADAPTER openData{};
        openData.hAdapter = adapter.handle();
        openData.Interface = 9;
        openData.Version = 0x6001;
        openData.pAdapterFuncs = &table;
        openData.DriverVersion = 0x6001;
        ASSERT_EQ(library.openZEB9()(&openData), 0);

        // Without the host's close nothing is hooked: the hook could never be released.
        const bool hooked = ExpectedAppId() != 0 && !c.closeAdapter;
        EXPECT_EQ(adapter.adapterHookSlot() != nullptr, hooked);
        const auto expectEntry = [hooked](auto entry, auto hostEntry, const char* name) {
            if (hostEntry == nullptr) {
                EXPECT_EQ(entry, nullptr) << name;
            } else {
                EXPECT_EQ(entry != hostEntry, hooked) << name;
            }
        };
        expectEntry(table.pfnGetCaps, given.pfnGetCaps, "pfnGetCaps");
        expectEntry(table.pfnCreateDevice, given.pfnCreateDevice, "pfnCreateDevice");
        expectEntry(table.pfnCloseAdapter, given.pfnCloseAdapter, "pfnCloseAdapter");

        // What the runtime can call reaches the host once.
        std::size_t reachable = 0;
        if (table.pfnGetCaps != nullptr) {
            EXPECT_EQ(table.pfnGetCaps(adapter.handle(), nullptr), S_OK);
            ++reachable;
        }
        if (table.pfnCloseAdapter != nullptr) {
            EXPECT_EQ(table.pfnCloseAdapter(adapter.handle()), S_OK);
            ++reachable;
        }
        EXPECT_EQ(AdapterCallCount(adapter), reachable);
    }
}

// The host calls OpenZEB9 a second time on the record and table of the first.
std::int32_t secondOpenResult = -1;
void* slotAfterFirstOpen = nullptr;
bool secondOpenAllocated = false;

std::int32_t ZEB9_APIENTRY OpenTwice(D3DDDIARG_OPENADAPTER* pOpenData) {
    const std::int32_t first = libraryOpen(pOpenData);
    slotAfterFirstOpen = host::HostAdapter(pOpenData->hAdapter).adapterHookSlot();
    // Where the library's allocations can be failed, any in the second call shows.
    if (test::AllocationFaultsReachLibrary()) test::FailNextLibraryAllocation();
    secondOpenResult = libraryOpen(pOpenData);
    secondOpenAllocated = test::AllocationFaultsReachLibrary() && test::TakeInjectedFailure();
    return first;
}

TEST_F(AdapterHooks, ASecondOpenHooksNothingAgain) {
    libraryOpen = library.openZEB9();
    SimulatedAdapter adapter({0, 0, 9});
    ASSERT_EQ(adapter.open(OpenTwice), 0);
    EXPECT_EQ(secondOpenResult, 0);
    EXPECT_FALSE(secondOpenAllocated);
    EXPECT_EQ(adapter.adapterHookSlot(), slotAfterFirstOpen);
    // Each hook reaches the host's function, not itself.
    EXPECT_EQ(adapter.getCaps(nullptr), S_OK);
    SimulatedDevice& device = adapter.createDevice();
    EXPECT_EQ(device.createResult(), S_OK);
    EXPECT_EQ(device.destroy(), S_OK);
    EXPECT_EQ(adapter.close(), S_OK);
    EXPECT_EQ(AdapterCallCount(adapter), 3u);
}

// The host's pfnCloseAdapter, which fails and keeps the adapter.
int failedCloses = 0;

HRESULT ZEB9_APIENTRY FailingClose(HANDLE) {
    ++failedCloses;
    return E_FAIL;
}

std::int32_t ZEB9_APIENTRY OpenWithFailingClose(D3DDDIARG_OPENADAPTER* pOpenData) {
    pOpenData->pAdapterFuncs->pfnCloseAdapter = FailingClose;
    return libraryOpen(pOpenData);
}

TEST_F(AdapterHooks, ACloseAfterTheLibrarysIsRefusedAndReachesNothing) {
    libraryOpen = library.openZEB9();
    failedCloses = 0;
    SimulatedAdapter adapter;
    ASSERT_EQ(adapter.open(OpenWithFailingClose), 0);
    EXPECT_EQ(adapter.close(), E_FAIL);
    EXPECT_EQ(failedCloses, 1);
    EXPECT_EQ(adapter.adapterHookSlot(), nullptr);
    // The runtime tries again: the library no longer holds the adapter, nor the host's close.
    const bool matched = ExpectedAppId() != 0;
    EXPECT_EQ(adapter.close(), matched ? E_INVALIDARG : E_FAIL);
    EXPECT_EQ(failedCloses, matched ? 1 : 2);
    EXPECT_EQ(adapter.adapterHookSlot(), nullptr);
}

// Where the registration names the bytes the executable's path ends in (in hexadecimal), the
// system gives the path so: the name's case is about those bytes, in the code page meant.
TEST(ProcessPath, EndsInTheBytesTheRegistrationNames) {
    const char* hex = std::getenv("ZEB9_EXPECTED_PATH_END");
    if (hex == nullptr) GTEST_SKIP() << "runs where ZEB9_EXPECTED_PATH_END names the bytes";
    std::string end;
    for (const char* digits = hex; digits[0] != '\0' && digits[1] != '\0'; digits += 2) {
        end += static_cast<char>(std::stoi(std::string(digits, 2), nullptr, 16));
    }
    const std::string path = sim::platform::ExecutablePath();
    ASSERT_GE(path.size(), end.size()) << path;
    EXPECT_EQ(path.substr(path.size() - end.size()), end) << path;
}

// A format list as the host fills it, read back after the query.
struct CapsCase {
    const char* name;
    std::uint32_t capsFilterLevel;
    D3DDDICAPS_TYPE type;
    std::vector<D3DDDIFORMAT> hostFormats;
    UINT dataSize;  // bytes offered; the buffer always holds 4 entries
    HRESULT hostResult;
    int clearedEntry;  // for the application that hides DF24; -1 for none
};

constexpr UINT kEntry = sizeof(FORMATOP);
const D3DDDIFORMAT kDf24 = D3DDDIFMT_DF24;
const D3DDDIFORMAT kArgb = D3DDDIFMT_A8R8G8B8;
const D3DDDIFORMAT kIntz = D3DDDIFMT_INTZ;

// Clearing starts at level 9, compared unsigned: 0x80000000 would be negative as a signed number
// and wrongly fall below it. The number of entries examined is the size divided by the entry size,
// rounded down, so 2 * kEntry + 5 gives two and kEntry - 1 gives none. Only the first DF24 found
// is cleared.
const CapsCase kCapsCases[] = {
    {"level 9 clears DF24", 9, D3DDDICAPS_GETFORMATDATA, {kArgb, kDf24, kIntz}, 3 * kEntry, S_OK, 1},
    {"level 8 leaves it", 8, D3DDDICAPS_GETFORMATDATA, {kArgb, kDf24, kIntz}, 3 * kEntry, S_OK, -1},
    {"level 0 leaves it", 0, D3DDDICAPS_GETFORMATDATA, {kArgb, kDf24}, 2 * kEntry, S_OK, -1},
    {"unsigned level above 2^31", 0x80000000u, D3DDDICAPS_GETFORMATDATA, {kDf24}, kEntry, S_OK, 0},
    {"highest level", 0xFFFFFFFFu, D3DDDICAPS_GETFORMATDATA, {kArgb, kIntz, kDf24}, 3 * kEntry, S_OK, 2},
    {"only the first of two", 9, D3DDDICAPS_GETFORMATDATA, {kDf24, kArgb, kDf24}, 3 * kEntry, S_OK, 0},
    {"no DF24 in the list", 10, D3DDDICAPS_GETFORMATDATA, {kArgb, kIntz}, 2 * kEntry, S_OK, -1},
    {"stray bytes: two entries examined", 9, D3DDDICAPS_GETFORMATDATA, {kArgb, kDf24, kDf24}, 2 * kEntry + 5, S_OK, 1},
    {"DF24 beyond the examined entries", 9, D3DDDICAPS_GETFORMATDATA, {kArgb, kIntz, kDf24}, 2 * kEntry + 5, S_OK, -1},
    {"size below one entry", 9, D3DDDICAPS_GETFORMATDATA, {kDf24}, kEntry - 1, S_OK, -1},
    {"failed query", 9, D3DDDICAPS_GETFORMATDATA, {kDf24}, kEntry, E_FAIL, -1},
    {"format count", 9, D3DDDICAPS_GETFORMATCOUNT, {kDf24}, kEntry, S_OK, -1},
    {"other query", 9, D3DDDICAPS_GETD3D9CAPS, {kDf24}, kEntry, S_OK, -1},
};

TEST_F(AdapterHooks, CapabilityQueryHidesDf24OnlyWhereItShould) {
    const bool hidesDf24 = RowOfThisProcess().hidesDf24;
    // All cases run for every application. Where the row does not hide DF24, each of them expects
    // the buffer unchanged.
    for (const CapsCase& c : kCapsCases) {
        SCOPED_TRACE(c.name);
        SimulatedAdapter adapter({0, 0, c.capsFilterLevel});
        ASSERT_EQ(adapter.open(library), 0);
        adapter.formats().clear();
        for (D3DDDIFORMAT format : c.hostFormats) adapter.formats().push_back({format, 0x00C0FFEE, 1, 2, 3});
        adapter.results().queue(sim::kGetCaps, c.hostResult);

        // The buffer starts as if the host had filled all of it, so that an entry the
        // host did not write but the library wrongly read shows too.
        FORMATOP buffer[4];
        for (std::size_t i = 0; i < 4; ++i)
            buffer[i] = {i < c.hostFormats.size() ? c.hostFormats[i] : kDf24, 0x00C0FFEE, 1, 2, 3};
        D3DDDIARG_GETCAPS query{c.type, nullptr, buffer, c.dataSize};
        EXPECT_EQ(adapter.getCaps(&query), c.hostResult);
        ASSERT_EQ(AdapterCallCount(adapter), 1u);
        // The host has to receive the caller's own record, not a copy of it.
        EXPECT_EQ(adapter.calls()[0].arguments[0].value, reinterpret_cast<std::uintptr_t>(&query));

        for (int i = 0; i < 4; ++i) {
            // A count query writes its number over the start of entry 0, so that entry is read as
            // a count and the format checks are skipped for it.
            if (c.type == D3DDDICAPS_GETFORMATCOUNT && i == 0) {
                UINT count;
                std::memcpy(&count, &buffer[0], sizeof count);
                EXPECT_EQ(count, c.hostFormats.size());
                continue;
            }
            const bool cleared = hidesDf24 && i == c.clearedEntry;
            // Hiding sets only Operations to 0; the entry keeps its place in the list and its
            // other fields.
            EXPECT_EQ(buffer[i].Operations, cleared ? 0u : 0x00C0FFEEu) << "entry " << i;
            EXPECT_EQ(buffer[i].FlipMsTypes, 1u);
            EXPECT_EQ(buffer[i].PrivateFormatBitCount, 3u);
        }
        EXPECT_EQ(adapter.close(), S_OK);
    }
}

TEST_F(AdapterHooks, NullCapabilityQueryReachesTheHost) {
    SimulatedAdapter adapter({0, 0, 9});
    ASSERT_EQ(adapter.open(library), 0);
    // A queued result serves one call. The first query gets E_INVALIDARG and the second falls back
    // to S_OK, which shows that both results come from the host.
    adapter.results().queue(sim::kGetCaps, E_INVALIDARG);
    EXPECT_EQ(adapter.getCaps(nullptr), E_INVALIDARG);
    EXPECT_EQ(adapter.getCaps(nullptr), S_OK);
    ASSERT_EQ(adapter.calls().size(), 2u);
    EXPECT_EQ(adapter.calls()[1].arguments[0].value, 0u);
}

TEST_F(AdapterHooks, CloseClearsTheSlotBeforeTheHostAndReturnsItsResult) {
    for (HRESULT hostResult : {S_OK, E_FAIL}) {
        SimulatedAdapter adapter;
        ASSERT_EQ(adapter.open(library), 0);
        adapter.results().queue(sim::kCloseAdapter, hostResult);
        EXPECT_EQ(adapter.close(), hostResult);
        ASSERT_EQ(AdapterCallCount(adapter), 1u);
        EXPECT_EQ(adapter.calls()[0].index, sim::kCloseAdapter);
        // The slot is read from the record of the call, so it shows what the host saw when it was
        // called, not what is there afterwards.
        EXPECT_EQ(adapter.calls()[0].adapterHookSlot, nullptr);
        // Nothing of the library writes to the record once the host has closed it.
        EXPECT_TRUE(adapter.recordReleasedUntouched());
    }
}

}  // namespace
}  // namespace zeb9
