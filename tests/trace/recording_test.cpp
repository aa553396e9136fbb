// What the proxy records, read back as a replay reads it: which entries it records, one session
// record by record, many threads at once, and the reader's answer to a damaged or torn file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apps/device_shim_catalog.hpp"
#include "bench_host.hpp"
#include "checksums/shader_fingerprint.hpp"
#include "fake_host.hpp"
#include "recording_support.hpp"
#include "trace/recorded_entries.hpp"

namespace zeb9::trace_test {
namespace {

using namespace ddi;
using trace::Part;
using trace::Phase;
using trace::Record;
using trace::RecordKind;
using D = D3DDDI_DEVICEFUNCS;

// The union of the entries the shim types take over must equal the recorded list in both
// directions: a taken-over entry the proxy does not record fails here, and so does a recorded one
// that no shim takes over. Comparing sets ignores order and lets two shims share an entry.
TEST(RecordedEntries, CoverEveryEntryAShimTakesOver) {
    std::set<std::size_t> takenOver;
    for (const DeviceShimType* type : DeviceShimTypes())
        takenOver.insert(type->takenOver.begin(), type->takenOver.end());
    const std::set<std::size_t> recorded(std::begin(trace::kRecordedDeviceEntries),
                                         std::end(trace::kRecordedDeviceEntries));
    EXPECT_EQ(recorded, takenOver);
}

// A ps_3_0 program of three tokens: its version, a comment-free body and its end.
constexpr UINT kShaderCode[] = {0xFFFF0300u, 0x0000FFFFu};

// Copies the records of one kind in their recorded order; an empty result means there were none,
// which the session test uses to show that nothing was found amiss.
std::vector<Record> RecordsOf(const std::vector<Record>& records, RecordKind kind) {
    std::vector<Record> found;
    for (const Record& record : records) {
        if (record.kind == kind) found.push_back(record);
    }
    return found;
}

// Copies the bytes as they stand now, padding included, so an object compared through this must
// not have changed since the proxy took its own copy.
std::vector<unsigned char> BytesOf(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return {bytes, bytes + size};
}

TEST(Recording, HoldsASessionCallByCall) {
    ASSERT_TRUE(Proxy().loaded()) << Proxy().error();
    // The tests in this process add to one recording, so each marks where its own records begin. A
    // count can stand for a sequence number only if numbering starts at 0 and has no gaps: with 5
    // records read, the next one is number 5.
    const std::uint64_t before = ReadThisRecording().records.size();
    HostOptions options;
    // Lower than the runtime's default of 0x6001, so that the table length checked below shows
    // which of the two versions the proxy goes by.
    options.driverVersion = 0x5002;
    FakeHost host(options);
    ASSERT_EQ(host.open(Proxy().openZEB9()), 0);
    FORMATOP formats[2] = {};
    D3DDDIARG_GETCAPS query;
    Zero(query);
    query.Type = D3DDDICAPS_GETFORMATDATA;
    query.pData = formats;
    query.DataSize = sizeof formats;
    host.getCaps(&query);
    FakeDevice& device = host.createDevice(0x3);
    D3DDDIARG_CREATEPIXELSHADER create;
    Zero(create);
    create.CodeSize = sizeof kShaderCode;
    // The shader's handle comes back in `create`, and the next call passes it on. Nothing writes
    // to `create` afterwards, so the byte comparison further down still sees what this call left
    // there.
    device.call<&D::pfnCreatePixelShader>(&create, kShaderCode);
    device.call<&D::pfnSetPixelShader>(create.ShaderHandle);
    const D3DDDIARG_DRAWPRIMITIVE draw{D3DPT_TRIANGLELIST, 5, 7};
    device.call<&D::pfnDrawPrimitive>(&draw, static_cast<const UINT*>(nullptr));
    const D3DDDIARG_SETPIXELSHADERCONST constants{0, 1};
    const FLOAT registers[4] = {1, 2, 3, 4};
    device.call<&D::pfnSetPixelShaderConst>(&constants, registers);
    const D3DDDIARG_SETPIXELSHADERCONST flags{0, 1};
    device.call<&D::pfnSetPixelShaderConstB>(&flags, static_cast<const BOOL*>(nullptr));
    device.call<&D::pfnDestroyDevice>();
    host.close();

    const std::vector<Record> records = RecordsFrom(ReadThisRecording(), before);
    // The library left this process's calls as they were: each runtime call reaches the host
    // within it, but the counted one, which is only counted.
    std::vector<std::string> kinds;
    for (const Record& record : records) {
        kinds.push_back(std::string(trace::RecordKindName(record.kind)) + " " +
                        (record.table == trace::Table::None ? "-" : std::to_string(record.slot)));
    }
    // Slots 0, 1 and 2 are the adapter's getCaps, createDevice and close. Between them come the
    // device's calls in the order made above: 67 creates the shader, 5 sets it, 10 draws, 6 sets
    // constants and 91 destroys the device. The call to pfnSetPixelShaderConstB would stand
    // between 6 and 91, and must leave no record there.
    const std::vector<std::string> expected = {
        "OpenIn -",         "OpenOut -",      "LibraryEnter 0",  "HostCall 0",      "LibraryReturn 0", "LibraryEnter 1",
        "HostCall 1",       "DeviceRecord 1", "LibraryReturn 1", "DeviceRecord 1",  "LibraryEnter 67", "HostCall 67",
        "LibraryReturn 67", "LibraryEnter 5", "HostCall 5",      "LibraryReturn 5", "LibraryEnter 10", "HostCall 10",
        "LibraryReturn 10", "LibraryEnter 6", "HostCall 6",      "LibraryReturn 6", "LibraryEnter 91", "HostCall 91",
        "LibraryReturn 91", "LibraryEnter 2", "HostCall 2",      "LibraryReturn 2",
    };
    // Fatal on a mismatch, because the checks below pick records by fixed index: 3 is the host's
    // getCaps, 6 its createDevice, 10 to 12 the shader's creation, 16 the draw.
    ASSERT_EQ(kinds, expected);

    const Record& open = records[0];
    EXPECT_EQ(open.object, reinterpret_cast<std::uintptr_t>(host.handle()));
    EXPECT_EQ(open.open.version, 0x6001u);
    EXPECT_EQ(open.open.driverVersion, 0x5002u);
    EXPECT_NE(std::string(open.open.executableName), "");

    // The host's format list as it answered, after the call.
    const trace::Block* caps = records[3].find(Part::CapsData, Phase::After);
    ASSERT_NE(caps, nullptr);
    // `formats` can serve as the expected value because nothing writes to it after getCaps
    // returns.
    EXPECT_EQ(caps->bytes, BytesOf(formats, sizeof formats));

    // The host's table, then the library's, as long as the version in use (0x5002: 141 entries).
    const trace::Block* length = records[6].find(Part::DeviceFuncsLength, Phase::After);
    ASSERT_NE(length, nullptr);
    std::uint32_t entries = 0;
    // A block holds plain bytes with no type or alignment, so the number is copied out instead of
    // being read through a cast pointer.
    std::memcpy(&entries, length->bytes.data(), sizeof entries);
    EXPECT_EQ(entries, 141u);
    ASSERT_NE(records[8].find(Part::DeviceFuncsChanged, Phase::After), nullptr);
    // The comparison covers size as well as content: the block must be exactly
    // kDeviceFuncsPresentBytes long and zero throughout, so the library handed on the host's table
    // without a changed entry.
    EXPECT_EQ(records[8].find(Part::DeviceFuncsChanged, Phase::After)->bytes,
              std::vector<unsigned char>(trace::kDeviceFuncsPresentBytes, 0));
    EXPECT_EQ(records[9].object, reinterpret_cast<std::uintptr_t>(device.handle()));
    // The handle points at the fake device's record, which begins with the header. It is read here
    // after the device was destroyed, so the match also needs the header to have stayed the same
    // since creation.
    EXPECT_EQ(BytesOf(records[9].deviceRecord.data(), records[9].deviceRecord.size()),
              BytesOf(device.handle(), ZEB9_DEVICE_HEADER_SIZE));

    // The shader's code in its own file, named by the record; its handle in the creation's return.
    const trace::Block* code = records[10].find(Part::ShaderFile, Phase::Before, 1);
    ASSERT_NE(code, nullptr);
    char name[64];
    // Model, size in bytes and fingerprint make up the name. Two tokens of four bytes give
    // "ps30-8-", then 16 hex digits and ".bin": 27 characters, well within the buffer.
    std::snprintf(name, sizeof name, "ps30-%u-%016llx.bin", static_cast<unsigned>(sizeof kShaderCode),
                  static_cast<unsigned long long>(ShaderFingerprint(kShaderCode, sizeof kShaderCode)));
    EXPECT_EQ(code->text(), name);
    std::ifstream file(std::filesystem::path(RecordingFolder()) / name, std::ios::binary);
    // A file that is missing or cannot be opened reads as no bytes, so it shows up as a failed
    // comparison on the next line.
    const std::vector<unsigned char> kept{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(kept, BytesOf(kShaderCode, sizeof kShaderCode));
    const trace::Block* made = records[12].find(Part::Pointee, Phase::After, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->bytes, BytesOf(&create, sizeof create));

    // Argument words as passed, what they point to before the call.
    EXPECT_EQ(records[13].arguments, std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(create.ShaderHandle)});
    EXPECT_EQ(records[16].arguments, (std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(&draw), 0}));
    EXPECT_EQ(records[16].find(Part::Pointee, Phase::Before, 0)->bytes, BytesOf(&draw, sizeof draw));
    EXPECT_EQ(records[19].find(Part::Pointee, Phase::Before, 1)->bytes, BytesOf(registers, sizeof registers));

