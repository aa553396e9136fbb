// decode: the library's records in a memory dump of a shipped build, in inspect's words.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <sstream>

#include "cli/commands.hpp"
#include "cli/describe.hpp"
#include "entry/adapter_hook.hpp"
#include "file_bytes.hpp"
#include "shim/device_shim.hpp"

namespace zeb9::sim {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::string_view kSections[] = {"AdapterHook", "DeviceShimHeader", "DeviceShim"};

bool HexDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// One value as a debugger shows it: 2 hex digits a byte, 8 a 32-bit and 16 (a backtick
// allowed in the middle) a 64-bit little-endian word; "0x" before any of them.
bool AppendValue(std::string token, Bytes& bytes) {
    if (token.starts_with("0x") || token.starts_with("0X")) token.erase(0, 2);
    if (const std::size_t tick = token.find('`'); tick != std::string::npos) token.erase(tick, 1);
    if (!HexDigits(token) || (token.size() != 2 && token.size() != 8 && token.size() != 16)) return false;
    std::uint64_t value = std::stoull(token, nullptr, 16);
    for (std::size_t k = 0; k < token.size() / 2; ++k, value >>= 8) bytes.push_back(static_cast<unsigned char>(value));
    return true;
}

// A data line: an address first when it ends with ':' or stands apart by two spaces, then
// values up to the first word that is none (a debugger's ASCII column).
void ReadLine(const std::string& line, Bytes& bytes) {
    std::string text = line.substr(0, line.find('#'));
    for (char& c : text) {
        if (c == '\t') c = ' ';
    }
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return;
    const std::size_t firstEnd = text.find(' ', start);
    const std::string first = text.substr(start, firstEnd - start);
    if (first.ends_with(':') ||
        (firstEnd != std::string::npos && text.compare(firstEnd, 2, "  ") == 0 && first.size() >= 8)) {
        start = firstEnd;
    }
    std::istringstream words(text.substr(start == std::string::npos ? text.size() : start));
    std::string word;
    std::size_t bytesOnLine = 0;
    while (words >> word) {
        // WinDbg's db joins bytes 8 and 9 with '-'.
        const std::size_t dash = word.find('-');
        const std::string second = dash == std::string::npos ? std::string{} : word.substr(dash + 1);
        if (dash != std::string::npos) word.resize(dash);
        const std::size_t before = bytes.size();
        if (!AppendValue(word, bytes) || (!second.empty() && !AppendValue(second, bytes))) break;
        bytesOnLine += bytes.size() - before;
        if (bytesOnLine >= 16 && word.size() == 2) break;  // db's ASCII column follows
    }
}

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
        fmt::print("AdapterHook      {} bytes; it has {}: dump {} bytes from the adapterHookSlot's address\n",
                   hook.size(), sizeof(AdapterHook), sizeof(AdapterHook));
        return 0;
    }
    const auto appId = Load<AppId>(hook, offsetof(AdapterHook, appId));
    if (appId <= 0 || static_cast<std::size_t>(appId) >= kAppKeyCount) {
        fmt::print("application      AppId {} is no row of the table: this is not an AdapterHook of this build\n",
                   appId);
        return 0;
    }
    const AppRow& row = AppRowOf(appId);
    fmt::print("application      {} \"{}\": {}\n", appId, row.key, RowActionsText(row));
    fmt::print("saved functions  pfnGetCaps {}, pfnCreateDevice {}, pfnCloseAdapter {}\n",
               Pointer(Load<std::uint64_t>(hook, offsetof(AdapterHook, savedGetCaps))),
               Pointer(Load<std::uint64_t>(hook, offsetof(AdapterHook, savedCreateDevice))),
               Pointer(Load<std::uint64_t>(hook, offsetof(AdapterHook, savedCloseAdapter))));
    fmt::print("DDI version      0x{:X}\n", Load<std::uint32_t>(hook, offsetof(AdapterHook, ddiVersion)));
    return appId;
}

