#include "cli/recording_script.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "cli/call_text.hpp"
#include "cli/session_script.hpp"
#include "cli/session_verbs.hpp"
#include "file_bytes.hpp"
#include "trace/trace_reader.hpp"

namespace zeb9::sim {

namespace {

namespace fs = std::filesystem;
namespace e = ddi::entry_index;
using namespace ddi;
using trace::Block;
using trace::Part;
using trace::Phase;
using trace::Record;
using trace::RecordKind;

// A call into the library with what happened inside it, on its thread: the host calls it
// made, the device records written and the findings, in order.
struct LibraryCall {
    const Record* enter = nullptr;  // LibraryEnter, or OpenIn
    const Record* exit = nullptr;   // LibraryReturn, or OpenOut; null when the recording ends first
    std::vector<const Record*> inner;
};

// The recording's calls in the order they began; a record outside every call is a call of
// its own without an exit (a finding of OpenZEB9's, say). The device record a call's return
// wrote follows the return on its thread, and belongs to that call.
std::vector<LibraryCall> GroupCalls(const trace::Recording& recording) {
    std::vector<LibraryCall> calls;
    std::map<std::uint32_t, std::vector<std::size_t>> open;  // by thread, innermost last
    std::map<std::uint32_t, std::size_t> returned;           // by thread, the call whose return came last
    for (const Record& record : recording.records) {
        std::vector<std::size_t>& stack = open[record.thread];
        const auto justReturned = returned.find(record.thread);
        if (record.kind == RecordKind::DeviceRecord && justReturned != returned.end()) {
            calls[justReturned->second].inner.push_back(&record);
            continue;
        }
        returned.erase(record.thread);
        switch (record.kind) {
            case RecordKind::OpenIn:
            case RecordKind::LibraryEnter:
                calls.push_back({&record, nullptr, {}});
                stack.push_back(calls.size() - 1);
                break;
            case RecordKind::OpenOut:
            case RecordKind::LibraryReturn:
                if (!stack.empty()) {
                    calls[stack.back()].exit = &record;
                    returned[record.thread] = stack.back();
                    stack.pop_back();
                }
                break;
            case RecordKind::HostCall:
            case RecordKind::DeviceRecord:
            case RecordKind::Finding:
                if (stack.empty()) {
                    calls.push_back({nullptr, nullptr, {&record}});
                } else {
                    calls[stack.back()].inner.push_back(&record);
                }
                break;
            // The reader gives the file's short forms as the records they stand for.
            default: break;
        }
    }
    return calls;
}

const Block* BlockOf(const Record* record, Part part, Phase phase, std::uint8_t argument) {
    return record == nullptr ? nullptr : record->find(part, phase, argument);
}

template <typename T>
T Pointee(const Record* record, Phase phase, std::uint8_t argument = 0) {
    T value{};
    const Block* block = BlockOf(record, Part::Pointee, phase, argument);
    if (block != nullptr) std::memcpy(&value, block->bytes.data(), std::min(block->bytes.size(), sizeof value));
    return value;
}

std::uint64_t ArgumentOf(const Record& record, std::size_t index) {
    return index < record.arguments.size() ? record.arguments[index] : 0;
}

host::DeviceShimHeader HeaderOf(const Record& record) {
    host::DeviceShimHeader header;
    std::memcpy(&header, record.deviceRecord.data(), sizeof header);
    return header;
}

bool IsCreation(std::size_t slot) {
    return slot == e::pfnCreatePixelShader || slot == e::pfnCreateVertexShaderFunc || slot == e::pfnCreateResource ||
           slot == e::pfnCreateResource2;
}

// The handle a creation's record holds after the call.
std::uint64_t CreatedHandle(const Record* record) {
    if (record == nullptr) return 0;
    const std::size_t at = record->slot == e::pfnCreateResource || record->slot == e::pfnCreateResource2
                               ? offsetof(D3DDDIARG_CREATERESOURCE, hResource)
                               : offsetof(D3DDDIARG_CREATEPIXELSHADER, ShaderHandle);
    const Block* block = BlockOf(record, Part::Pointee, Phase::After, 0);
    std::uint64_t handle = 0;
    if (block != nullptr && block->bytes.size() >= at + sizeof handle) {
        std::memcpy(&handle, block->bytes.data() + at, sizeof handle);
    }
    return handle;
}

HANDLE AsHandle(std::uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

// A float as a script writes it: decimal where that reads back to the same bits, else the bits.
std::string FloatWord(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) {
        const std::string text = fmt::format("{}", value);
        float back = 0;
        std::uint32_t backBits = 0;
        if (ParseFloat(text, back)) std::memcpy(&backBits, &back, sizeof backBits);
        if (backBits == bits) return text;
    }
    return fmt::format("0x{:08X}", bits);
}

std::string RectWords(const RECT& rect) {
    return fmt::format("{} {} {} {}", rect.left, rect.top, rect.right, rect.bottom);
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What the simulated host logs of a host call, from its record: the arguments with what they
// point to before the call, the shader code from its capture and a creation's handle.
HostCall ToHostCall(const Record& record, const fs::path& folder) {
    HostCall call;
    call.table = record.table == trace::Table::Adapter ? Table::Adapter : Table::Device;
    call.index = record.slot;
    call.handle = AsHandle(record.object);
    call.result = record.result;
    for (std::size_t i = 0; i < record.arguments.size(); ++i) {
        Argument argument{record.arguments[i], {}};
        const auto index = static_cast<std::uint8_t>(i);
        const Block* code = BlockOf(&record, Part::ShaderFile, Phase::Before, trace::kNoArgument);
        if (code != nullptr && i == 1) {
            std::vector<unsigned char> bytes;
            std::string ignored;
            if (ReadFileBytes((folder / code->text()).string(), bytes, ignored)) argument.bytes = std::move(bytes);
        } else if (const Block* pointee = BlockOf(&record, Part::Pointee, Phase::Before, index)) {
            argument.bytes = pointee->bytes;
        }
        call.arguments.push_back(std::move(argument));
    }
    if (call.table == Table::Device && (record.slot == e::pfnCreateResource || record.slot == e::pfnCreateResource2)) {
        const auto resource = Pointee<D3DDDIARG_CREATERESOURCE>(&record, Phase::Before);
        Argument surfaces{reinterpret_cast<std::uintptr_t>(resource.pSurfList), {}};
        if (const Block* list = BlockOf(&record, Part::SurfaceList, Phase::Before, trace::kNoArgument)) {
            surfaces.bytes = list->bytes;
        }
        call.arguments.push_back(std::move(surfaces));
    }
    if (call.table == Table::Device && IsCreation(record.slot) && record.result >= 0) {
        call.createdHandle = AsHandle(CreatedHandle(&record));
    }
    return call;
}

// The device records a device's calls wrote, in order, to find the record as it stood at a
// point of the recording.
class RecordTimeline {
public:
    void add(const Record& record) { records_[record.object].push_back(&record); }
    // The last record of the device written before `sequence`, if any.
    const Record* before(std::uint64_t device, std::uint64_t sequence) const {
        const auto found = records_.find(device);
        if (found == records_.end()) return nullptr;
        const Record* last = nullptr;
        for (const Record* record : found->second) {
            if (record->sequence >= sequence) break;
            last = record;
        }
        return last;
    }

private:
    std::map<std::uint64_t, std::vector<const Record*>> records_;
};

class Converter {
public:
    Converter(const trace::Recording& recording, fs::path folder, std::string shaderFolder, RecordingScript& script)
        : recording_(recording), folder_(std::move(folder)), shaderFolder_(std::move(shaderFolder)), script_(script) {
        for (const Record& record : recording.records) {
            if (record.kind == RecordKind::DeviceRecord) timeline_.add(record);
            threads_.insert(record.thread);
        }
    }

    void convert() {
        const trace::FileHeader& header = recording_.header;
        script_.executableName =
            std::string(header.executableName, strnlen(header.executableName, sizeof header.executableName));
        comment(fmt::format("zeb9-trace recording of {} (process {}), by {} in front of {}", script_.executableName,
                            header.processId, CText(header.proxyVersion), CText(header.libraryFileName)));
        comment("Each call into the library is a command; the host's answers are the host-* commands before it,");
        comment("and the lines beneath it, after '#|', are what reached the host and its device record.");
        for (const LibraryCall& call : GroupCalls(recording_)) convertCall(call);
        summary();
        script_.threads = threads_.size();
        script_.tornTail = recording_.tornTail;
    }

private:
    static std::string Counted(std::size_t count, const char* noun) {
        return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
    }
    static std::string CText(const char* text) { return text[0] == '\0' ? std::string("(none)") : std::string(text); }

    void emit(const std::string& text) {
        script_.text += text;
        script_.text += '\n';
        ++line_;
    }
    void comment(const std::string& text) { emit("# " + text); }

    void findings(const LibraryCall& call) {
        for (const Record* record : call.inner) {
            if (record->kind != RecordKind::Finding) continue;
            comment(fmt::format("contract: {}: {}", trace::CheckName(record->check), record->text));
            ++script_.findings;
        }
    }

    void convertCall(const LibraryCall& call) {
        findings(call);
        if (call.enter == nullptr) return;
        ++script_.calls;
        if (call.exit == nullptr) comment("the recording ends inside the next call: it was in flight");
        if (call.enter->kind == RecordKind::OpenIn) return openAdapter(call);
        if (call.enter->table == trace::Table::Adapter) return adapterCall(call);
        deviceCall(call);
    }

    std::string callText(const Record& enter, const std::string& target) const {
        const std::string entry = enter.kind == RecordKind::OpenIn       ? std::string("OpenZEB9")
                                  : enter.table == trace::Table::Adapter ? AdapterFuncName(enter.slot)
                                                                         : DeviceFuncName(enter.slot);
        return fmt::format("call {} (sequence {}, thread 0x{:X}): {} {}", script_.calls, enter.sequence, enter.thread,
                           target, entry);
    }

    void skip(const std::string& why) { comment("not replayed: " + why); }

    // ---- adapters ----

    void openAdapter(const LibraryCall& call) {
        const trace::OpenAdapterFields& open = call.enter->open;
        if (open.hAdapter == 0 || open.pAdapterFuncs == 0) return skip("OpenZEB9 without an adapter record or table");
        if (adapters_.count(open.hAdapter) != 0 && !closedAdapters_.count(open.hAdapter)) {
            return skip("a second OpenZEB9 on an adapter that is open");
        }
        closedAdapters_.erase(open.hAdapter);
        const std::string name = fmt::format("adapter{}", ++adapterCount_);
        adapters_[open.hAdapter] = name;
        std::string line = fmt::format("open-adapter {} group 0x{:X} model 0x{:X} caps-level {}", name,
                                       static_cast<std::uint32_t>(open.groupCode),
                                       static_cast<std::uint32_t>(open.modelCode), open.capsFilterLevel);
        if (open.version != AdapterCodes{}.runtimeVersion) line += fmt::format(" runtime-version 0x{:X}", open.version);
        if (open.driverVersion != AdapterCodes{}.driverVersion) {
            line += fmt::format(" driver-version 0x{:X}", open.driverVersion);
        }
        if (call.exit != nullptr && call.exit->result != 0) {
            comment(fmt::format("OpenZEB9 returned {}", call.exit->result));
        }
        emit(line);
        currentAdapter_ = name;
        currentDevice_.clear();
        hostFormats(open.hAdapter);
    }

    // The host's format list, from the first list it wrote for this adapter.
    void hostFormats(std::uint64_t adapter) {
        for (const Record& record : recording_.records) {
            if (record.kind != RecordKind::HostCall || record.table != trace::Table::Adapter ||
                record.slot != kGetCaps || record.object != adapter || record.result < 0) {
                continue;
            }
            const auto query = Pointee<D3DDDIARG_GETCAPS>(&record, Phase::Before);
            const Block* data = BlockOf(&record, Part::CapsData, Phase::After, trace::kNoArgument);
            if (query.Type != D3DDDICAPS_GETFORMATDATA || data == nullptr) continue;
            for (std::size_t at = 0; at + sizeof(FORMATOP) <= data->bytes.size(); at += sizeof(FORMATOP)) {
                FORMATOP op;
                std::memcpy(&op, data->bytes.data() + at, sizeof op);
                std::string line = fmt::format("host-format {} 0x{:X}", FormatWord(op.Format), op.Operations);
                if (op.FlipMsTypes != 0) line += fmt::format(" flip-ms 0x{:X}", op.FlipMsTypes);
                if (op.BltMsTypes != 0) line += fmt::format(" blt-ms 0x{:X}", op.BltMsTypes);
                if (op.PrivateFormatBitCount != 0) line += fmt::format(" bit-count {}", op.PrivateFormatBitCount);
                emit(line);
            }
            return;
        }
    }

    bool selectAdapter(std::uint64_t object) {
        const auto found = adapters_.find(object);
        if (found == adapters_.end()) return false;
        if (currentAdapter_ != found->second || !currentDevice_.empty()) emit("use " + found->second);
        currentAdapter_ = found->second;
        currentDevice_.clear();
        return true;
    }

    void adapterCall(const LibraryCall& call) {
        const Record& enter = *call.enter;
        if (!selectAdapter(enter.object)) return skip("a call on an adapter the recording did not see opened");
        switch (enter.slot) {
            case kGetCaps: {
                const auto query = Pointee<D3DDDIARG_GETCAPS>(&enter, Phase::Before);
                hostAnswers(call);
                command(call, "", fmt::format("get-caps {} size {}", CapsTypeName(query.Type), query.DataSize));
                break;
            }
            case kCreateDevice: createDevice(call); break;
            case kCloseAdapter:
                hostAnswers(call);
                command(call, "", "close-adapter");
                closedAdapters_.insert(enter.object);
                currentDevice_.clear();
                break;
            default: skip(fmt::format("adapter entry {}", enter.slot));
        }
    }

    void createDevice(const LibraryCall& call) {
        const auto created = Pointee<D3DDDIARG_CREATEDEVICE>(call.enter, Phase::Before);
        const std::string name = fmt::format("device{}", ++deviceCount_);
        const Record* hostCreate = nullptr;
        for (const Record* record : call.inner) {
            if (record->kind == RecordKind::HostCall && record->table == trace::Table::Adapter &&
                record->slot == kCreateDevice) {
                hostCreate = record;
                break;
            }
        }
        const std::uint64_t device =
            call.exit != nullptr && call.exit->result >= 0
                ? reinterpret_cast<std::uintptr_t>(Pointee<D3DDDIARG_CREATEDEVICE>(call.exit, Phase::After).hDevice)
                : 0;
        hostAnswers(call);
        if (hostCreate != nullptr && hostCreate->result >= 0) {
            hostTable(*hostCreate);
            hostRecord(call, device);
        }
        if (device != 0) {
            devices_[device] = name;
            deviceAdapters_[device] = currentAdapter_;
        }
        command(call, name, fmt::format("create-device as {} flags 0x{:X}", name, created.Flags.Value), device);
        currentDevice_ = name;
    }

    // The entries the host left null in the table it filled.
    void hostTable(const Record& hostCreate) {
        const Block* present = BlockOf(&hostCreate, Part::DeviceFuncsPresent, Phase::After, trace::kNoArgument);
        if (present == nullptr) return;
        const trace::OpenAdapterFields* open = openFieldsOf(hostCreate.object);
        std::size_t length =
            open == nullptr
                ? kDeviceFuncCount
                : std::min(DeviceFuncCountAt(open->driverVersion != 0 ? open->driverVersion : open->version),
                           DeviceFuncCountAt(open->version));
        if (const Block* reached = BlockOf(&hostCreate, Part::DeviceFuncsLength, Phase::After, trace::kNoArgument)) {
            std::uint32_t entries = 0;
            if (reached->bytes.size() >= sizeof entries) std::memcpy(&entries, reached->bytes.data(), sizeof entries);
            length = std::min<std::size_t>(length, entries);
        }
        for (std::size_t i = 0; i < length && i / 8 < present->bytes.size(); ++i) {
            if (i == e::pfnReserved1) continue;
            if ((present->bytes[i / 8] >> (i % 8) & 1) == 0 && nullEntries_[hostCreate.object].insert(i).second) {
                emit(fmt::format("host-leaves-null {}", DeviceFuncName(i)));
            }
        }
    }

    const trace::OpenAdapterFields* openFieldsOf(std::uint64_t adapter) const {
        const trace::OpenAdapterFields* found = nullptr;
        for (const Record& record : recording_.records) {
            if (record.kind == RecordKind::OpenIn && record.open.hAdapter == adapter) found = &record.open;
        }
        return found;
    }

    // What the host wrote into the new record before the library saw it: the device's first
    // record when the call wrote another after it.
    void hostRecord(const LibraryCall& call, std::uint64_t device) {
        std::vector<const Record*> records;
        for (const Record* record : call.inner) {
            if (record->kind == RecordKind::DeviceRecord && record->object == device) records.push_back(record);
        }
        if (records.empty()) return;
        const host::DeviceShimHeader header = HeaderOf(*records.front());
        hostShim_[device] = header.shim;
        // With one record only, the host's values are not known apart from the library's: the
        // host is given the values the library left, which it then writes over.
        std::string line = "host-record";
        if (!std::all_of(std::begin(header.workaround), std::end(header.workaround),
                         [](std::uint8_t byte) { return byte == 0; })) {
            line += " workaround";
            for (const std::uint8_t byte : header.workaround) line += fmt::format(" {}", byte);
        }
        if (header.modeWord != kHostModeWord) line += fmt::format(" mode-word 0x{:X}", header.modeWord);
        if (header.shaderMark != kHostShaderMark) line += fmt::format(" shader-mark 0x{:X}", header.shaderMark);
        if (header.deviceModelCode != kHostDeviceModelCode) {
            line += fmt::format(" model-code 0x{:X}", header.deviceModelCode);
        }
        if (records.size() == 1) {
            comment("the recording holds the device's record only as the library left it");
            hostShim_[device] = nullptr;
        }
        if (line != "host-record") emit(line);
    }

    // ---- devices ----

    bool selectDevice(std::uint64_t object) {
        const auto found = devices_.find(object);
        if (found == devices_.end()) return false;
        if (currentDevice_ != found->second) emit("use " + found->second);
        currentDevice_ = found->second;
        currentAdapter_ = deviceAdapters_[object];
        return true;
    }

    // The script's name of a handle the runtime passes, defining one for a handle it has not seen.
    std::string handleName(std::uint64_t value) {
        if (value == 0) return "none";
        const auto found = handles_.find(value);
        if (found != handles_.end()) return found->second;
        const std::string name = fmt::format("handle{}", ++handleCount_);
        emit(fmt::format("handle {} 0x{:X}", name, value));
        comment(fmt::format("{}: a handle the recording did not see created", name));
        handles_[value] = name;
        names_.name(AsHandle(value), name);
        return name;
    }

    std::string newName(const char* stem) { return fmt::format("{}{}", stem, ++objectCounts_[stem]); }

    void deviceCall(const LibraryCall& call) {
        const Record& enter = *call.enter;
        if (!selectDevice(enter.object))
            return skip(fmt::format("{} on a device the recording did not see created", DeviceFuncName(enter.slot)));
        const std::string device = currentDevice_;
        const std::optional<std::string> text = deviceCommand(enter, call.exit);
        if (!text.has_value()) return;
        hostAnswers(call);
        command(call, device, *text, enter.object);
        if (enter.slot == e::pfnDestroyDevice) {
            devices_.erase(enter.object);
            currentDevice_.clear();
        }
    }

    // The command of a device call, with its handles named; none for a call no command plays.
    std::optional<std::string> deviceCommand(const Record& enter, const Record* exit) {
        switch (enter.slot) {
            case e::pfnCreatePixelShader:
            case e::pfnCreateVertexShaderFunc: return createShader(enter, exit);
            case e::pfnDeletePixelShader:
                return fmt::format("delete-pixel-shader {}", handleName(ArgumentOf(enter, 0)));
            case e::pfnDeleteVertexShaderFunc:
                return fmt::format("delete-vertex-shader {}", handleName(ArgumentOf(enter, 0)));
            case e::pfnSetPixelShader: return fmt::format("set-pixel-shader {}", handleName(ArgumentOf(enter, 0)));
            case e::pfnSetVertexShaderFunc:
                return fmt::format("set-vertex-shader {}", handleName(ArgumentOf(enter, 0)));
            case e::pfnSetPixelShaderConst: return constants(enter, "set-pixel-constants", true);
            case e::pfnSetVertexShaderConst: return constants(enter, "set-vertex-constants", true);
            case e::pfnSetPixelShaderConstI: return constants(enter, "set-pixel-constants-i", false);
            case e::pfnSetVertexShaderConstI: return constants(enter, "set-vertex-constants-i", false);
            case e::pfnDrawPrimitive: {
                const auto draw = Pointee<D3DDDIARG_DRAWPRIMITIVE>(&enter, Phase::Before);
                return "draw" + DrawOptions(draw.PrimitiveType, draw.VStart, draw.PrimitiveCount);
            }
            case e::pfnDrawPrimitive2: {
                const auto draw = Pointee<D3DDDIARG_DRAWPRIMITIVE2>(&enter, Phase::Before);
                return "draw-primitive2" + DrawOptions(draw.PrimitiveType, draw.FirstVertexOffset, draw.PrimitiveCount);
            }
            case e::pfnDrawIndexedPrimitive:
                return "draw-indexed" + IndexedOptions(Pointee<D3DDDIARG_DRAWINDEXEDPRIMITIVE>(&enter, Phase::Before));
            case e::pfnDrawIndexedPrimitive2: {
                std::string text =
                    "draw-indexed2" + IndexedOptions(Pointee<D3DDDIARG_DRAWINDEXEDPRIMITIVE2>(&enter, Phase::Before));
                if (ArgumentOf(enter, 1) != 12) text += fmt::format(" index-bytes {}", ArgumentOf(enter, 1));
                return text;
            }
            case e::pfnDrawRectPatch:
                return fmt::format("draw-rect-patch handle {}",
                                   Pointee<D3DDDIARG_DRAWRECTPATCH>(&enter, Phase::Before).Handle);
            case e::pfnDrawTriPatch:
                return fmt::format("draw-tri-patch handle {}",
                                   Pointee<D3DDDIARG_DRAWTRIPATCH>(&enter, Phase::Before).Handle);
            case e::pfnBlt: return blit(enter);
            case e::pfnColorFill: return colorFill(enter);
            case e::pfnClear: return clear(enter);
            case e::pfnPresent: return present(enter);
            case e::pfnPresent1: return present1(enter);
            case e::pfnCreateResource: return createResource<D3DDDIARG_CREATERESOURCE>(enter, exit, "create-resource");
            case e::pfnCreateResource2:
                return createResource<D3DDDIARG_CREATERESOURCE2>(enter, exit, "create-resource2");
            case e::pfnDestroyDevice: return std::string("destroy-device");
            default: skip(fmt::format("{}, which no command plays", DeviceFuncName(enter.slot))); return std::nullopt;
        }
    }

    std::optional<std::string> createShader(const Record& enter, const Record* exit) {
        const bool pixel = enter.slot == e::pfnCreatePixelShader;
        const Block* code = enter.find(Part::ShaderFile, Phase::Before);
        if (code == nullptr) {
            skip("a shader creation without code, which no command passes");
            return std::nullopt;
        }
        const UINT size = pixel ? Pointee<D3DDDIARG_CREATEPIXELSHADER>(&enter, Phase::Before).CodeSize
                                : Pointee<D3DDDIARG_CREATEVERTEXSHADERFUNC>(&enter, Phase::Before).Size;
        const std::string name = newName(pixel ? "ps" : "vs");
        std::string text = fmt::format("{} {} {}", pixel ? "create-pixel-shader" : "create-vertex-shader", name,
                                       ShaderPath(code->text()));
        std::error_code failure;
        const auto held = fs::file_size(folder_ / code->text(), failure);
        if (failure || held != size) text += fmt::format(" size {}", size);
        pendingName_ = {name, exit != nullptr && exit->result >= 0 ? CreatedHandle(exit) : 0};
        return text;
    }

    std::string ShaderPath(const std::string& file) const {
        const std::string path = shaderFolder_.empty() ? file : shaderFolder_ + "/" + file;
        return path.find_first_of(" \t#") == std::string::npos ? path : "\"" + path + "\"";
    }

    std::optional<std::string> constants(const Record& enter, const char* verb, bool floats) {
        const auto record = Pointee<D3DDDIARG_SETPIXELSHADERCONST>(&enter, Phase::Before);
        const Block* values = enter.find(Part::Pointee, Phase::Before, 1);
        if (record.Count == 0 || values == nullptr || values->bytes.size() < std::size_t{16} * record.Count) {
            skip(fmt::format("{} of {} registers without their values", verb, record.Count));
            return std::nullopt;
        }
        std::string text = fmt::format("{} {}", verb, record.Register);
        for (std::size_t at = 0; at < std::size_t{16} * record.Count; at += 4) {
            std::uint32_t word;
            std::memcpy(&word, values->bytes.data() + at, sizeof word);
            text += " " + (floats ? FloatWord(word) : fmt::format("{}", static_cast<std::int32_t>(word)));
        }
        return text;
    }

    static std::string DrawOptions(UINT type, UINT start, UINT count) {
        std::string text;
        if (type != kDefaultPrimitiveType) text += fmt::format(" type {}", type);
        if (start != 0) text += fmt::format(" start {}", start);
        if (count != 1) text += fmt::format(" count {}", count);
        return text;
    }

    template <typename Draw>
    static std::string IndexedOptions(const Draw& draw) {
        std::string text;
        if (draw.PrimitiveType != kDefaultPrimitiveType)
            text += fmt::format(" type {}", static_cast<UINT>(draw.PrimitiveType));
        const INT base = [&] {
            if constexpr (requires { draw.BaseVertexIndex; }) {
                return draw.BaseVertexIndex;
            } else {
                return draw.BaseVertexOffset;
            }
        }();
        const UINT start = [&] {
            if constexpr (requires { draw.StartIndex; }) {
                return draw.StartIndex;
            } else {
                return draw.StartIndexOffset;
            }
        }();
        if (base != 0) text += fmt::format(" base-vertex {}", base);
        if (draw.MinIndex != 0) text += fmt::format(" min-index {}", draw.MinIndex);
        if (draw.NumVertices != 3 * draw.PrimitiveCount) text += fmt::format(" vertices {}", draw.NumVertices);
        if (start != 0) text += fmt::format(" start-index {}", start);
        if (draw.PrimitiveCount != 1) text += fmt::format(" count {}", draw.PrimitiveCount);
        return text;
    }

    std::string blit(const Record& enter) {
        const auto blt = Pointee<D3DDDIARG_BLT>(&enter, Phase::Before);
        std::string text = fmt::format("blit {} {}", handleName(reinterpret_cast<std::uintptr_t>(blt.hSrcResource)),
                                       handleName(reinterpret_cast<std::uintptr_t>(blt.hDstResource)));
        if (!SameRect(blt.SrcRect, {0, 0, 64, 64})) text += " src-rect " + RectWords(blt.SrcRect);
        if (!SameRect(blt.DstRect, blt.SrcRect)) text += " dst-rect " + RectWords(blt.DstRect);
        if (blt.SrcSubResourceIndex != 0) text += fmt::format(" src-subresource {}", blt.SrcSubResourceIndex);
        if (blt.DstSubResourceIndex != 0) text += fmt::format(" dst-subresource {}", blt.DstSubResourceIndex);
        if (blt.Flags != 0) text += fmt::format(" flags 0x{:X}", blt.Flags);
        if (blt.ColorKey != 0) text += fmt::format(" color-key 0x{:X}", blt.ColorKey);
        return text;
    }

    std::string colorFill(const Record& enter) {
        const auto fill = Pointee<D3DDDIARG_COLORFILL>(&enter, Phase::Before);
        std::string text = "color-fill " + handleName(reinterpret_cast<std::uintptr_t>(fill.hResource));
        if (!SameRect(fill.DstRect, {0, 0, 64, 64})) text += " rect " + RectWords(fill.DstRect);
        if (fill.Color != 0) text += fmt::format(" color 0x{:X}", fill.Color);
        if (fill.SubResourceIndex != 0) text += fmt::format(" subresource {}", fill.SubResourceIndex);
        if (fill.Flags != 0) text += fmt::format(" flags 0x{:X}", fill.Flags);
        return text;
    }

    std::string clear(const Record& enter) {
        const auto clear = Pointee<D3DDDIARG_CLEAR>(&enter, Phase::Before);
        std::string text = "clear";
        if (clear.Flags != 1) text += fmt::format(" flags 0x{:X}", clear.Flags);
        if (clear.FillColor != 0) text += fmt::format(" color 0x{:X}", clear.FillColor);
        std::uint32_t depthBits;
        std::memcpy(&depthBits, &clear.FillDepth, sizeof depthBits);
        if (depthBits != 0) text += " depth " + FloatWord(depthBits);
        if (clear.FillStencil != 0) text += fmt::format(" stencil {}", clear.FillStencil);
        if (const Block* rects = enter.find(Part::Pointee, Phase::Before, 2)) {
            for (std::size_t at = 0; at + sizeof(RECT) <= rects->bytes.size(); at += sizeof(RECT)) {
                RECT rect;
                std::memcpy(&rect, rects->bytes.data() + at, sizeof rect);
                text += " rect " + RectWords(rect);
            }
        }
        return text;
    }

    std::string present(const Record& enter) {
        const auto present = Pointee<D3DDDIARG_PRESENT>(&enter, Phase::Before);
        std::string text = "present";
        if (present.hSrcResource != nullptr) {
            text += " src " + handleName(reinterpret_cast<std::uintptr_t>(present.hSrcResource));
        }
        if (present.SrcSubResourceIndex != 0) text += fmt::format(" src-subresource {}", present.SrcSubResourceIndex);
        if (present.hDstResource != nullptr) {
            text += " dst " + handleName(reinterpret_cast<std::uintptr_t>(present.hDstResource));
        }
        if (present.DstSubResourceIndex != 0) text += fmt::format(" dst-subresource {}", present.DstSubResourceIndex);
        if (present.Flags != 0) text += fmt::format(" flags 0x{:X}", present.Flags);
        if (present.FlipInterval != 0) text += fmt::format(" flip-interval {}", present.FlipInterval);
        return text;
    }

    std::string present1(const Record& enter) {
        const auto present = Pointee<D3DDDIARG_PRESENT1>(&enter, Phase::Before);
        std::string text = "present1";
        if (const Block* sources = enter.find(Part::PresentSources, Phase::Before)) {
            for (std::size_t at = 0; at + sizeof(D3DDDIARG_PRESENTSURFACE) <= sources->bytes.size();
                 at += sizeof(D3DDDIARG_PRESENTSURFACE)) {
                D3DDDIARG_PRESENTSURFACE source;
                std::memcpy(&source, sources->bytes.data() + at, sizeof source);
                text += fmt::format(" src {} {}", handleName(reinterpret_cast<std::uintptr_t>(source.hResource)),
                                    source.SubResourceIndex);
            }
        }
        if (present.hDstResource != nullptr) {
            text += " dst " + handleName(reinterpret_cast<std::uintptr_t>(present.hDstResource));
        }
        if (present.DstSubResourceIndex != 0) text += fmt::format(" dst-subresource {}", present.DstSubResourceIndex);
        if (present.Flags != 0) text += fmt::format(" flags 0x{:X}", present.Flags);
        if (present.FlipInterval != 0) text += fmt::format(" flip-interval {}", present.FlipInterval);
        if (const Block* dirty = enter.find(Part::DirtyRects, Phase::Before)) {
            for (std::size_t at = 0; at + sizeof(RECT) <= dirty->bytes.size(); at += sizeof(RECT)) {
                RECT rect;
                std::memcpy(&rect, dirty->bytes.data() + at, sizeof rect);
                text += " dirty-rect " + RectWords(rect);
            }
        }
        if (present.BackBufferMultiplicity != 0)
            text += fmt::format(" multiplicity {}", present.BackBufferMultiplicity);
        return text;
    }

    template <typename Resource>
    std::optional<std::string> createResource(const Record& enter, const Record* exit, const char* verb) {
        const auto resource = Pointee<Resource>(&enter, Phase::Before);
        const Block* list = enter.find(Part::SurfaceList, Phase::Before);
        if (resource.SurfCount == 0 || list == nullptr || list->bytes.size() < sizeof(D3DDDI_SURFACEINFO)) {
            skip(fmt::format("{} without surfaces", verb));
            return std::nullopt;
        }
        const std::string name = newName("resource");
        std::string text =
            fmt::format("{} {} {} 0x{:X}", verb, name, FormatWord(resource.Format), resource.Flags.Value);
        UINT surfaces = 0;
        for (std::size_t at = 0; at + sizeof(D3DDDI_SURFACEINFO) <= list->bytes.size();
             at += sizeof(D3DDDI_SURFACEINFO)) {
            D3DDDI_SURFACEINFO surface;
            std::memcpy(&surface, list->bytes.data() + at, sizeof surface);
            text += fmt::format(" {}x{}", surface.Width, surface.Height);
            if (surface.Depth != 1) text += fmt::format("x{}", surface.Depth);
            ++surfaces;
        }
        if (resource.Pool != D3DDDIPOOL_VIDEOMEMORY) text += fmt::format(" pool {}", static_cast<UINT>(resource.Pool));
        if (resource.MultisampleType != 0 || resource.MultisampleQuality != 0) {
            text += fmt::format(" multisample {} {}", resource.MultisampleType, resource.MultisampleQuality);
        }
        if (resource.MipLevels != surfaces) text += fmt::format(" mip-levels {}", resource.MipLevels);
        if (resource.Fvf != 0) text += fmt::format(" fvf 0x{:X}", resource.Fvf);
        if (resource.VidPnSourceId != 0) text += fmt::format(" vidpn-source {}", resource.VidPnSourceId);
        if (resource.RefreshRate.Numerator != 0 || resource.RefreshRate.Denominator != 0) {
            text += fmt::format(" refresh {} {}", resource.RefreshRate.Numerator, resource.RefreshRate.Denominator);
        }
        if (resource.Rotation != 0) text += fmt::format(" rotation {}", resource.Rotation);
        if constexpr (requires { resource.Flags2; }) {
            if (resource.Flags2.Value != 0) text += fmt::format(" flags2 0x{:X}", resource.Flags2.Value);
        }
        pendingName_ = {name, exit != nullptr && exit->result >= 0 ? CreatedHandle(exit) : 0};
        return text;
    }

    // ---- the host's answers and the expected host side ----

    // The results the host gave and the handles it made, in the order of the host calls, before
    // the command that met them. Results queue by entry, so an S_OK before another answer of
    // its entry is given too.
    void hostAnswers(const LibraryCall& call) {
        std::map<std::pair<trace::Table, std::uint16_t>, std::size_t> lastAnswer;
        for (std::size_t i = 0; i < call.inner.size(); ++i) {
            const Record* record = call.inner[i];
            if (record->kind == RecordKind::HostCall && record->result != S_OK)
                lastAnswer[{record->table, record->slot}] = i;
        }
        for (std::size_t i = 0; i < call.inner.size(); ++i) {
            const Record* record = call.inner[i];
            if (record->kind != RecordKind::HostCall) continue;
            const std::string entry =
                record->table == trace::Table::Adapter ? AdapterFuncName(record->slot) : DeviceFuncName(record->slot);
            const auto last = lastAnswer.find({record->table, record->slot});
            if (last != lastAnswer.end() && i <= last->second) {
                emit(fmt::format("host-fails {} {}", entry, ResultText(record->result)));
            }
            if (record->table == trace::Table::Device && IsCreation(record->slot) && record->result >= 0) {
                emit(fmt::format("host-makes {} 0x{:X}", entry, CreatedHandle(record)));
            }
        }
    }

    // Emits the command and, beneath it, what the recording saw; `device` is the device the
    // call concerns, 0 for none.
    void command(const LibraryCall& call, const std::string& deviceName, const std::string& text,
                 std::uint64_t device = 0) {
        emit(text);
        RecordedStep step;
        step.line = line_;
        step.call = callText(*call.enter, deviceName.empty() ? currentAdapter_ : deviceName);
        step.device = deviceName;
        step.result = call.exit != nullptr ? call.exit->result : S_OK;
        step.createsDevice = call.enter->table == trace::Table::Adapter && call.enter->slot == kCreateDevice;
        // The runtime's name for what it made, given before the host lines as the player gives it.
        if (!pendingName_.first.empty()) {
            if (pendingName_.second != 0) {
                handles_[pendingName_.second] = pendingName_.first;
                names_.name(AsHandle(pendingName_.second), pendingName_.first);
            }
            pendingName_ = {};
        }
        for (const Record* record : call.inner) {
            if (record->kind != RecordKind::HostCall) continue;
            HostCall host = ToHostCall(*record, folder_);
            bool known = false;
            if (host.table == Table::Device) {
                if (const Record* at = timeline_.before(record->object, record->sequence)) {
                    host.header = HeaderOf(*at);
                    known = true;
                }
            }
            if (host.createdHandle != nullptr && !names_.named(host.createdHandle)) {
                names_.name(host.createdHandle, fmt::format("zeb9#{}", ++libraryObjects_));
            }
            step.hostLines.push_back(HostLine(host, names_));
            step.headerKnown.push_back(known);
            step.hostCalls.push_back(std::move(host));
        }
        if (device != 0) {
            const Record* before = step.createsDevice ? nullptr : timeline_.before(device, call.enter->sequence);
            const Record* after = before;
            for (const Record* record : call.inner) {
                if (record->kind == RecordKind::DeviceRecord && record->object == device) after = record;
            }
            step.recordBefore = before != nullptr;
            if (before != nullptr) step.before = HeaderOf(*before);
            step.recordAfter = after != nullptr && call.enter->slot != e::pfnDestroyDevice;
            if (step.recordAfter) step.after = HeaderOf(*after);
        }
        for (const std::string& line : step.hostLines) emit("#|" + line);
        if (step.createsDevice && step.recordAfter) {
            const auto shim = hostShim_.find(device);
            const void* hostValue = shim == hostShim_.end() ? nullptr : shim->second;
            step.withShim = step.after.shim != hostValue;
            emit("#|" + RecordLine(step.after, step.withShim));
        } else if (step.recordBefore && step.recordAfter) {
            for (const std::string& line : RecordChangeLines(step.before, step.after)) emit("#|" + line);
        }
        // A call in flight when the recording ended has no end to compare with.
        if (call.exit == nullptr) return;
        emit("#|  result  " + ResultText(step.result));
        script_.steps.push_back(std::move(step));
    }

    void summary() {
        comment(fmt::format("summary: {} calls into the library on {}, {}, {}{}", script_.calls,
                            Counted(threads_.size(), "thread"), Counted(adapterCount_, "adapter"),
                            Counted(deviceCount_, "device"),
                            recording_.tornTail ? "; the recording ends with calls in flight" : ""));
        const trace::FileHeader& header = recording_.header;
        for (std::size_t check = 0; check < trace::kCheckSlots; ++check) {
            if (header.findingCounts[check] == 0) continue;
            comment(fmt::format("contract: {} {}", header.findingCounts[check],
                                trace::CheckName(static_cast<trace::Check>(check))));
        }
        if (script_.findings == 0 && std::all_of(std::begin(header.findingCounts), std::end(header.findingCounts),
                                                 [](std::uint64_t count) { return count == 0; })) {
            comment("contract: no finding");
        }
        std::vector<std::string> counted;
        for (std::size_t slot = 0; slot < kDeviceFuncCount; ++slot) {
            const std::uint64_t host = header.countedHostCalls[slot];
            const std::uint64_t library = header.countedLibraryCalls[slot];
            if (host != 0) counted.push_back(fmt::format("{} {}", DeviceFuncName(slot), host));
            if (library != 0) counted.push_back(fmt::format("{} {} (taken over)", DeviceFuncName(slot), library));
        }
        if (!counted.empty()) comment("counted, not recorded: " + fmt::format("{}", fmt::join(counted, ", ")));
        if (header.droppedRecords != 0)
            comment(fmt::format("{} records did not fit in the file", header.droppedRecords));
    }

    const trace::Recording& recording_;
    fs::path folder_;
    std::string shaderFolder_;
    RecordingScript& script_;
    RecordTimeline timeline_;
    std::set<std::uint32_t> threads_;
    std::size_t line_ = 0;
    std::map<std::uint64_t, std::string> adapters_;
    std::set<std::uint64_t> closedAdapters_;
    std::map<std::uint64_t, std::string> devices_;
    std::map<std::uint64_t, std::string> deviceAdapters_;
    std::map<std::uint64_t, const void*> hostShim_;
    std::map<std::uint64_t, std::set<std::size_t>> nullEntries_;
    std::map<std::uint64_t, std::string> handles_;
    std::map<std::string, std::size_t> objectCounts_;
    std::pair<std::string, std::uint64_t> pendingName_;
    HandleNames names_;
    std::string currentAdapter_;
    std::string currentDevice_;
    std::size_t adapterCount_ = 0;
    std::size_t deviceCount_ = 0;
    std::size_t handleCount_ = 0;
    std::size_t libraryObjects_ = 0;
};

}  // namespace

std::string RecordingFolder(const std::string& path) {
    std::error_code failure;
    fs::path folder = fs::is_directory(path, failure) ? fs::path(path) : fs::path(path).parent_path();
    folder = folder.lexically_normal();
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
        folder = folder.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

bool IsRecording(const std::string& path) {
    std::error_code failure;
    const fs::path file = fs::is_directory(path, failure) ? fs::path(path) / trace::kRecordsFileName : fs::path(path);
    if (!fs::is_regular_file(file, failure)) return false;
    FILE* stream = std::fopen(file.string().c_str(), "rb");
    if (stream == nullptr) return false;
    std::uint64_t magic = 0;
    const bool read = std::fread(&magic, sizeof magic, 1, stream) == 1;
    std::fclose(stream);
    return read && magic == trace::kFileMagic;
}

bool ConvertRecording(const std::string& path, const std::string& shaderFolder, RecordingScript& script,
                      std::string& error, std::string& warning) {
    trace::Recording recording;
    const trace::ReadResult read = trace::ReadRecording(path, recording);
    if (read.status == trace::ReadStatus::Unreadable) {
        error = read.error;
        return false;
    }
    if (read.status == trace::ReadStatus::Damaged) warning = read.error;
    Converter(recording, RecordingFolder(path), shaderFolder, script).convert();
    return true;
}

}  // namespace zeb9::sim