    // The counted entry: counted, not recorded.
    EXPECT_GE(ReadThisRecording().header.countedHostCalls[entry_index::pfnSetPixelShaderConstB], 1u);
    EXPECT_TRUE(RecordsOf(records, RecordKind::Finding).empty());
}

// Eight threads, each driving the device of its own slot of one of four adapters, over and over.
TEST(Recording, FromEightThreadsOnFourAdaptersIsWhole) {
    ASSERT_TRUE(Proxy().loaded()) << Proxy().error();
    const std::uint64_t before = ReadThisRecording().records.size();
    constexpr int kRounds = 20;
    constexpr int kDraws = 50;
    bench::BenchAdapter adapters[] = {bench::BenchAdapter({0, 0x4F6}), bench::BenchAdapter({0xC05, 0}),
                                      bench::BenchAdapter({0x11, 0}), bench::BenchAdapter({0, 0})};
    // Opening is done on this thread before any worker starts, and closing after the last is
    // joined, so neither runs beside the workers' calls.
    for (bench::BenchAdapter& adapter : adapters) ASSERT_EQ(adapter.open(Proxy().openZEB9()), 0);
    // The workers wait here for each other so that their first calls overlap. The count must match
    // the number of threads: with fewer arrivals they would wait for good.
    std::latch start(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            // Threads 2n and 2n + 1 share adapter n, on slots 0 and 1: thread 5 drives slot 1 of
            // adapter 2. Two threads thus meet on an adapter, but no two on a device.
            bench::BenchAdapter& adapter = adapters[t / 2];
            const std::size_t slot = t % 2;
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                adapter.createDevice(slot);
                // Table and handle are fetched anew in each round, as the device they belong to is
                // destroyed at the round's end.
                const D& f = adapter.runtimeDeviceFuncs(slot);
                const HANDLE h = adapter.device(slot);
                D3DDDIARG_CREATEPIXELSHADER create{sizeof kShaderCode, nullptr};
                f.pfnCreatePixelShader(h, &create, kShaderCode);
                f.pfnSetPixelShader(h, create.ShaderHandle);
                const D3DDDIARG_DRAWPRIMITIVE draw{D3DPT_TRIANGLELIST, 0, 1};
                for (int k = 0; k < kDraws; ++k) f.pfnDrawPrimitive(h, &draw, nullptr);
                f.pfnDeletePixelShader(h, create.ShaderHandle);
                adapter.destroyDevice(slot);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (bench::BenchAdapter& adapter : adapters) EXPECT_EQ(adapter.close(), S_OK);

    const trace::Recording recording = ReadThisRecording();
    EXPECT_FALSE(recording.tornTail);
    const std::vector<Record> records = RecordsFrom(recording, before);
    // Per thread, every call into the library returns before the one that began before it, and
    // every host call lies within one.
    std::map<std::uint32_t, std::vector<const Record*>> open;
    std::map<std::uint32_t, int> deviceCalls;
    for (const Record& record : records) {
        std::vector<const Record*>& stack = open[record.thread];
        if (record.kind == RecordKind::LibraryEnter) {
            stack.push_back(&record);
            if (record.table == trace::Table::Device) ++deviceCalls[record.thread];
        } else if (record.kind == RecordKind::LibraryReturn) {
            // Fatal, because the next lines read the top of the stack, and an empty one has none.
            ASSERT_FALSE(stack.empty()) << "a return without its call at " << record.sequence;
            EXPECT_EQ(stack.back()->slot, record.slot);
            EXPECT_EQ(stack.back()->object, record.object);
            stack.pop_back();
        } else if (record.kind == RecordKind::HostCall) {
            EXPECT_FALSE(stack.empty()) << "a host call outside any library call at " << record.sequence;
        }
        EXPECT_NE(record.kind, RecordKind::Finding) << record.text;
    }
    int threadsSeen = 0;
    for (const auto& [thread, calls] : deviceCalls) {
        if (calls == 0) continue;
        ++threadsSeen;
        // Each round makes four device calls besides the draws: create, set and delete the shader,
        // and destroy the device. That is 20 * (4 + 50) = 1080 a thread. Creating the device goes
        // through the adapter table and is not counted.
        EXPECT_EQ(calls, kRounds * (4 + kDraws)) << "thread " << thread;
        EXPECT_TRUE(open[thread].empty());
    }
    // This thread opens and closes the adapters but makes no device call, so it has no entry in
    // `deviceCalls` and the eight are the workers.
    EXPECT_EQ(threadsSeen, 8);
}

// ---- the reader ----

std::string RecordingBytes() {
    std::ifstream file(std::filesystem::path(RecordingFolder()) / trace::kRecordsFileName, std::ios::binary);
    const trace::Recording recording = ReadThisRecording();
    // Stops where the reader found the last record to end, leaving out whatever follows in the
    // file. The string starts at the file's first byte, so the offsets the reader reports index
    // straight into it.
    std::string bytes(recording.endOffset, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

struct Damage {
    const char* name;
    // Which byte of record 3 it changes (from the record's start), and to what.
    std::size_t at;
    // Must differ from the byte already there, or the case damages nothing.
    unsigned char value;
    trace::ReadStatus status;
};

const Damage kDamages[] = {
    {"Unpublished", 0, 0, trace::ReadStatus::Read},  // all eight bytes of its word cleared
    {"WithoutItsTag", 7, 0x11, trace::ReadStatus::Damaged},
    {"OfUnknownKind", 4, 0x7F, trace::ReadStatus::Damaged},
    {"LongerThanTheFile", 3, 0x7F, trace::ReadStatus::Damaged},
    {"OutOfSequence", 8, 0x55, trace::ReadStatus::Damaged},
};

// GoogleTest finds this by its name and argument types and prints the case's name in messages;
// without it a failure would show the struct's raw bytes.
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedRecording : public testing::TestWithParam<Damage> {};

TEST_P(DamagedRecording, IsReadUpToTheRecordWithItsOffset) {
    ASSERT_TRUE(Proxy().loaded()) << Proxy().error();
    FakeHost host;
    // An open and a close leave five records between them (in, out, and the close's enter, host
    // call and return), so record 3 exists even when this test runs alone.
    host.open(Proxy().openZEB9());
    host.close();
    std::string bytes = RecordingBytes();
    trace::Recording whole;
    ASSERT_EQ(trace::ReadRecordingBytes(bytes, "whole", whole).status, trace::ReadStatus::Read);
    ASSERT_GE(whole.records.size(), 4u);
    const std::size_t offset = whole.records[3].offset;

    const Damage& damage = GetParam();
    if (damage.at == 0) {
        // The whole word goes, not one byte, because the reader takes a zero word as a record not
        // yet written. It then ends there as at a torn tail, without an error.
        std::memset(bytes.data() + offset, 0, sizeof(std::uint64_t));
    } else {
        bytes[offset + damage.at] = static_cast<char>(damage.value);
    }
    trace::Recording read;
    const trace::ReadResult result = trace::ReadRecordingBytes(bytes, "damaged", read);
    EXPECT_EQ(result.status, damage.status) << result.error;
    // Records 0 to 2 lie before the damage and must still be returned, whatever the status.
    EXPECT_EQ(read.records.size(), 3u);
    if (damage.status == trace::ReadStatus::Damaged) {
        // The offset reported is where the record starts, not the byte that was changed: for the
        // case at byte 8 it is still `offset`, not `offset` + 8.
        EXPECT_EQ(result.damageOffset, offset);
        EXPECT_NE(result.error.find("at byte " + std::to_string(offset)), std::string::npos) << result.error;
    } else {
        EXPECT_TRUE(read.tornTail);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRecording, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& param) { return param.param.name; });

TEST(RecordingReader, StopsAtACutRecordAsAtATornTail) {
    ASSERT_TRUE(Proxy().loaded()) << Proxy().error();
    FakeHost host;
    host.open(Proxy().openZEB9());
    host.close();
    const std::string bytes = RecordingBytes();
    trace::Recording whole;
    ASSERT_EQ(trace::ReadRecordingBytes(bytes, "whole", whole).status, trace::ReadStatus::Read);
    // The last whole record, cut past its header, inside its body.
    std::size_t last = whole.records.size() - 1;
    // A record's size is the distance to the next one's start, or to the end offset for the last
    // record.
    const auto sizeOf = [&](std::size_t i) {
        return (i + 1 < whole.records.size() ? whole.records[i + 1].offset : whole.endOffset) - whole.records[i].offset;
    };
    while (last > 0 && sizeOf(last) <= sizeof(trace::RecordHeader) + 4) --last;
    // The loop above steps back past records too short for this, so that the cut falls inside the
    // body with the header intact.
    const std::size_t cut = whole.records[last].offset + sizeof(trace::RecordHeader) + 4;
    trace::Recording read;
    const trace::ReadResult result = trace::ReadRecordingBytes(std::string_view(bytes).substr(0, cut), "cut", read);
    EXPECT_EQ(result.status, trace::ReadStatus::Read) << result.error;
    EXPECT_TRUE(read.tornTail);
    // The cut record is dropped whole. With 10 records and the cut in number 9, the reader must
    // return the 9 before it, numbers 0 to 8.
    EXPECT_EQ(read.records.size(), last);
}

}  // namespace
}  // namespace zeb9::trace_test