void DecodeHeader(const Bytes& header, AppId appId) {
    using host::DeviceShimHeader;
    if (header.size() < sizeof(DeviceShimHeader)) {
        fmt::print("device header    {} bytes; it has {}: dump {} bytes from hDevice\n", header.size(),
                   sizeof(DeviceShimHeader), sizeof(DeviceShimHeader));
        return;
    }
    const auto workaround = std::span(header).subspan(offsetof(DeviceShimHeader, workaround), host::kWorkaroundCount);
    fmt::print("workaround bytes {}\n", WorkaroundBytesText(workaround));
    const auto modeWord = Load<std::uint32_t>(header, offsetof(DeviceShimHeader, modeWord));
    fmt::print("modeWord         {}\n", modeWord == host::kModeWordValue
                                            ? Hex(modeWord) + " (the value the library writes)"
                                            : Hex(modeWord) + " (the host's, or 0 after a mode-zero shader)");
    const auto model = Load<std::uint32_t>(header, offsetof(DeviceShimHeader, deviceModelCode));
    const bool copies = appId != 0 && AppRowOf(appId).deviceModelCodeWhen != AdapterCondition::Never;
    fmt::print("deviceModelCode  {}{}\n", Hex(model),
               copies && static_cast<std::int32_t>(model) == host::kModelCode4F6
                   ? " (the adapter's model, as the library copies it)"
                   : "");
    fmt::print("shaderMark       0x{:02X}\n", header[offsetof(DeviceShimHeader, shaderMark)]);
    const auto shim = Load<std::uint64_t>(header, offsetof(DeviceShimHeader, shim));
    const bool shimmed = appId != 0 && AppRowOf(appId).shim != DeviceShimKind::None;
    fmt::print("shim field       {}\n", shim == 0 ? "null: no shim"
                                        : shimmed ? fmt::format("{}: the {} of the library", Pointer(shim),
                                                                DeviceShimTypeOf(AppRowOf(appId).shim).name)
                                                  : fmt::format("{}: the host's value, or a shim", Pointer(shim)));
}

void DecodeShim(const Bytes& shim) {
    constexpr std::size_t kSize = sizeof(void*) * kDeviceShimSlotCount;
    if (shim.size() < kSize) {
        fmt::print(
            "device table     {} bytes of the shim; its slots take {}: dump {} pointers from the shim field's "
            "address\n",
            shim.size(), kSize, kDeviceShimSlotCount);
        return;
    }
    std::size_t line = 0;
    for (std::size_t k = 0; k < kDeviceShimSlotCount; ++k) {
        const auto slot = Load<std::uint64_t>(shim, k * sizeof(void*));
        if (slot == 0) continue;
        std::string what;
        if (k == kHostDestroyDeviceSlot) {
            what = fmt::format("{:>3} pfnDestroyDevice: hooked by the library; the host's at {}", 91, Pointer(slot));
        } else if (k == 56) {
            what = fmt::format("{:>3} {}: the host's at {} (kept by every shim; hooked where the shim takes it over)",
                               k, DeviceFuncName(k), Pointer(slot));
        } else {
            what =
                fmt::format("{:>3} {}: hooked by the library; the host's at {}", k, DeviceFuncName(k), Pointer(slot));
        }
        fmt::print("{}{}\n", line++ == 0 ? "device table     " : "                 ", what);
    }
    if (line == 0) fmt::print("device table     no slot holds a host function: not a shim\n");
}

}  // namespace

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
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string name = line.substr(0, line.find('#'));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name.ends_with(':') && name.find(' ') == std::string::npos) {
            name.pop_back();
            const bool known = std::find(std::begin(kSections), std::end(kSections), name) != std::end(kSections);
            if (!known) {
                fmt::print(stderr, "zeb9-sim: {}:{}: unknown record '{}' (AdapterHook, DeviceShimHeader, DeviceShim)\n",
                           path, number, name);
                return 2;
            }
            current = name;
            continue;
        }
        if (current.empty()) {
            if (line.find_first_not_of(" \t") == std::string::npos || line.find_first_not_of(" \t") == line.find('#'))
                continue;
            fmt::print(stderr,
                       "zeb9-sim: {}:{}: data before a record's name (AdapterHook:, DeviceShimHeader:, DeviceShim:)\n",
                       path, number);
            return 2;
        }
        ReadLine(line, sections[current]);
    }
    if (sections.empty()) {
        fmt::print(stderr, "zeb9-sim: {} holds none of the records AdapterHook:, DeviceShimHeader:, DeviceShim:\n",
                   path);
        return 2;
    }
    AppId appId = 0;
    if (sections.count("AdapterHook")) appId = DecodeAdapterHook(sections["AdapterHook"]);
    if (sections.count("DeviceShimHeader")) DecodeHeader(sections["DeviceShimHeader"], appId);
    if (sections.count("DeviceShim")) DecodeShim(sections["DeviceShim"]);
    if (appId != 0) {
        // What the dump cannot show: the adapter's codes, which the conditions read.
        fmt::print(
            "conditions       read group and model codes at hAdapter+0x{:X} and +0x{:X}; with them: zeb9-sim "
            "inspect {}.exe --group-code G --model-code M\n",
            host::kAdapterGroupCodeOffset, host::kAdapterModelCodeOffset, AppRowOf(appId).key);
    }
    return 0;
}

}  // namespace zeb9::sim
