/*
 * Lays out the recording's header, then lets any thread add records of several kinds behind it.
 * Each writer reserves its bytes through Reserve, fills them and ends with Publish, whose store of
 * the first word makes the record readable; what WriteCall returns can later be given to
 * SameCallBody. StartRecording has to come first, as everything else reaches the file through
 * gRecording. Meanwhile the threads in PreparePages follow the reservation counter and ready the
 * pages ahead of it.
 */
#include "trace/record_writer.hpp"

#include <algorithm>
#include <cstring>

#include "trace/proxy_platform.hpp"

namespace zeb9::trace {

FileHeader* gRecording = nullptr;

namespace {

struct Reservation {
    unsigned char* at = nullptr;
    std::uint64_t sequence = 0;
};

template <std::size_t N>
void CopyText(char (&field)[N], const char* text) noexcept {
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

// A page of the file costs the system far more the first time it is written than the record
// written into it does: a thread of the proxy's has the pages made ready ahead of the writers.
constexpr std::uint64_t kPreparedStretch = std::uint64_t{1} << 20;
constexpr std::uint64_t kPreparedAhead = 64 * kPreparedStretch;

// Each of the threads readies every kPreparers-th stretch, so that they share the system's work.
constexpr std::uint64_t kPreparers = 3;
// Each thread gets a pointer to its own number, so these must outlive the threads. A larger
// kPreparers needs its numbers listed here too: a fourth left out would be 0 and repeat the first
// thread's stretches.
std::uint64_t preparerNumbers[kPreparers] = {0, 1, 2};

void PreparePages(void* number) {
    const std::uint64_t mine = *static_cast<const std::uint64_t*>(number);
    std::uint64_t stretch = mine;
    for (;;) {
        const std::uint64_t reserved =
            (std::atomic_ref<std::uint64_t>(gRecording->reservation).load(std::memory_order_relaxed) &
             kReservationOffsetMask) *
            kRecordAlignment;
        const std::uint64_t begin = stretch * kPreparedStretch;
        if (begin >= gRecording->capacity) return;
        // Keeps the lead to 64 MiB: while less than 1 MiB is reserved, the stretch at 64 MiB is
        // still readied and the one at 65 MiB waits.
        if (begin > reserved + kPreparedAhead) {
            platform::SleepMilliseconds(10);
            continue;
        }
        // Behind the writers, it starts again where they are.
        if (begin + kPreparedStretch <= reserved) {
            // Goes to the next multiple of three above the writers' stretch, plus this thread's
            // number. With 10 MiB reserved that is (10 + 3) / 3 * 3 = 12, so the threads go on at
            // 12, 13 and 14 and still never share a stretch.
            stretch = (reserved / kPreparedStretch + kPreparers) / kPreparers * kPreparers + mine;
            continue;
        }
        const std::uint64_t end = std::min(begin + kPreparedStretch, gRecording->capacity);
        // Writers may already be copying into this stretch, so the call must leave the bytes it
        // finds unchanged.
        platform::PrepareForWriting(reinterpret_cast<unsigned char*>(gRecording) + begin,
                                    static_cast<std::size_t>(end - begin));
        stretch += kPreparers;
    }
}

// Counts each lost record, but the finding once: only the thread whose exchange turns full from 0
// to 1 adds it. The load in front spares later drops the exchange.
void Drop() noexcept {
    AtomicAdd<std::uint64_t>(gRecording->droppedRecords, 1);
    std::atomic_ref<std::uint32_t> full(gRecording->full);
    if (full.load(std::memory_order_relaxed) == 0 && full.exchange(1, std::memory_order_relaxed) == 0)
        AtomicAdd<std::uint64_t>(gRecording->findingCounts[static_cast<std::size_t>(Check::RecordingFull)], 1);
}

Reservation Reserve(std::uint32_t size) noexcept {
    FileHeader& header = *gRecording;
    // Once one record did not fit none after it can: offsets only grow.
    if (std::atomic_ref<std::uint32_t>(header.full).load(std::memory_order_relaxed) != 0) {
        Drop();
        return {};
    }
    // The word holds the sequence number in its high bits and the offset, in units of
    // kRecordAlignment, in its low ones, so a single add gives a record its own bytes and number,
    // both in the same order. size must be a multiple of kRecordAlignment: a lost remainder would
    // let the next record overlap this one.
    const std::uint64_t add = (std::uint64_t{1} << kReservationSequenceShift) | (size / kRecordAlignment);
    const std::uint64_t before =
        std::atomic_ref<std::uint64_t>(header.reservation).fetch_add(add, std::memory_order_relaxed);
    const std::uint64_t offset = (before & kReservationOffsetMask) * kRecordAlignment;
    if (offset + size > header.capacity) {
        Drop();
        return {};
    }
    return {reinterpret_cast<unsigned char*>(gRecording) + offset, before >> kReservationSequenceShift};
}

// Everything but the word, which Publish stores.
unsigned char* BeginRecord(std::uint32_t size, const RecordFields& fields) noexcept {
    const Reservation reservation = Reserve(size);
    if (reservation.at == nullptr) return nullptr;
    RecordHeader record{};
    record.sequence = reservation.sequence;
    record.object = fields.object;
    record.thread = platform::CurrentThreadId();
    record.slot = fields.slot;
    record.table = fields.table;
    record.direction = fields.direction;
    record.result = fields.result;
    // Copying starts past the word, which stays 0 until Publish, so that a half-written record
    // does not look finished. This needs word to be the first member.
    std::memcpy(reservation.at + sizeof record.word,
                reinterpret_cast<const unsigned char*>(&record) + sizeof record.word,
                sizeof record - sizeof record.word);
    return reservation.at;
}

void Publish(unsigned char* at, std::uint32_t size, std::uint16_t kind) noexcept {
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(at))
        .store(RecordWord(size, kind), std::memory_order_release);
}

}  // namespace

void StartRecording(void* mapped, std::uint64_t capacity, const char* executableName, const char* libraryFileName,
                    const char* proxyVersion) noexcept {
    auto* header = static_cast<FileHeader*>(mapped);
    header->magic = kFileMagic;
    header->formatVersion = kFormatVersion;
    header->headerSize = kFileHeaderSize;
    header->capacity = capacity;
    // The first record follows the header directly, and the high bits, left at 0, start the
    // sequence numbers at 0.
    header->reservation = kFileHeaderSize / kRecordAlignment;
    header->pointerSize = sizeof(void*);
    header->processId = platform::CurrentProcessId();
    header->startTime = platform::SecondsSince1970();
    CopyText(header->executableName, executableName);
    CopyText(header->proxyVersion, proxyVersion);
    CopyText(header->libraryFileName, libraryFileName);
    // Before any wrapper is in a table and any thread of ours starts: both see it from then on.
    gRecording = header;
    for (std::uint64_t& number : preparerNumbers) platform::StartBackgroundThread(PreparePages, &number);
}

WrittenBody WriteCall(RecordKind kind, const RecordFields& fields, const std::uint64_t* arguments,
                      std::uint16_t argumentCount, const BlockSource* blocks, std::uint16_t blockCount) noexcept {
    // Added up in 64 bits, so that the total of several long blocks is seen in full before it is
    // narrowed to the record's 32-bit size.
    std::uint64_t size = sizeof(RecordHeader) + sizeof(CallBody) + argumentCount * std::uint64_t{8};
    for (std::uint16_t i = 0; i < blockCount; ++i) size += sizeof(BlockHeader) + AlignedSize(blocks[i].header.length);
    if (size > 0xFFFFFFF0u) return {};
    const auto total = static_cast<std::uint32_t>(size);
    unsigned char* at = BeginRecord(total, fields);
    if (at == nullptr) return {};
    unsigned char* out = at + sizeof(RecordHeader);
    const CallBody body{argumentCount, blockCount, 0};
    std::memcpy(out, &body, sizeof body);
    out += sizeof body;
    if (argumentCount > 0) std::memcpy(out, arguments, argumentCount * std::size_t{8});
    out += argumentCount * std::size_t{8};
    for (std::uint16_t i = 0; i < blockCount; ++i) {
        std::memcpy(out, &blocks[i].header, sizeof(BlockHeader));
        out += sizeof(BlockHeader);
        // An empty block may come without a pointer, and memcpy must not be given null even for a
        // length of 0.
        if (blocks[i].header.length > 0) std::memcpy(out, blocks[i].bytes, blocks[i].header.length);
        out += AlignedSize(blocks[i].header.length);
    }
    Publish(at, total, static_cast<std::uint16_t>(kind));
    return {at + sizeof(RecordHeader), total - static_cast<std::uint32_t>(sizeof(RecordHeader))};
}

// Walks the body in the order WriteCall laid it out; kind and fields are not compared. The space
// left is checked before arguments and blocks are read: if the last block was written with 8 bytes
// and the new one has 4096, the size check answers false before memcmp could run past the body.
bool SameCallBody(const WrittenBody& body, const std::uint64_t* arguments, std::uint16_t argumentCount,
                  const BlockSource* blocks, std::uint16_t blockCount) noexcept {
    if (body.bytes == nullptr) return false;
    const unsigned char* at = body.bytes;
    const unsigned char* const end = body.bytes + body.size;
    const CallBody counts{argumentCount, blockCount, 0};
    if (std::memcmp(at, &counts, sizeof counts) != 0) return false;
    at += sizeof counts;
    const std::size_t words = argumentCount * std::size_t{8};
    if (static_cast<std::size_t>(end - at) < words || std::memcmp(at, arguments, words) != 0) return false;
    at += words;
    for (std::uint16_t i = 0; i < blockCount; ++i) {
        const std::uint32_t length = blocks[i].header.length;
        if (static_cast<std::size_t>(end - at) < sizeof(BlockHeader) + AlignedSize(length)) return false;
        if (std::memcmp(at, &blocks[i].header, sizeof(BlockHeader)) != 0) return false;
        at += sizeof(BlockHeader);
        if (length > 0 && std::memcmp(at, blocks[i].bytes, length) != 0) return false;
        at += AlignedSize(length);
    }
    return at == end;
}

// A compact record carries no sequence number, object or slot, but its reservation still uses up a
// number, so the next full record's sequence counts it.
void WriteCompact(std::uint16_t kind, std::int32_t result) noexcept {
    constexpr auto size = static_cast<std::uint32_t>(sizeof(CompactRecord));
    const Reservation reservation = Reserve(size);
    if (reservation.at == nullptr) return;
    const CompactRecord record{0, platform::CurrentThreadId(), result};
    std::memcpy(reservation.at + sizeof record.word,
                reinterpret_cast<const unsigned char*>(&record) + sizeof record.word,
                sizeof record - sizeof record.word);
    Publish(reservation.at, size, kind);
}

void WriteOpen(RecordKind kind, const RecordFields& fields, const OpenAdapterFields& open) noexcept {
    constexpr auto size = static_cast<std::uint32_t>(sizeof(RecordHeader) + sizeof(OpenAdapterFields));
    unsigned char* at = BeginRecord(size, fields);
    if (at == nullptr) return;
    std::memcpy(at + sizeof(RecordHeader), &open, sizeof open);
    Publish(at, size, static_cast<std::uint16_t>(kind));
}

void WriteDeviceRecord(const RecordFields& fields, const void* header) noexcept {
    constexpr auto size = static_cast<std::uint32_t>(sizeof(RecordHeader) + ZEB9_DEVICE_HEADER_SIZE);
    unsigned char* at = BeginRecord(size, fields);
    if (at == nullptr) return;
    std::memcpy(at + sizeof(RecordHeader), header, ZEB9_DEVICE_HEADER_SIZE);
    Publish(at, size, static_cast<std::uint16_t>(RecordKind::DeviceRecord));
}

void WriteFinding(const RecordFields& fields, Check check, const char* text) noexcept {
    // Counted before space is reserved, so the header's count includes findings whose record no
    // longer fits.
    AtomicAdd<std::uint64_t>(gRecording->findingCounts[static_cast<std::size_t>(check)], 1);
    // The terminator is stored too: "abc" gives a length of 4.
    const auto textLength = static_cast<std::uint32_t>(std::strlen(text) + 1);
    const std::uint32_t size = sizeof(RecordHeader) + sizeof(FindingBody) + AlignedSize(textLength);
    unsigned char* at = BeginRecord(size, fields);
    if (at == nullptr) return;
    const FindingBody body{check, 0, textLength};
    std::memcpy(at + sizeof(RecordHeader), &body, sizeof body);
    std::memcpy(at + sizeof(RecordHeader) + sizeof body, text, textLength);
    Publish(at, size, static_cast<std::uint16_t>(RecordKind::Finding));
}

}  // namespace zeb9::trace
