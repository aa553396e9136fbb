// decode: the library's records in a memory dump of a shipped build, in inspect's words.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/describe.hpp"
#include "entry/adapter_hook.hpp"
#include "file_bytes.hpp"
#include "shim/device_shim.hpp"

namespace zeb9::sim {

namespace {

using Bytes = std::vector<unsigned char>;

// The names a dump may give its records. Decode's messages and its calls to the decoders spell
// them out again, so a new name has to be added there too.
constexpr std::string_view kSections[] = {"AdapterHook", "DeviceShimHeader", "DeviceShim"};

// Empty text is refused as well, so a lone "0x" never reaches std::stoull, which throws when it
// finds no digits.
bool HexDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// One value as a debugger shows it: 2 hex digits a byte, 8 a 32-bit and 16 (a backtick
// allowed in the middle) a 64-bit little-endian word; "0x" before any of them.
bool AppendValue(std::string token, Bytes& bytes) {
    // The prefix and the backtick go first because the number of digits left decides the width.
    // One backtick is removed; a second one fails the digit test.
    if (token.starts_with("0x") || token.starts_with("0X")) token.erase(0, 2);
    if (const std::size_t tick = token.find('`'); tick != std::string::npos) token.erase(tick, 1);
    if (!HexDigits(token) || (token.size() != 2 && token.size() != 8 && token.size() != 16)) return false;
    // At most 16 hex digits get here, so the value fits 64 bits and the conversion cannot throw.
    std::uint64_t value = std::stoull(token, nullptr, 16);
    // Writes the lowest byte first, which restores memory order: 12345678 appends 78 56 34 12.
    for (std::size_t k = 0; k < token.size() / 2; ++k, value >>= 8) bytes.push_back(static_cast<unsigned char>(value));
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where a line stops being readable, for FILE:LINE:COLUMN.
struct LineProblem {
    // Counted from 1, while Word::start counts from 0.
    std::size_t column = 0;
    std::string reason;
};

// Keeps the width of the gap before a word, because ReadLine tells addresses and the ASCII column
// from values by it.
struct Word {
    std::size_t start;
    std::string text;
    std::size_t blanksBefore;
};

std::vector<Word> WordsOf(const std::string& text) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t blanks = i;
        while (i < text.size() && IsBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        // Blanks at the end of the text leave i equal to start, and so add no empty word.
        if (i > start) words.push_back({start, text.substr(start, i - start), start - blanks});
    }
    return words;
}

// A data line: an address first when it ends with ':' (gdb, which may name a symbol after
// it, as "<table+16>:") or stands apart by two blanks (WinDbg), then values. After bytes
// written without 0x, two blanks start db's ASCII column, which is left out; any other word
// that is no value is a mistake.
bool ReadLine(const std::string& line, Bytes& bytes, LineProblem& problem) {
    // A '#' starts a comment. One inside db's ASCII column cuts off nothing but text that would be
    // left out anyway. Words keep their position in the line, since the cut is at its end.
    const std::vector<Word> words = WordsOf(line.substr(0, line.find('#')));
    std::size_t first = 0;
    // The minimum of 8 characters keeps short values in wide columns from passing as an address:
    // in "0x48  0x8b" both words are values, while in "00401000  48 8b" the first is dropped.
    if (!words.empty() && (words[0].text.ends_with(':') ||
                           (words.size() > 1 && words[1].blanksBefore >= 2 && words[0].text.size() >= 8))) {
        first = 1;
    } else if (words.size() > 1 && words[1].text.starts_with('<') && words[1].text.ends_with(">:")) {
        // This is gdb's form with a symbol, such as "0x401000 <table+16>: 0x48", where the address
        // and the symbol are both skipped.
        first = 2;
    }
    bool bareBytes = false;
    for (std::size_t k = first; k < words.size(); ++k) {
        const Word& word = words[k];
        // Must come before the word is parsed: ASCII text may itself look like hex digits and
        // would be added as bytes.
        if (bareBytes && word.blanksBefore >= 2) break;
        // WinDbg's db joins bytes 8 and 9 with '-'.
        const std::size_t dash = word.text.find('-');
        // Without a dash, substr(0, npos) takes the whole word, and the test of `joined` stops the
        // second half from being read. "8b-05" adds 8b and then 05.
        const bool joined = dash != std::string::npos;
        if (!AppendValue(word.text.substr(0, dash), bytes) ||
            (joined && !AppendValue(word.text.substr(dash + 1), bytes))) {
            // Bytes of earlier words stay in `bytes` after a failure; Decode gives up at the first
            // problem, so they are not used.
            problem = {word.start + 1,
                       "'" + word.text.substr(0, 24) + (word.text.size() > 24 ? "..." : "") +
                           "' is not a value: 2 hex digits a byte, 8 a 32-bit word, 16 a 64-bit word, each "
                           "with or without 0x"};
            return false;
        }
        // The length shows how the word was written: 2 for "8b", 5 for "8b-05". A byte with 0x has
        // 4 characters and wider words at least 8, so two blanks after those do not end the
        // values.
        bareBytes = word.text.size() == (joined ? 5 : 2);
    }
    return true;
}

// A field of a record, to name the ones a short dump leaves out.
struct Field {
    const char* name;
    std::size_t offset;
    std::size_t size;
};

// Offsets come from the struct this program is built with, so the table follows a change of
// layout, but a new field needs a row here to be named when it is missing.
constexpr Field kAdapterHookFields[] = {
    {"AppId", offsetof(AdapterHook, appId), sizeof(AppId)},
    {"pfnGetCaps", offsetof(AdapterHook, savedGetCaps), sizeof(void*)},
    {"pfnCreateDevice", offsetof(AdapterHook, savedCreateDevice), sizeof(void*)},
    {"pfnCloseAdapter", offsetof(AdapterHook, savedCloseAdapter), sizeof(void*)},
    {"ddiVersion", offsetof(AdapterHook, ddiVersion), sizeof(ddi::UINT)},
};

constexpr Field kHeaderFields[] = {
    {"shim", offsetof(host::DeviceShimHeader, shim), sizeof(void*)},
    {"workaround", offsetof(host::DeviceShimHeader, workaround), host::kWorkaroundCount},
    {"modeWord", offsetof(host::DeviceShimHeader, modeWord), sizeof(std::uint32_t)},
    {"shaderMark", offsetof(host::DeviceShimHeader, shaderMark), 1},
    {"deviceModelCode", offsetof(host::DeviceShimHeader, deviceModelCode), sizeof(std::uint32_t)},
};

// "+0x20 to +0x27 are missing (ddiVersion)": the bytes from `have` on, and the fields they hold.
std::string MissingBytes(std::size_t have, std::size_t size, std::span<const Field> fields) {
    std::vector<std::string> names;
    for (const Field& field : fields) {
        // Compares the end of the field, so one that is cut partway counts as missing: with 0x22
        // bytes present, a 4-byte field at 0x20 is listed.
        if (field.offset + field.size > have) names.push_back(field.name);
    }
    // Callers come here with `have` below `size`, which keeps the printed range from running
    // backwards.
    return fmt::format("+0x{:X} to +0x{:X} are missing ({})", have, size - 1, fmt::join(names, ", "));
}

// Copies the value out because a byte buffer promises no alignment for T. A read past the end
// gives zero, so callers check the record's length first to keep a missing value from looking like
// a real zero.
template <typename T>
T Load(const Bytes& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string Pointer(std::uint64_t value) { return value == 0 ? "null" : fmt::format("0x{:016X}", value); }

// Returns the AppId, or 0.
AppId DecodeAdapterHook(const Bytes& hook) {
    if (hook.size() < sizeof(AdapterHook)) {
        fmt::print("AdapterHook      {} of its {} bytes: {}; dump {} bytes from the adapterHookSlot's address\n",
                   hook.size(), sizeof(AdapterHook), MissingBytes(hook.size(), sizeof(AdapterHook), kAdapterHookFields),
                   sizeof(AdapterHook));
        return 0;
    }
    const auto appId = Load<AppId>(hook, offsetof(AdapterHook, appId));
    // The number comes from the dump and may be anything, so it is checked before AppRowOf looks
    // up its row. Zero is refused too, which leaves it free to mean "no application known" in the
    // other decoders.
    if (appId <= 0 || static_cast<std::size_t>(appId) >= kAppKeyCount) {
        fmt::print("application      AppId {} is no row of the table: this is not an AdapterHook of this build\n",
                   appId);
        return 0;
    }
    const AppRow& row = AppRowOf(appId);
    fmt::print("application      {} \"{}\": {}\n", appId, row.key, RowActionsText(row));
    // Saved functions are read as 64-bit numbers and just printed: they are addresses in the
    // dumped process and mean nothing in this one.
    fmt::print("saved functions  pfnGetCaps {}, pfnCreateDevice {}, pfnCloseAdapter {}\n",
               Pointer(Load<std::uint64_t>(hook, offsetof(AdapterHook, savedGetCaps))),
               Pointer(Load<std::uint64_t>(hook, offsetof(AdapterHook, savedCreateDevice))),
               Pointer(Load<std::uint64_t>(hook, offsetof(AdapterHook, savedCloseAdapter))));
    fmt::print("DDI version      0x{:X}\n", Load<std::uint32_t>(hook, offsetof(AdapterHook, ddiVersion)));
    return appId;
}

// Each returns false for a record too short to read.
bool DecodeHeader(const Bytes& header, AppId appId) {
    using host::DeviceShimHeader;
    if (header.size() < sizeof(DeviceShimHeader)) {
        fmt::print("device header    {} of its {} bytes: {}; dump {} bytes from hDevice\n", header.size(),
                   sizeof(DeviceShimHeader), MissingBytes(header.size(), sizeof(DeviceShimHeader), kHeaderFields),
                   sizeof(DeviceShimHeader));
        return false;
    }
    const auto workaround = std::span(header).subspan(offsetof(DeviceShimHeader, workaround), host::kWorkaroundCount);
    fmt::print("workaround bytes {}\n", WorkaroundBytesText(workaround));
    // The value alone tells who wrote it: a match with kModeWordValue is credited to the library,
    // and anything else gets the second wording.
    const auto modeWord = Load<std::uint32_t>(header, offsetof(DeviceShimHeader, modeWord));
    fmt::print("modeWord         {}\n", modeWord == host::kModeWordValue
                                            ? Hex(modeWord) + " (the value the library writes)"
                                            : Hex(modeWord) + " (the host's, or 0 after a mode-zero shader)");
    const auto model = Load<std::uint32_t>(header, offsetof(DeviceShimHeader, deviceModelCode));
    // The test for 0 must stay first, as there is no row to ask for when the dump has no usable
    // AdapterHook. The note then needs both a row that copies the model code and the one value
    // compared below.
    const bool copies = appId != 0 && AppRowOf(appId).deviceModelCodeWhen != AdapterCondition::Never;
    fmt::print("deviceModelCode  {}{}\n", Hex(model),
               copies && static_cast<std::int32_t>(model) == host::kModelCode4F6
                   ? " (the adapter's model, as the library copies it)"
                   : "");
    fmt::print("shaderMark       0x{:02X}\n", header[offsetof(DeviceShimHeader, shaderMark)]);
    const auto shim = Load<std::uint64_t>(header, offsetof(DeviceShimHeader, shim));
    // The application's row decides how a non-null field is worded. Without a known application,
    // or with a row that has no shim, the field could be the host's own, and the text says so.
    // DeviceShimTypeOf is asked just when the row names a shim.
    const bool shimmed = appId != 0 && AppRowOf(appId).shim != DeviceShimKind::None;
    fmt::print("shim field       {}\n", shim == 0 ? "null: no shim"
                                        : shimmed ? fmt::format("{}: the {} of the library", Pointer(shim),
                                                                DeviceShimTypeOf(AppRowOf(appId).shim).name)
                                                  : fmt::format("{}: the host's value, or a shim", Pointer(shim)));
    return true;
}

bool DecodeShim(const Bytes& shim) {
    // Covers the slots at the start of the shim; bytes dumped beyond them are ignored.
    constexpr std::size_t kSize = sizeof(void*) * kDeviceShimSlotCount;
    if (shim.size() < kSize) {
        // Rounds down to whole pointers, so a slot cut partway counts as missing: with 20 bytes
        // and 8-byte pointers, slots 0 and 1 are whole and the missing range starts at slot 2,
        // +0x10.
        const std::size_t whole = shim.size() / sizeof(void*);
        fmt::print(
            "device table     {} of the {} bytes of the shim's slots: slots {} to {} (+0x{:X} to +0x{:X}) are "
            "missing; dump {} pointers from the shim field's address\n",
            shim.size(), kSize, whole, kDeviceShimSlotCount - 1, whole * sizeof(void*), kSize - 1,
            kDeviceShimSlotCount);
        return false;
    }
    // Counts printed rows, not slots: the first row carries the label, later ones blanks of the
    // same width, and 0 at the end means that the slots were all null.
    std::size_t line = 0;
    for (std::size_t k = 0; k < kDeviceShimSlotCount; ++k) {
        const auto slot = Load<std::uint64_t>(shim, k * sizeof(void*));
        if (slot == 0) continue;
        std::string what;
        // Tested first because this slot is labelled as entry 91 and not by its position k, so
        // DeviceFuncName is not asked about it.
        if (k == kHostDestroyDeviceSlot) {
            what = fmt::format("{:>3} pfnDestroyDevice: hooked by the library; the host's at {}", 91, Pointer(slot));
        } else if (k == 56) {
            // A pointer in this slot does not show that the entry is hooked, so the wording
            // differs from that of the other slots.
            what = fmt::format("{:>3} {}: the host's at {} (kept by every shim; hooked where the shim takes it over)",
                               k, DeviceFuncName(k), Pointer(slot));
        } else {
            what =
                fmt::format("{:>3} {}: hooked by the library; the host's at {}", k, DeviceFuncName(k), Pointer(slot));
        }
        fmt::print("{}{}\n", line++ == 0 ? "device table     " : "                 ", what);
    }
    // Slots that are all null still make a whole record, so this returns true and does not affect
    // the exit code.
    if (line == 0) fmt::print("device table     no slot holds a host function: not a shim\n");
    return true;
}

}  // namespace

// Works in two passes. The first gathers the bytes under each record name and stops with 2 at the
// first mistake, before anything is decoded; the second decodes the records in a fixed order,
// whatever their order in the text. The result is 0 when the records present are long enough, 1
// when one is too short, and 2 when the file or its text cannot be read.
int Decode(const std::string& path) {
    std::string text;
    std::string error;
    if (!ReadFileText(path, text, error)) {
        fmt::print(stderr, "zeb9-sim: {}\n", error);
        return 2;
    }
    std::map<std::string, Bytes> sections;
    std::string current;
    std::istringstream in(text);
    std::string line;
    // Returns the exit code as well as printing, so a caller can report and leave in one
    // statement.
    const auto mistake = [&path](std::size_t number, std::size_t column, const std::string& reason) {
        fmt::print(stderr, "{}:{}:{}: {}\n", path, number, column, reason);
        return 2;
    };
    // Blank and comment lines are counted too, so the number matches what an editor shows.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        // Lines from a CRLF file keep their '\r', which would otherwise become part of the last
        // word and spoil it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // When there is no '#', npos minus `first` is still larger than the rest of the line, and
        // substr takes all of it.
        std::string name = line.substr(first, line.find('#') - first);
        while (!name.empty() && IsBlank(name.back())) name.pop_back();
        // A name stands alone on its line. The test for blanks lets "0x401000: 0x48", and an
        // address line whose values end with a colon, go on as data.
        if (name.ends_with(':') && name.find_first_of(" \t") == std::string::npos) {
            name.pop_back();
            const bool known = std::find(std::begin(kSections), std::end(kSections), name) != std::end(kSections);
            if (!known) {
                return mistake(number, first + 1,
                               "unknown record '" + name + "' (AdapterHook, DeviceShimHeader, DeviceShim)");
            }
            // Refused because the bytes of both would run together into one record.
            if (sections.count(name) != 0) return mistake(number, first + 1, "a second " + name + " record");
            current = name;
            // Creates the entry even if no data follows, so a name with nothing under it is
            // reported as a record of 0 bytes and not as absent.
            sections[current];
            continue;
        }
        if (current.empty()) {
            return mistake(number, first + 1,
                           "data before a record's name (AdapterHook:, DeviceShimHeader:, DeviceShim:)");
        }
        LineProblem problem;
        // Successive lines append to the same record, so they must come in address order; the
        // addresses themselves are skipped and not compared.
        if (!ReadLine(line, sections[current], problem)) return mistake(number, problem.column, problem.reason);
    }
    if (sections.empty()) {
        fmt::print(stderr, "zeb9-sim: {} holds none of the records AdapterHook:, DeviceShimHeader:, DeviceShim:\n",
                   path);
        return 2;
    }
    AppId appId = 0;
    bool whole = true;
    if (sections.count("AdapterHook")) {
        // Decoded first because the header's notes depend on the AppId. It stays 0 when this
        // record is absent or unusable, and the header is then described without a row.
        appId = DecodeAdapterHook(sections["AdapterHook"]);
        // The length decides here, not the AppId returned, since 0 also stands for a whole record
        // whose AppId has no row.
        whole = sections["AdapterHook"].size() >= sizeof(AdapterHook);
    }
    // The decoder stands before `&& whole` so that it runs and prints even when an earlier record
    // was too short.
    if (sections.count("DeviceShimHeader")) whole = DecodeHeader(sections["DeviceShimHeader"], appId) && whole;
    if (sections.count("DeviceShim")) whole = DecodeShim(sections["DeviceShim"]) && whole;
    if (appId != 0) {
        // What the dump cannot show: the adapter's codes, which the conditions read.
        fmt::print(
            "conditions       read group and model codes at hAdapter+0x{:X} and +0x{:X}; with them: zeb9-sim "
            "inspect {}.exe --group-code G --model-code M\n",
            host::kAdapterGroupCodeOffset, host::kAdapterModelCodeOffset, AppRowOf(appId).key);
    }
    // A record too short to read is a dump to take again.
    return whole ? 0 : 1;
}

}  // namespace zeb9::sim
