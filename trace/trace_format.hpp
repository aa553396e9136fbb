// The recording zeb9-trace writes: one folder per process, holding one file of records and the
// shaders created, each as a raw capture. The proxy writes it, trace_reader.hpp reads it and
// zeb9-sim turns it into a session script. All numbers are little-endian, in the x64 layout;
// every structure below is laid out with fixed offsets so that any build reads any build's file.
//
// Writing without locks: a writer reserves its record's bytes and its sequence number with one
// atomic add on FileHeader::reservation, fills the record, then publishes it by storing its
// RecordHeader::word last, with release order. The file starts zero-filled, so a word of 0 is a
// record not published yet: a reader stops at the first one, and a crash loses at most the calls
// in flight. Later versions only add record kinds, parts and header fields at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddi/device_funcs.hpp"
#include "zeb9.h"

namespace zeb9::trace {

// The file of records in the process's folder.
inline constexpr char kRecordsFileName[] = "calls.zeb9trace";

// "ZEB9TRC\0", read as a little-endian word.
inline constexpr std::uint64_t kFileMagic = 0x0043525439424245ull;
inline constexpr std::uint32_t kFormatVersion = 1;

// Records start here, and every record's size is a multiple of kRecordAlignment.
inline constexpr std::uint32_t kFileHeaderSize = 4096;
inline constexpr std::uint32_t kRecordAlignment = 8;

// FileHeader::reservation: the records reserved so far in the high 32 bits (the next record's
// sequence number), the next free byte offset in kRecordAlignment units in the low 32 bits.
// A writer adds (1 << 32) | (its size / kRecordAlignment). Files are at most 32 GiB.
inline constexpr unsigned kReservationSequenceShift = 32;
inline constexpr std::uint64_t kReservationOffsetMask = 0xFFFFFFFFull;
inline constexpr std::uint64_t kMaximumCapacity = kReservationOffsetMask * kRecordAlignment;

// The contract checks, each becoming a Finding record. The numbers stay as they are.
enum class Check : std::uint16_t {
    // A null adapter function or device destroy entry, a null OpenZEB9 record or table, or a
    // null argument record.
    NullEntry = 1,
    // A null pointer argument (or array in a record) with a non-zero size beside it.
    NullPointerWithSize = 2,
    // pfnCloseAdapter, pfnDestroyDevice or a shader deletion of something not open or not alive.
    NotOpen = 3,
    // OpenZEB9 again on an adapter that is open.
    SecondOpen = 4,
    // A shader handle the host did not return from a creation on that device.
    UnknownHandle = 5,
    // A call on a device after its pfnDestroyDevice.
    DestroyedDevice = 6,
    // A device table holding fewer entries than the DDI version in use says it has.
    ShortDeviceTable = 7,
    // The file had no room left: the records after this one were not written.
    RecordingFull = 8,
    // The proxy found no shipped library beside it to load: nothing was hooked.
    LibraryNotLoaded = 9,
};
inline constexpr std::size_t kCheckSlots = 16;  // FileHeader::findingCounts, indexed by Check

// Which side made the call a record or finding is about.
enum class Direction : std::uint8_t {
    None = 0,
    IntoLibrary = 1,  // runtime -> library: OpenZEB9 and the entries the runtime calls
    ToHost = 2,       // library -> host: the host's functions and entries the library calls
};

// Which table RecordHeader::slot numbers an entry of.
enum class Table : std::uint8_t {
    None = 0,
    Adapter = 1,  // D3DDDI_ADAPTERFUNCS: 0 pfnGetCaps, 1 pfnCreateDevice, 2 pfnCloseAdapter
    Device = 2,   // D3DDDI_DEVICEFUNCS, by ddi::entry_index
};
inline constexpr std::uint16_t kNoSlot = 0xFFFF;
inline constexpr std::size_t kAdapterFuncCount = 3;
inline constexpr std::size_t kCounterSlots = 144;  // ddi::kDeviceFuncCount, rounded up to 8 bytes' worth
static_assert(kCounterSlots >= ddi::kDeviceFuncCount);

struct FileHeader {
    std::uint64_t magic;                       // kFileMagic
    std::uint32_t formatVersion;               // kFormatVersion
    std::uint32_t headerSize;                  // kFileHeaderSize: the first record's offset
    std::uint64_t capacity;                    // the file's size: no record reaches past it
    std::uint64_t reservation;                 // atomic; see kReservationSequenceShift
    std::uint32_t full;                        // atomic; 1 once a record did not fit: nothing is written after
    std::uint32_t pointerSize;                 // 8
    std::uint64_t droppedRecords;              // atomic; records not written for want of room
    std::uint64_t processId;                   // the process's id
    std::uint64_t startTime;                   // when the proxy opened the file: seconds since 1970, UTC
    char executableName[264];                  // the file name of the process's executable, NUL-terminated
    char proxyVersion[64];                     // the proxy's version text, as the library's
    char libraryFileName[64];                  // the file name of the library the proxy loaded
    std::uint64_t findingCounts[kCheckSlots];  // atomic; findings by Check
    // atomic; the calls of device entries the library left to the host and nothing records,
    // runtime -> host, by ddi::entry_index.
    std::uint64_t countedHostCalls[kCounterSlots];
    // atomic; the calls of device entries outside the recorded set that the library took over
    // nonetheless (a build with a shim the proxy does not know), runtime -> library.
    std::uint64_t countedLibraryCalls[kCounterSlots];
};
static_assert(offsetof(FileHeader, reservation) == 24);
static_assert(offsetof(FileHeader, full) == 32);
static_assert(offsetof(FileHeader, droppedRecords) == 40);
static_assert(offsetof(FileHeader, executableName) == 64);
static_assert(offsetof(FileHeader, proxyVersion) == 328);
static_assert(offsetof(FileHeader, libraryFileName) == 392);
static_assert(offsetof(FileHeader, findingCounts) == 456);
static_assert(offsetof(FileHeader, countedHostCalls) == 584);
static_assert(offsetof(FileHeader, countedLibraryCalls) == 1736);
static_assert(sizeof(FileHeader) == 2888 && sizeof(FileHeader) <= kFileHeaderSize);

enum class RecordKind : std::uint16_t {
    // OpenZEB9 as the host called it: body OpenAdapterFields before the call.
    OpenIn = 1,
    // OpenZEB9 returned: body OpenAdapterFields after the call, result its return value.
    OpenOut = 2,
    // A call into the library began: body CallBody with the arguments and the Before blocks.
    LibraryEnter = 3,
    // That call returned: body CallBody with no arguments and the After blocks; result the
    // call's. Same thread, table, slot and object as its LibraryEnter, which is the latest one
    // of that thread without its return.
    LibraryReturn = 4,
    // A call the library made to the host, written once the host returned: body CallBody with
    // the arguments, the Before blocks and the After blocks; result the host's. It lies between
    // the LibraryEnter and LibraryReturn of the same thread that made it.
    HostCall = 5,
    // The host's device record header as the library left it (object: the device): after the
    // device's creation, and at a host call or a library return where it changed. Body
    // ZEB9_DEVICE_HEADER_SIZE bytes, the shim pointer as it is.
    DeviceRecord = 6,
    // A contract check fired: body FindingBody; object, table and slot the call's.
    Finding = 7,
};

// Only in the file, never read as such: the short forms of the two records a recorded call most
// often writes, each a whole CompactRecord, with no RecordHeader, its kind one of these numbers
// in its word. The reader reads each as the record it stands for, its sequence number its place
// and the rest of its fields those of the latest LibraryEnter of its thread without its return.
// A HostCall that repeats that LibraryEnter: the same object, entry, argument words and Before
// blocks, and no After blocks.
inline constexpr std::uint16_t kCompactHostCall = 8;
// That LibraryEnter's LibraryReturn, without blocks.
inline constexpr std::uint16_t kCompactReturn = 9;

// kCompactHostCall and kCompactReturn.
struct CompactRecord {
    std::uint64_t word;    // RecordWord(sizeof(CompactRecord), kind), written last
    std::uint32_t thread;  // as RecordHeader::thread
    std::int32_t result;   // the call's
};
static_assert(sizeof(CompactRecord) == 16);

// RecordHeader::word: size in bytes | kind << 32 | kRecordTag << 48. Non-zero once published.
inline constexpr std::uint64_t kRecordTag = 0x5A39;
constexpr std::uint64_t RecordWord(std::uint32_t size, std::uint16_t kind) noexcept {
    return size | (static_cast<std::uint64_t>(kind) << 32) | (kRecordTag << 48);
}
constexpr std::uint64_t RecordWord(std::uint32_t size, RecordKind kind) noexcept {
    return RecordWord(size, static_cast<std::uint16_t>(kind));
}
constexpr std::uint32_t RecordWordSize(std::uint64_t word) noexcept { return static_cast<std::uint32_t>(word); }
constexpr RecordKind RecordWordKind(std::uint64_t word) noexcept {
    return static_cast<RecordKind>(static_cast<std::uint16_t>(word >> 32));
}
constexpr std::uint64_t RecordWordTag(std::uint64_t word) noexcept { return word >> 48; }

struct RecordHeader {
    std::uint64_t word;      // written last; see RecordWord
    std::uint64_t sequence;  // from the reservation: 0, 1, 2 ... in file order, over all threads
    std::uint64_t object;    // the hAdapter or hDevice the record concerns, as passed; 0 for none
    std::uint32_t thread;    // the system's id of the calling thread
    std::uint16_t slot;      // the entry in its table, or kNoSlot
    Table table;             // which table slot numbers
    Direction direction;     // which side called
    std::int32_t result;     // the call's HRESULT or OpenZEB9's return; 0 for kinds without one
    std::uint32_t reserved;  // 0
};
static_assert(sizeof(RecordHeader) == 40);
static_assert(offsetof(RecordHeader, slot) == 28);
static_assert(offsetof(RecordHeader, result) == 32);

// OpenIn and OpenOut: what the library reads of D3DDDIARG_OPENADAPTER and of the adapter record.
struct OpenAdapterFields {
    std::uint64_t hAdapter;
    std::uint64_t pAdapterFuncs;                    // the table's address
    std::uint64_t adapterFuncs[kAdapterFuncCount];  // its three entries' values; 0 where null
    std::uint32_t version;                          // D3DDDIARG_OPENADAPTER.Version, the runtime's
    std::uint32_t driverVersion;                    // DriverVersion, the host's; 0 states none
    std::int32_t groupCode;                         // at ZEB9_ADAPTER_GROUP_CODE_OFFSET
    std::int32_t modelCode;                         // at ZEB9_ADAPTER_MODEL_CODE_OFFSET
    std::uint32_t capsFilterLevel;                  // at ZEB9_ADAPTER_CAPS_FILTER_LEVEL_OFFSET
    std::uint32_t reserved;                         // 0
    std::uint64_t adapterHookSlot;                  // at ZEB9_ADAPTER_HOOK_SLOT_OFFSET: the library's
    char executableName[264];                       // as FileHeader::executableName
};
static_assert(sizeof(OpenAdapterFields) == 336);
static_assert(offsetof(OpenAdapterFields, version) == 40);
static_assert(offsetof(OpenAdapterFields, adapterHookSlot) == 64);
// The adapter fields are read only where the record is there: hAdapter and pAdapterFuncs non-null.

// LibraryEnter, LibraryReturn and HostCall: the argument words after the handle, then blocks.
struct CallBody {
    std::uint16_t argumentCount;  // std::uint64_t words that follow, each argument widened
    std::uint16_t blockCount;     // blocks after the words
    std::uint32_t reserved;       // 0
};
static_assert(sizeof(CallBody) == 8);

// Whether a block holds bytes as they were before the call or after it.
enum class Phase : std::uint8_t { Before = 0, After = 1 };

// What a block's bytes are.
enum class Part : std::uint16_t {
    // What the argument points to: its record, or its array (pRegisters: Count registers, pRect:
    // NumRect rectangles, pIndexBuffer: dwIndicesSize bytes ...). After blocks hold what a call
    // writes: the creation records with their out-handles, D3DDDIARG_CREATEDEVICE after it.
    Pointee = 0,
    // In place of shader code: the capture file's name in the folder, NUL-terminated, as the
    // fixtures name theirs (ps30-392-3c8c2390334ee20a.bin: model, size in bytes, fingerprint).
    ShaderFile = 1,
    // The array a record points to, of the record the block's argument points to:
    SurfaceList = 2,     // D3DDDIARG_CREATERESOURCE(2).pSurfList: SurfCount D3DDDI_SURFACEINFO
    PresentSources = 3,  // D3DDDIARG_PRESENT1.phSrcResources: SrcResources entries
    DirtyRects = 4,      // D3DDDIARG_PRESENT1.pDirtyRects: DirtyRects RECTs
    CapsData = 5,        // D3DDDIARG_GETCAPS.pData: DataSize bytes (the format list ...)
    // Of pfnCreateDevice: a bit for each entry of the device table, set where it is non-null,
    // entry i at bit i % 8 of byte i / 8 (18 bytes): the host's table in the HostCall's After
    // block, the runtime's as the library left it in the LibraryReturn's.
    DeviceFuncsPresent = 6,
    // Of adapter calls: the adapter record's values the library reads, as AdapterFieldsBytes.
    AdapterFields = 7,
    // Of pfnCreateDevice: the entries of the device table the proxy found it could read and
    // write, std::uint32_t (below the version's length: a ShortDeviceTable finding).
    DeviceFuncsLength = 8,
    // Of pfnCreateDevice's LibraryReturn: a bit for each entry the library changed from the
    // host's (hooked, or nulled), in DeviceFuncsPresent's layout. The runtime's table itself holds
    // the proxy's wrappers at every non-null entry.
    DeviceFuncsChanged = 9,
};
// A block's argument when it belongs to no one argument.
inline constexpr std::uint8_t kNoArgument = 0xFF;
// No block holds more than this; a longer array is cut, as its length field then shows.
inline constexpr std::uint32_t kMaximumBlockBytes = 1u << 20;

struct BlockHeader {
    std::uint8_t argument;  // index into the argument words, 0 for the first after the handle
    Phase phase;
    Part part;
    std::uint32_t length;  // bytes that follow, then zeros up to kRecordAlignment
};
static_assert(sizeof(BlockHeader) == 8);

struct AdapterFieldsBytes {
    std::int32_t groupCode;
    std::int32_t modelCode;
    std::uint32_t capsFilterLevel;
    std::uint32_t reserved;
};
static_assert(sizeof(AdapterFieldsBytes) == 16);

inline constexpr std::uint32_t kDeviceFuncsPresentBytes = (ddi::kDeviceFuncCount + 7) / 8;

// Finding: which check, then its text (NUL-terminated, zeros up to kRecordAlignment).
struct FindingBody {
    Check check;
    std::uint16_t reserved;    // 0
    std::uint32_t textLength;  // with the NUL
};
static_assert(sizeof(FindingBody) == 8);

constexpr std::uint32_t AlignedSize(std::uint32_t bytes) noexcept {
    return (bytes + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
}

// The check's name, as a summary line names it.
constexpr const char* CheckName(Check check) noexcept {
    switch (check) {
        case Check::NullEntry: return "null entry";
        case Check::NullPointerWithSize: return "null pointer with a size";
        case Check::NotOpen: return "close or destroy of something not open";
        case Check::SecondOpen: return "second OpenZEB9 on one adapter";
        case Check::UnknownHandle: return "handle the host did not make";
        case Check::DestroyedDevice: return "call on a destroyed device";
        case Check::ShortDeviceTable: return "device table shorter than its version";
        case Check::RecordingFull: return "recording full";
        case Check::LibraryNotLoaded: return "library not loaded";
    }
    return "unknown check";
}

}  // namespace zeb9::trace
