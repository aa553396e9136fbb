// Reads a recording's file of records into plain records, checking every size against the
// record that holds it. Reading stops at the first record not published (a crash's torn tail,
// which is no error) or at the first damaged one, which is reported by its byte offset with the
// records before it kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trace/trace_format.hpp"

namespace zeb9::trace {

struct Block {
    std::uint8_t argument = kNoArgument;
    Phase phase = Phase::Before;
    Part part = Part::Pointee;
    std::vector<unsigned char> bytes;

    // A ShaderFile block's name: its bytes up to the NUL.
    std::string text() const;
};

struct Record {
    std::uint64_t offset = 0;  // the record's byte offset in the file
    RecordKind kind = RecordKind::OpenIn;
    std::uint64_t sequence = 0;
    std::uint32_t thread = 0;
    Table table = Table::None;
    std::uint16_t slot = kNoSlot;
    Direction direction = Direction::None;
    std::uint64_t object = 0;
    std::int32_t result = 0;

    // OpenIn and OpenOut.
    OpenAdapterFields open{};
    // LibraryEnter, LibraryReturn and HostCall.
    std::vector<std::uint64_t> arguments;
    std::vector<Block> blocks;
    // DeviceRecord.
    std::array<unsigned char, ZEB9_DEVICE_HEADER_SIZE> deviceRecord{};
    // Finding.
    Check check = Check::NullEntry;
    std::string text;

    // The first block of that part and phase (of that argument unless kNoArgument is asked
    // for with any), or null.
    const Block* find(Part part, Phase phase, std::uint8_t argument = kNoArgument) const;
};

struct Recording {
    FileHeader header{};
    std::vector<Record> records;
    // Reading stopped at a record not published before the header's write offset: the calls
    // that were in flight when the process ended.
    bool tornTail = false;
    // The offset after the last record read.
    std::uint64_t endOffset = 0;
};

enum class ReadStatus {
    Read,        // every published record read
    Unreadable,  // no such file, or not a recording: nothing read
    Damaged,     // a record is inconsistent at damageOffset; the records before it are read
};

struct ReadResult {
    ReadStatus status = ReadStatus::Read;
    std::string error;  // for Unreadable and Damaged, naming the file (and the offset)
    std::uint64_t damageOffset = 0;
};

// path: a recording's folder, or its file of records itself.
ReadResult ReadRecording(const std::string& path, Recording& recording);
// The same from the file's bytes; name is what errors call it.
ReadResult ReadRecordingBytes(std::string_view bytes, const std::string& name, Recording& recording);

// "LibraryEnter" ...: the kind's name, for messages and dumps.
const char* RecordKindName(RecordKind kind) noexcept;

}  // namespace zeb9::trace
