/*
 * Turns a recording's bytes into a list of records in memory. ReadRecording fetches the header and
 * the reserved part of the file, and ReadRecordingBytes checks the header and walks the records by
 * their sizes, with ReadBody unpacking the body of each full record. Compact records are rebuilt
 * from the open LibraryEnter of their thread, so the walk has to keep file order. A tail not yet
 * written ends the walk with tornTail set, while contradictory bytes return Damaged; the records
 * read before either stay in the recording.
 */
#include "trace/trace_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

namespace zeb9::trace {

namespace {

// Copies instead of casting, as the bytes need not be aligned for T. The caller has checked that
// offset + sizeof(T) lies within bytes.
template <typename T>
T Load(std::string_view bytes, std::uint64_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Relies on the kinds being numbered without gaps. The compact kinds, 8 and 9, fall outside and
// are sorted out before this is asked.
bool KnownKind(RecordKind kind) { return kind >= RecordKind::OpenIn && kind <= RecordKind::Finding; }

// Reads one record's body; an empty string when it is consistent, else what is wrong.
std::string ReadBody(std::string_view body, Record& record) {
    // Bodies are tested for being too short only, so extra bytes after the known fields are
    // accepted and ignored.
    switch (record.kind) {
        case RecordKind::OpenIn:
        case RecordKind::OpenOut:
            if (body.size() < sizeof(OpenAdapterFields)) return "an OpenZEB9 record shorter than its fields";
            record.open = Load<OpenAdapterFields>(body, 0);
            // The text comes from the file and may lack its NUL; with this one it can be read as a
            // C string.
            record.open.executableName[sizeof record.open.executableName - 1] = '\0';
            return {};
        case RecordKind::DeviceRecord:
            if (body.size() < record.deviceRecord.size()) return "a device record shorter than its header";
            std::memcpy(record.deviceRecord.data(), body.data(), record.deviceRecord.size());
            return {};
        case RecordKind::Finding: {
            if (body.size() < sizeof(FindingBody)) return "a finding shorter than its fields";
            const auto finding = Load<FindingBody>(body, 0);
            // textLength counts the NUL, so 0 would wrap in the subtraction below. A length of 13
            // yields 12 characters.
            if (finding.textLength == 0 || finding.textLength > body.size() - sizeof(FindingBody))
                return "a finding's text longer than its record";
            record.check = finding.check;
            const std::string_view text = body.substr(sizeof(FindingBody), finding.textLength - 1);
            record.text.assign(text.data(), text.size());
            return {};
        }
        case RecordKind::LibraryEnter:
        case RecordKind::LibraryReturn:
        case RecordKind::HostCall: break;
    }
    if (body.size() < sizeof(CallBody)) return "a call record shorter than its counts";
    const auto call = Load<CallBody>(body, 0);
    std::uint64_t at = sizeof(CallBody);
    // Divides what is left instead of multiplying the count: a 24-byte body has 16 bytes after the
    // counts, so it holds at most 2 arguments.
    if (call.argumentCount > (body.size() - at) / 8) return "a call record shorter than its arguments";
    record.arguments.resize(call.argumentCount);
    if (call.argumentCount > 0)
        std::memcpy(record.arguments.data(), body.data() + at, call.argumentCount * std::size_t{8});
    at += call.argumentCount * std::uint64_t{8};
    for (std::uint16_t i = 0; i < call.blockCount; ++i) {
        if (body.size() - at < sizeof(BlockHeader)) return "a call record shorter than its blocks";
        const auto header = Load<BlockHeader>(body, at);
        at += sizeof(BlockHeader);
        // Both tests are needed. A length of 13 takes 16 bytes with its padding, which the second
        // one covers; a length of 0xFFFFFFFF wraps to 0 in AlignedSize, so only the first one
        // catches it.
        if (header.length > body.size() - at || AlignedSize(header.length) > body.size() - at)
            return "a block longer than its record";
        // The phase is a raw byte of the file and can hold other values than the enum's. The part
        // is passed on unchecked.
        if (header.phase != Phase::Before && header.phase != Phase::After) return "a block of no phase";
        Block& block = record.blocks.emplace_back();
        block.argument = header.argument;
        block.phase = header.phase;
        block.part = header.part;
        block.bytes.assign(body.data() + at, body.data() + at + header.length);
        at += AlignedSize(header.length);
    }
    return {};
}

}  // namespace

// Stops at the first NUL, or takes all the bytes when there is none.
std::string Block::text() const {
    const auto end = std::find(bytes.begin(), bytes.end(), static_cast<unsigned char>(0));
    return std::string(bytes.begin(), end);
}

// Returns the first match in file order; kNoArgument matches a block of whichever argument. The
// pointer leads into blocks and lasts only while that vector is unchanged.
const Block* Record::find(Part part, Phase phase, std::uint8_t argument) const {
    for (const Block& block : blocks) {
        if (block.part == part && block.phase == phase && (argument == kNoArgument || block.argument == argument))
            return &block;
    }
    return nullptr;
}

ReadResult ReadRecordingBytes(std::string_view bytes, const std::string& name, Recording& recording) {
    // Drops what an earlier read left, so a failure below never shows old records.
    recording = {};
    if (bytes.size() < sizeof(FileHeader)) return {ReadStatus::Unreadable, name + " is too short to be a recording"};
    recording.header = Load<FileHeader>(bytes, 0);
    const FileHeader& header = recording.header;
    if (header.magic != kFileMagic) return {ReadStatus::Unreadable, name + " is not a zeb9-trace recording"};
    if (header.formatVersion != kFormatVersion)
        return {ReadStatus::Unreadable, name + " is a recording of format " + std::to_string(header.formatVersion) +
                                            ", this reads " + std::to_string(kFormatVersion)};
    // A header larger than this FileHeader is accepted and its additional bytes skipped. The
    // multiple of kRecordAlignment keeps the records on aligned offsets.
    if (header.headerSize < sizeof(FileHeader) || header.headerSize % kRecordAlignment != 0 ||
        header.headerSize > bytes.size())
        return {ReadStatus::Damaged, name + ": its header size " + std::to_string(header.headerSize) + " is wrong", 0};

    // The reserved bytes end at the write offset; a file cut shorter (copied while written)
    // ends where it ends.
    const std::uint64_t reservedEnd = (header.reservation & kReservationOffsetMask) * kRecordAlignment;
    // The maximum covers a reservation that lies inside the header: the walk is then empty. With a
    // header of 4096 bytes and a write offset of 517 units, the end is 4136, room for one bare
    // 40-byte RecordHeader.
    const std::uint64_t end =
        std::min<std::uint64_t>(std::max<std::uint64_t>(reservedEnd, header.headerSize), bytes.size());
    std::uint64_t at = header.headerSize;
    recording.endOffset = at;
    // The calls into the library of each thread that have not returned, innermost last: what the
    // compact records stand in for.
    std::map<std::uint32_t, std::vector<std::size_t>> openCalls;
    // Counts compact records too: they store no sequence number, but the next full record's number
    // includes them.
    for (std::uint64_t expected = 0; at < end; ++expected) {
        const auto damaged = [&](const std::string& what) {
            return ReadResult{ReadStatus::Damaged,
                              name + ": at byte " + std::to_string(at) + " (" + Hex(at) + "), " + what, at};
        };
        if (end - at < sizeof(std::uint64_t)) {
            // A record cut by the end of the bytes: a copy taken while written.
            recording.tornTail = true;
            break;
        }
        const auto word = Load<std::uint64_t>(bytes, at);
        // Without a word the record's size is unknown, so nothing after it can be found, even if
        // it was published.
        if (word == 0) {
            recording.tornTail = true;
            break;
        }
        const std::uint32_t size = RecordWordSize(word);
        const RecordKind kind = RecordWordKind(word);
        const auto kindNumber = static_cast<std::uint16_t>(kind);
        const bool compact = kindNumber == kCompactHostCall || kindNumber == kCompactReturn;
        if (RecordWordTag(word) != kRecordTag) return damaged("a record without its tag");
        // The minimum keeps the later subtraction of sizeof(RecordHeader) from wrapping, and rules
        // out a size of 0, on which the walk would not advance.
        if (size < (compact ? sizeof(CompactRecord) : sizeof(RecordHeader)) || size % kRecordAlignment != 0)
            return damaged("a record of size " + std::to_string(size));
        if (size > end - at) {
            // Cut by the end of the bytes, inside what was reserved: a copy taken while written.
            if (at + size <= reservedEnd && end < reservedEnd) {
                recording.tornTail = true;
                break;
            }
            // Here the record reaches past the reservation itself, which a copy cut short cannot
            // explain.
            return damaged("a record of " + std::to_string(size) + " bytes past the end");
        }
        if (!compact && !KnownKind(kind))
            return damaged("a record of unknown kind " + std::to_string(static_cast<unsigned>(kind)));
        Record record;
        if (compact) {
            const auto short_ = Load<CompactRecord>(bytes, at);
            // A thread not seen before gets an empty list here, so the next test covers it as
            // well.
            std::vector<std::size_t>& calls = openCalls[short_.thread];
            if (calls.empty()) return damaged("a short record of a thread in no call");
            // The list holds indices because push_back may move the records. This reference is for
            // the same reason used only before the push_back below.
            const Record& call = recording.records[calls.back()];
            const bool hostCall = kindNumber == kCompactHostCall;
            record.kind = hostCall ? RecordKind::HostCall : RecordKind::LibraryReturn;
            record.direction = hostCall ? Direction::ToHost : Direction::IntoLibrary;
            record.table = call.table;
            record.slot = call.slot;
            record.object = call.object;
            // Copied, so that the rebuilt record stands alone. A compact return keeps both lists
            // empty.
            if (hostCall) {
                record.arguments = call.arguments;
                record.blocks = call.blocks;
            } else {
                // Later compact records of the thread now belong to the enclosing call: after
                // enter A, enter B and a compact return, the next compact return closes A.
                calls.pop_back();
            }
            record.thread = short_.thread;
            record.result = short_.result;
        } else {
            const auto raw = Load<RecordHeader>(bytes, at);
            // A gap or repeat means that the walk and the writers disagree on where records lie.
            if (raw.sequence != expected)
                return damaged("sequence number " + std::to_string(raw.sequence) + " where " +
                               std::to_string(expected) + " was due");
            record.kind = kind;
            record.thread = raw.thread;
            record.table = raw.table;
            record.slot = raw.slot;
            record.direction = raw.direction;
            record.object = raw.object;
            record.result = raw.result;
            const std::string wrong =
                ReadBody(bytes.substr(at + sizeof(RecordHeader), size - sizeof(RecordHeader)), record);
            if (!wrong.empty()) return damaged(wrong);
            std::vector<std::size_t>& calls = openCalls[raw.thread];
            // The index this record gets from the push_back below; nothing may be added in
            // between.
            if (kind == RecordKind::LibraryEnter) calls.push_back(recording.records.size());
            if (kind == RecordKind::LibraryReturn) {
                if (calls.empty()) return damaged("a return of a thread in no call");
                calls.pop_back();
            }
        }
        record.offset = at;
        record.sequence = expected;
        recording.records.push_back(std::move(record));
        at += size;
        // Moves only past records read whole, so after a stop it marks where the unread part
        // begins.
        recording.endOffset = at;
    }
    // A torn tail ends here too, told by tornTail and not by the status.
    return {};
}

ReadResult ReadRecording(const std::string& path, Recording& recording) {
    std::error_code error;
    std::filesystem::path file(path);
    // With the error code this does not throw: a missing path counts as no folder, and fopen then
    // reports it.
    if (std::filesystem::is_directory(file, error)) file /= kRecordsFileName;
    const std::string name = file.generic_string();

    // Cleared so that an old error is not reported for this file; if fopen sets none, ENOENT
    // stands in. On that failure recording keeps its former contents.
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.string().c_str(), "rb"), std::fclose);
    if (stream == nullptr)
        return {ReadStatus::Unreadable, "cannot read " + name + ": " + std::strerror(errno != 0 ? errno : ENOENT)};
    // The file is as long as its capacity; only the reserved part is read.
    std::string bytes(kFileHeaderSize, '\0');
    // Shrinks to what was there, so that ReadRecordingBytes can tell a file too short for a
    // header.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), stream.get()));
    if (bytes.size() >= sizeof(FileHeader)) {
        const auto header = Load<FileHeader>(bytes, 0);
        const std::uint64_t reservedEnd = (header.reservation & kReservationOffsetMask) * kRecordAlignment;
        // The magic is checked before the reservation is used: in some other file those bytes
        // could ask for up to 32 GiB.
        if (header.magic == kFileMagic && reservedEnd > bytes.size()) {
            // Growing by 16 MiB at a time bounds the memory taken for a file shorter than its
            // reservation: one of 5000 bytes gives 904 after the first 4096, and the loop ends.
            constexpr std::size_t kChunk = std::size_t{1} << 24;
            while (bytes.size() < reservedEnd) {
                const std::size_t before = bytes.size();
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, reservedEnd - before));
                bytes.resize(before + want);
                const std::size_t got = std::fread(bytes.data() + before, 1, want, stream.get());
                bytes.resize(before + got);
                if (got < want) break;
            }
        }
    }
    return ReadRecordingBytes(bytes, name, recording);
}

// Compact kinds need no names here, as the reader has already turned them into HostCall and
// LibraryReturn.
const char* RecordKindName(RecordKind kind) noexcept {
    switch (kind) {
        case RecordKind::OpenIn: return "OpenIn";
        case RecordKind::OpenOut: return "OpenOut";
        case RecordKind::LibraryEnter: return "LibraryEnter";
        case RecordKind::LibraryReturn: return "LibraryReturn";
        case RecordKind::HostCall: return "HostCall";
        case RecordKind::DeviceRecord: return "DeviceRecord";
        case RecordKind::Finding: return "Finding";
    }
    return "unknown";
}

}  // namespace zeb9::trace
