// Each contract check of the proxy, driven through the proxy in front of the real library on a
// fake host that breaks the contract in that way: the finding is recorded, as often as the
// broken call crosses a checked boundary, and the call reaches the host and the runtime gets
// its result exactly as with the library alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_host.hpp"
#include "recording_support.hpp"

namespace zeb9::trace_test {
namespace {

using namespace ddi;
using trace::Check;
using D = D3DDDI_DEVICEFUNCS;

// An opaque value for calls that need an unknown handle. The fake host logs such an argument as
// "set" and never reads through it.
const HANDLE kNoShaderMade = reinterpret_cast<HANDLE>(std::uintptr_t{0x999000});

struct ContractCase {
    // Becomes the suffix of the gtest name, so it must be unique in the table and made of
    // characters gtest allows in a test name.
    const char* name;
    HostOptions options;
    // Runs between the host's open() and end(), once for the library alone and once for the proxy,
    // so it must keep no state of its own between runs.
    std::function<void(FakeHost&)> play;
    Check check;
    // How many times it fires: on each side of the library that a broken call crosses.
    int findings;
};

HostOptions NullAdapterFunction() {
    HostOptions options;
    // Bit 0 is pfnGetCaps. The case never calls it, so the null entry itself is what gets found.
    options.nullAdapterFunctions.set(0);
    return options;
}

HostOptions NoDestroyEntry() {
    HostOptions options;
    // FakeHost::end() skips the destroy call when the runtime's table has no such entry.
    options.nullDeviceEntries.set(entry_index::pfnDestroyDevice);
    return options;
}

HostOptions ShortTable() {
    HostOptions options;
    options.runtimeTableEntries = 99;  // a Vista runtime's, where the version says 143
    return options;
}

// A well-formed draw. Its null second argument is no break of the contract:
// DeviceTableShorterThanItsVersion makes this call and expects its one finding and no other.
void Drawn(FakeDevice& device) {
    const D3DDDIARG_DRAWPRIMITIVE draw{D3DPT_TRIANGLELIST, 0, 1};
    device.call<&D::pfnDrawPrimitive>(&draw, static_cast<const UINT*>(nullptr));
}

const ContractCase kCases[] = {
    {"NullAdapterFunction", NullAdapterFunction(),
     [](FakeHost& host) { host.createDevice().call<&D::pfnDestroyDevice>(); }, Check::NullEntry, 1},
    {"NullDestroyEntry", NoDestroyEntry(), [](FakeHost& host) { host.createDevice(); }, Check::NullEntry, 1},
    {"NullArgumentRecord",
     {},
     [](FakeHost& host) {
         // Without a record there is no count to hold a pointer against, so this is NullEntry and
         // not NullPointerWithSize.
         host.createDevice().call<&D::pfnDrawPrimitive>(static_cast<const D3DDDIARG_DRAWPRIMITIVE*>(nullptr),
                                                        static_cast<const UINT*>(nullptr));
     },
     Check::NullEntry,
     2},
    {"NullRegistersWithCount",
     {},
     [](FakeHost& host) {
         const D3DDDIARG_SETPIXELSHADERCONST constants{0, 2};
         host.createDevice().call<&D::pfnSetPixelShaderConst>(&constants, static_cast<const FLOAT*>(nullptr));
     },
     Check::NullPointerWithSize,
     2},
    {"NullShaderCodeWithSize",
     {},
     [](FakeHost& host) {
         D3DDDIARG_CREATEPIXELSHADER create;
         // The fake host logs the record's bytes in full, so uninitialised fields would make the
         // two runs' logs differ.
         Zero(create);
         create.CodeSize = 392;
         host.createDevice().call<&D::pfnCreatePixelShader>(&create, static_cast<const UINT*>(nullptr));
     },
     Check::NullPointerWithSize,
     2},
    {"NullRectanglesWithCount",
     {},
     [](FakeHost& host) {
         const D3DDDIARG_CLEAR clear{1, 0, 1.0f, 0};
         host.createDevice().call<&D::pfnClear>(&clear, UINT{3}, static_cast<const RECT*>(nullptr));
     },
     Check::NullPointerWithSize,
     2},
    {"NullFormatListWithSize",
     {},
     [](FakeHost& host) {
         D3DDDIARG_GETCAPS query;
         Zero(query);
         query.Type = D3DDDICAPS_GETFORMATDATA;
         // With pData null, HostGetCaps skips its copy and FakeHost::getCaps skips its dump, so
         // the size is never acted on there.
         query.DataSize = 40;
         host.getCaps(&query);
     },
     Check::NullPointerWithSize,
     2},
    {"CloseOfAdapterNotOpen",
     {},
     [](FakeHost& host) {
         host.close();
         // The second close is the broken one. The first already marked the host closed, so end()
         // adds no third.
         host.close();
     },
     Check::NotOpen,
     2},
    {"DestroyOfDeviceDestroyed",
     {},
     [](FakeHost& host) {
         FakeDevice& device = host.createDevice();
         device.call<&D::pfnDestroyDevice>();
         // The FakeDevice lives until its host goes, so the stale handle still points at valid
         // memory when the call reaches the host.
         device.call<&D::pfnDestroyDevice>();
     },
     Check::NotOpen,
     2},
    {"DeleteOfShaderNotAlive",
     {},
     [](FakeHost& host) { host.createDevice().call<&D::pfnDeletePixelShader>(kNoShaderMade); },
     Check::NotOpen,
     2},
    {"SecondOpenOnOneAdapter", {}, [](FakeHost& host) { host.openAgain(); }, Check::SecondOpen, 1},
    {"HandleTheHostDidNotMake",
     {},
     [](FakeHost& host) { host.createDevice().call<&D::pfnSetVertexShaderFunc>(kNoShaderMade); },
     Check::UnknownHandle,
     2},
    {"CallOnDestroyedDevice",
     {},
     [](FakeHost& host) {
         FakeDevice& device = host.createDevice();
         device.call<&D::pfnDestroyDevice>();
         Drawn(device);
     },
     Check::DestroyedDevice,
     2},
    {"DeviceTableShorterThanItsVersion", ShortTable(),
     [](FakeHost& host) {
         FakeDevice& device = host.createDevice();
         // The draw and the destroy show that calls after the finding add no further ones: one is
         // expected in total.
         Drawn(device);
         device.call<&D::pfnDestroyDevice>();
     },
     Check::ShortDeviceTable, 1},
};

void PrintTo(const ContractCase& contractCase, std::ostream* out) { *out << contractCase.name; }

class ContractCheck : public testing::TestWithParam<ContractCase> {};

// Plays one case on a fresh host, so both runs start from the same state and device numbers. The
// result of opening is not checked here but lands in the log, where the comparison sees it.
std::vector<std::string> Play(const ContractCase& contractCase, const sim::Zeb9Library& library) {
    FakeHost host(contractCase.options);
    host.open(library.openZEB9());
    contractCase.play(host);
    host.end();
    return host.log();
}

TEST_P(ContractCheck, IsRecordedAndChangesNothing) {
    const ContractCase& contractCase = GetParam();
    ASSERT_TRUE(LibraryAlone().loaded()) << LibraryAlone().error();
    ASSERT_TRUE(Proxy().loaded()) << Proxy().error();
    const std::vector<std::string> alone = Play(contractCase, LibraryAlone());

    // The recording already holds what earlier cases left, so the count taken here marks where
    // this case's records begin.
    const std::uint64_t before = ReadThisRecording().records.size();
    const std::vector<std::string> traced = Play(contractCase, Proxy());
    EXPECT_EQ(traced, alone);

    std::vector<std::string> findings;
    int fired = 0;
    for (const trace::Record& record : RecordsFrom(ReadThisRecording(), before)) {
        if (record.kind != trace::RecordKind::Finding) continue;
        findings.push_back(std::string(trace::CheckName(record.check)) + ": " + record.text);
        if (record.check == contractCase.check) ++fired;
    }
    // Two counts are needed: fired shows the expected check came often enough, and the total shows
    // nothing else did. Two NotOpen findings plus a stray NullEntry would pass the first and fail
    // the second.
    EXPECT_EQ(fired, contractCase.findings) << testing::PrintToString(findings);
    EXPECT_EQ(findings.size(), static_cast<std::size_t>(contractCase.findings)) << testing::PrintToString(findings);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContractCheck, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ContractCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zeb9::trace_test
