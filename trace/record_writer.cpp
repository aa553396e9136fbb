#include "trace/record_writer.hpp"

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
    std::memcpy(reservation.at + sizeof record.word,
                reinterpret_cast<const unsigned char*>(&record) + sizeof record.word,
                sizeof record - sizeof record.word);
    return reservation.at;
}

void Publish(unsigned char* at, std::uint32_t size, RecordKind kind) noexcept {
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
    header->reservation = kFileHeaderSize / kRecordAlignment;
    header->pointerSize = sizeof(void*);
    header->processId = platform::CurrentProcessId();
    header->startTime = platform::SecondsSince1970();
    CopyText(header->executableName, executableName);
    CopyText(header->proxyVersion, proxyVersion);
    CopyText(header->libraryFileName, libraryFileName);
    std::atomic_thread_fence(std::memory_order_release);
    gRecording = header;
}

void WriteCall(RecordKind kind, const RecordFields& fields, const std::uint64_t* arguments, std::uint16_t argumentCount,
               const BlockSource* blocks, std::uint16_t blockCount) noexcept {
    std::uint64_t size = sizeof(RecordHeader) + sizeof(CallBody) + argumentCount * std::uint64_t{8};
    for (std::uint16_t i = 0; i < blockCount; ++i) size += sizeof(BlockHeader) + AlignedSize(blocks[i].header.length);
    if (size > 0xFFFFFFF0u) return;
    const auto total = static_cast<std::uint32_t>(size);
    unsigned char* at = BeginRecord(total, fields);
    if (at == nullptr) return;
    unsigned char* out = at + sizeof(RecordHeader);
    const CallBody body{argumentCount, blockCount, 0};
    std::memcpy(out, &body, sizeof body);
    out += sizeof body;
    if (argumentCount > 0) std::memcpy(out, arguments, argumentCount * std::size_t{8});
    out += argumentCount * std::size_t{8};
    for (std::uint16_t i = 0; i < blockCount; ++i) {
        std::memcpy(out, &blocks[i].header, sizeof(BlockHeader));
        out += sizeof(BlockHeader);
        if (blocks[i].header.length > 0) std::memcpy(out, blocks[i].bytes, blocks[i].header.length);
        out += AlignedSize(blocks[i].header.length);
    }
    Publish(at, total, kind);
}

void WriteOpen(RecordKind kind, const RecordFields& fields, const OpenAdapterFields& open) noexcept {
    constexpr auto size = static_cast<std::uint32_t>(sizeof(RecordHeader) + sizeof(OpenAdapterFields));
    unsigned char* at = BeginRecord(size, fields);
    if (at == nullptr) return;
    std::memcpy(at + sizeof(RecordHeader), &open, sizeof open);
    Publish(at, size, kind);
}

void WriteDeviceRecord(const RecordFields& fields, const void* header) noexcept {
    constexpr auto size = static_cast<std::uint32_t>(sizeof(RecordHeader) + ZEB9_DEVICE_HEADER_SIZE);
    unsigned char* at = BeginRecord(size, fields);
    if (at == nullptr) return;
    std::memcpy(at + sizeof(RecordHeader), header, ZEB9_DEVICE_HEADER_SIZE);
    Publish(at, size, RecordKind::DeviceRecord);
}

void WriteFinding(const RecordFields& fields, Check check, const char* text) noexcept {
    AtomicAdd<std::uint64_t>(gRecording->findingCounts[static_cast<std::size_t>(check)], 1);
    const auto textLength = static_cast<std::uint32_t>(std::strlen(text) + 1);
    const std::uint32_t size = sizeof(RecordHeader) + sizeof(FindingBody) + AlignedSize(textLength);
    unsigned char* at = BeginRecord(size, fields);
    if (at == nullptr) return;
    const FindingBody body{check, 0, textLength};
    std::memcpy(at + sizeof(RecordHeader), &body, sizeof body);
    std::memcpy(at + sizeof(RecordHeader) + sizeof body, text, textLength);
    Publish(at, size, RecordKind::Finding);
}

}  // namespace zeb9::trace
