// Appends records to the mapped file from any thread without a lock: one atomic add reserves a
// record's bytes and its sequence number, the record is copied in, and its header word, stored
// last with release order, publishes it. The file is never reused, so padding is already zero.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "trace/trace_format.hpp"

namespace zeb9::trace {

// The header of the file being written; null until it is open, and then for good.
extern FileHeader* gRecording;

// Lays out a new, zero-filled file of `capacity` bytes at `mapped` and starts writing to it.
void StartRecording(void* mapped, std::uint64_t capacity, const char* executableName, const char* libraryFileName,
                    const char* proxyVersion) noexcept;

// What a record says of its call besides its body.
struct RecordFields {
    std::uint64_t object = 0;
    Table table = Table::None;
    std::uint16_t slot = kNoSlot;
    Direction direction = Direction::None;
    std::int32_t result = 0;
};

// One block of a call record: its header, and header.length bytes at `bytes`.
struct BlockSource {
    BlockHeader header;
    const void* bytes;
};

// A call record's body as written in the file, for a later record to be compared with; null
// when it was not written.
struct WrittenBody {
    const unsigned char* bytes = nullptr;
    std::uint32_t size = 0;
};

WrittenBody WriteCall(RecordKind kind, const RecordFields& fields, const std::uint64_t* arguments,
                      std::uint16_t argumentCount, const BlockSource* blocks, std::uint16_t blockCount) noexcept;
// Whether a call record of these arguments and blocks would have this body.
bool SameCallBody(const WrittenBody& body, const std::uint64_t* arguments, std::uint16_t argumentCount,
                  const BlockSource* blocks, std::uint16_t blockCount) noexcept;
// kCompactHostCall or kCompactReturn.
void WriteCompact(std::uint16_t kind, std::int32_t result) noexcept;
void WriteOpen(RecordKind kind, const RecordFields& fields, const OpenAdapterFields& open) noexcept;
void WriteDeviceRecord(const RecordFields& fields, const void* header) noexcept;
void WriteFinding(const RecordFields& fields, Check check, const char* text) noexcept;

template <typename T>
inline void AtomicAdd(T& counter, T amount) noexcept {
    std::atomic_ref<T>(counter).fetch_add(amount, std::memory_order_relaxed);
}

inline void CountHostCall(std::size_t slot) noexcept {
    AtomicAdd<std::uint64_t>(gRecording->countedHostCalls[slot], 1);
}
inline void CountLibraryCall(std::size_t slot) noexcept {
    AtomicAdd<std::uint64_t>(gRecording->countedLibraryCalls[slot], 1);
}

}  // namespace zeb9::trace
