/*
 * Plays the parsed commands of a script against the library on a simulated host and prints what
 * each one caused. PlaySession loads the library and hands the commands in order to one Session,
 * which keeps the adapter, the device and the script's handles between them. For a command, play()
 * notes how many host calls exist and copies the device record, lets run() make the matching
 * runtime call, then prints the new host calls, the notes, the record's changes and the result.
 * The helpers ignore parse failures and look names up without a check, so the commands must have
 * passed ParseSessionScript.
 */
#include "cli/session_player.hpp"

#include <fmt/format.h>

#include <memory>

#include "cli/call_text.hpp"
#include "cli/describe.hpp"
#include "entry/app_table.hpp"
#include "entry/process_name.hpp"

namespace zeb9::sim {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

// A word that does not parse gives 0, since ParseInteger leaves its output alone on failure; the
// script parser has already refused such words.
std::int64_t Integer(const ScriptWord& word) {
    std::int64_t value = 0;
    ParseInteger(word.text, value);
    return value;
}
// Goes through 64 unsigned bits so that a negative word wraps: -1 becomes 0xFFFFFFFF, the same as
// writing 0xFFFFFFFF in the script.
UINT Unsigned(const ScriptWord& word) { return static_cast<UINT>(static_cast<std::uint64_t>(Integer(word))); }

// Reads the first value of the option, so it must not be asked for a bare option such as "always",
// whose value list is empty.
UINT OptionOr(const ScriptCommand& command, const std::string& key, UINT fallback) {
    return command.has(key) ? Unsigned(command.options.at(key)[0]) : fallback;
}

// The four values follow RECT's own order: left, top, right, bottom. The parser has made sure that
// a given option carries all four.
RECT RectOption(const ScriptCommand& command, const std::string& key, const RECT& fallback) {
    if (!command.has(key)) return fallback;
    const std::vector<ScriptWord>& v = command.options.at(key);
    return {static_cast<LONG>(Integer(v[0])), static_cast<LONG>(Integer(v[1])), static_cast<LONG>(Integer(v[2])),
            static_cast<LONG>(Integer(v[3]))};
}

// Holds one adapter at a time. The state outlives a command because later commands refer to
// earlier ones by name, and host-fails or host-leaves-null prepare what a later call meets.
class Session {
public:
    explicit Session(const Zeb9Library& library) : library_(library) {}

    void play(const ScriptCommand& command) {
        // Handled before the rest because it replaces the adapter that the bookkeeping below
        // reads; run() has no branch for it. An option left out falls back to its default here,
        // not to the value of an earlier adapter command.
        if (command.verb == "adapter") {
            fmt::print("line {}: {}\n", command.line, command.text);
            codes_.groupCode = static_cast<std::int32_t>(OptionOr(command, "group", 0));
            codes_.modelCode = static_cast<std::int32_t>(OptionOr(command, "model", 0));
            codes_.capsFilterLevel = OptionOr(command, "caps-level", 9);
            // The old adapter is dropped here. The parser refuses this command after
            // create-device, so device_ is still null and cannot be left pointing into it.
            openAdapter();
            return;
        }
        // A script may start without an adapter command. Even host-fails needs an adapter, as the
        // planned results are kept there until a device exists.
        if (adapter_ == nullptr) {
            fmt::print("(default adapter)\n");
            openAdapter();
        }
        fmt::print("line {}: {}\n", command.line, command.text);
        // Calls from this index on belong to this command. It is taken after a default adapter has
        // opened, so the host calls of the opening are not listed under the command.
        const std::size_t seen = adapter_->calls().size();
        // A copy, since the command may change the record in place. The blank header used without
        // a live device is never compared: only create-device can follow it with a live device,
        // and that verb is left out below.
        const host::DeviceShimHeader before =
            device_ != nullptr && !device_->destroyed() ? device_->header() : host::DeviceShimHeader{};
        const HRESULT result = run(command);
        bool any = false;
        // Runs after the command has finished, so a shader or resource the script created already
        // has its script name; a created handle still without one gets a number, zeb9#1 first. It
        // is named before its call is printed, so that line shows the name too.
        for (std::size_t i = seen; i < adapter_->calls().size(); ++i) {
            const HostCall& call = adapter_->calls()[i];
            // What the host created for the library rather than for the script.
            if (call.createdHandle != nullptr && !names_.named(call.createdHandle)) {
                names_.name(call.createdHandle, fmt::format("zeb9#{}", ++libraryObjects_));
            }
            fmt::print("  host    {} -> {}\n", HostCallText(call, names_), ResultText(call.result));
            any = true;
        }
        if (!any && !isSetup(command)) fmt::print("  host    nothing\n");
        for (const std::string& note : notes_) fmt::print("  {}\n", note);
        notes_.clear();
        // create-device is left out because its note already gives the whole record, and a
        // destroyed device because its record has been released.
        if (device_ != nullptr && !device_->destroyed() && command.verb != "create-device") printRecordChanges(before);
        // The S_OK that call() returned in this case stands for no real result, so it must not be
        // printed.
        if (notCalled_) {
            fmt::print("  result  not called: the entry is null in the runtime's table\n");
        } else if (!isSetup(command)) {
            fmt::print("  result  {}\n", ResultText(result));
        }
        notCalled_ = false;
    }

private:
    // The runtime never calls an entry that its table holds as null.
    template <auto Member, typename... Args>
    HRESULT call(Args... args) {
        // Looks the entry up at the time of the call, in the table as the runtime now holds it. A
        // null entry is reported through notCalled_, and the S_OK lets callers such as
        // createShader carry on with their untouched record.
        if ((device_->runtimeFuncs().*Member) == nullptr) {
            notCalled_ = true;
            return S_OK;
        }
        return device_->call<Member>(args...);
    }

    // These verbs only prepare the host and call nothing, so play() prints neither "nothing" nor a
    // result for them.
    static bool isSetup(const ScriptCommand& command) {
        return command.verb == "host-fails" || command.verb == "host-leaves-null";
    }

    static std::string NoApplicationText(const std::string& processName) {
        const std::string nearest = NearestApplication(processName);
        return nearest.empty() ? std::string("no application")
                               : fmt::format("no application, did you mean \"{}\"?", nearest);
    }

    void openAdapter() {
        adapter_ = std::make_unique<SimulatedAdapter>(codes_);
        // The library must have been opened before the hook slot is read below: an empty slot
        // means no application is reported, whatever the process is called.
        const std::int32_t opened = adapter_->open(library_);
        char processName[kPathBufferSize] = {};
        ReadProcessBaseName(processName);
        // Hooked, as the host's record shows: the row naming the process says how.
        const AppId appId = adapter_->adapterHookSlot() == nullptr ? 0 : MatchApp(processName);
        fmt::print("  adapter group 0x{:X} model 0x{:X} caps level {}; OpenZEB9 returned {}; process \"{}\": {}\n",
                   static_cast<std::uint32_t>(codes_.groupCode), static_cast<std::uint32_t>(codes_.modelCode),
                   codes_.capsFilterLevel, opened, processName,
                   appId != 0 ? fmt::format("application {} \"{}\"", appId, AppRowOf(appId).key)
                              : NoApplicationText(processName));
    }

    // Prints a line per field that differs and nothing when the command left these fields alone. A
    // field added to the header shows up here only once it is compared too.
    void printRecordChanges(const host::DeviceShimHeader& before) {
        const host::DeviceShimHeader& after = device_->header();
        for (std::size_t k = 0; k < host::kWorkaroundCount; ++k) {
            if (before.workaround[k] != after.workaround[k]) {
                fmt::print("  record  workaround[{}] {} -> {}\n", k, before.workaround[k], after.workaround[k]);
            }
        }
        if (before.modeWord != after.modeWord) {
            fmt::print("  record  modeWord 0x{:08X} -> 0x{:08X}\n", before.modeWord, after.modeWord);
        }
        if (before.shaderMark != after.shaderMark) {
            fmt::print("  record  shaderMark 0x{:02X} -> 0x{:02X}\n", before.shaderMark, after.shaderMark);
        }
    }

    // Queues its lines in notes_ instead of printing them, so that play() can put them after the
    // host calls made while the device was created.
    void noteDevice() {
        const host::DeviceShimHeader& header = device_->header();
        notes_.push_back(
            fmt::format("record  workaround {:02X} modeWord 0x{:08X} shaderMark 0x{:02X} deviceModelCode 0x{:08X} {}",
                        fmt::join(header.workaround, " "), header.modeWord, header.shaderMark, header.deviceModelCode,
                        header.shim == HostShimFieldValue() ? "no shim" : "with a shim"));
        // An entry the library changed is either null now, printed as "removed", or points
        // elsewhere, printed as "hooked".
        for (const std::size_t index : device_->entriesChangedByLibrary()) {
            notes_.push_back(fmt::format("table   {} {}", DeviceFuncName(index),
                                         device_->runtimeEntryIsNull(index) ? "removed" : "hooked"));
        }
    }

    // Picks whose results to script: the adapter's for an adapter function, otherwise the current
    // device's, or those kept for the next device when none exists yet. With "always" the result
    // is set as a standing one, without it the result is queued.
    HRESULT hostFails(const ScriptCommand& command) {
        bool adapterFunction = false;
        std::size_t index = 0;
        ParseEntryName(command.positional[0].text, adapterFunction, index);
        std::int32_t result = 0;
        ParseResult(command.positional[1].text, result);
        const bool always = command.has("always");
        if (adapterFunction) {
            always ? adapter_->results().always(index, result) : adapter_->results().queue(index, result);
        } else if (device_ != nullptr) {
            always ? device_->results().always(index, result) : device_->results().queue(index, result);
        } else {
            // Reached only before create-device, as device_ is never reset to null afterwards.
            ResultScript<kDeviceFuncCount>& next = adapter_->nextDeviceResults();
            always ? next.always(index, result) : next.queue(index, result);
        }
        return S_OK;
    }

    // The adapter hands out a reference, so device_ borrows the device and must not delete it.
    // Entries named by host-leaves-null take effect here, which is why the parser wants them
    // earlier.
    HRESULT createDevice(const ScriptCommand& command) {
        device_ = &adapter_->createDevice(OptionOr(command, "flags", 0x3), nullEntries_);
        // Compares with S_OK exactly; any other code, even a success code, is returned without a
        // description of the record.
        if (device_->createResult() == S_OK) noteDevice();
        return device_->createResult();
    }

    // Serves both shader kinds. The two records name their size field differently, so the branch
    // is chosen at compile time by asking whether CodeSize exists; the other branch is never
    // instantiated.
    template <auto Member, typename Record>
    HRESULT createShader(const ScriptCommand& command) {
        Record record{};
        // The "size" option announces fewer bytes than the file holds; the parser refuses more
        // than its tokens fill.
        const UINT size = OptionOr(command, "size", command.codeSize);
        if constexpr (requires { record.CodeSize; }) {
            record.CodeSize = size;
        } else {
            record.Size = size;
        }
        const HRESULT result = call<Member>(&record, command.tokens.data());
        if (result >= 0) names_.name(record.ShaderHandle, command.positional[0].text);
        // Stored even when the call failed, because the parser defines the name regardless of the
        // result, and a later handles_.at() would throw without an entry. A failed call that left
        // the record alone stores null.
        handles_[command.positional[0].text] = record.ShaderHandle;
        return result;
    }

    // "none" passes a null handle, which unbinds the shader. Deleting does not remove the name
    // from handles_, so a script can still pass a deleted handle afterwards.
    template <auto Member>
    HRESULT withHandle(const ScriptCommand& command) {
        const std::string& name = command.positional[0].text;
        return call<Member>(name == "none" ? nullptr : handles_.at(name));
    }

    // The first word is the start register, the rest are values. A last register that is not full
    // is padded with zeros: five floats at four per register become eight values and a count of 2.
    // With one value per register nothing is ever padded.
    template <auto Member, typename Record, typename Value>
    HRESULT setConstants(const ScriptCommand& command, std::size_t valuesPerRegister) {
        std::vector<Value> values;
        for (std::size_t i = 1; i < command.positional.size(); ++i) {
            if constexpr (std::is_same_v<Value, float>) {
                float v = 0;
                ParseFloat(command.positional[i].text, v);
                values.push_back(v);
            } else {
                values.push_back(static_cast<Value>(Integer(command.positional[i])));
            }
        }
        while (values.size() % valuesPerRegister != 0) values.push_back(Value{});
        const Record record{Unsigned(command.positional[0]), static_cast<UINT>(values.size() / valuesPerRegister)};
        return call<Member>(&record, static_cast<const Value*>(values.data()));
    }

    // The words are name, format, flags, then one WIDTHxHEIGHT per surface from index 3 on. The
    // surfaces are taken as one mip chain, so "64x64 32x32" gives two surfaces and two mip levels.
    template <auto Member, typename Record>
    HRESULT createResource(const ScriptCommand& command) {
        std::vector<D3DDDI_SURFACEINFO> surfaces;
        for (std::size_t i = 3; i < command.positional.size(); ++i) {
            const std::string& text = command.positional[i].text;
            const std::size_t x = text.find('x');
            std::int64_t width = 0;
            std::int64_t height = 0;
            ParseInteger(text.substr(0, x), width);
            ParseInteger(text.substr(x + 1), height);
            // Depth 1 and no initial data.
            surfaces.push_back({static_cast<UINT>(width), static_cast<UINT>(height), 1, nullptr, 0, 0});
        }
        Record record{};
        std::uint32_t format = 0;
        ParseFormat(command.positional[1].text, format);
        record.Format = static_cast<D3DDDIFORMAT>(format);
        record.Pool = D3DDDIPOOL_VIDEOMEMORY;
        // Points into the local vector, so the list must be complete by now and is valid only
        // until this method returns.
        record.pSurfList = surfaces.data();
        record.SurfCount = static_cast<UINT>(surfaces.size());
        record.MipLevels = record.SurfCount;
        record.Flags.Value = Unsigned(command.positional[2]);
        const HRESULT result = call<Member>(&record);
        if (result >= 0) names_.name(record.hResource, command.positional[0].text);
        // Kept on failure too, for the same reason as in createShader.
        handles_[command.positional[0].text] = record.hResource;
        return result;
    }

    HRESULT blit(const ScriptCommand& command) {
        D3DDDIARG_BLT blt{};
        blt.hSrcResource = handles_.at(command.positional[0].text);
        blt.hDstResource = handles_.at(command.positional[1].text);
        blt.SrcRect = RectOption(command, "src-rect", {0, 0, 64, 64});
        // Falls back to the source rectangle, not to 64x64, so a blit given only "src-rect 0 0 32
        // 32" is not stretched.
        blt.DstRect = RectOption(command, "dst-rect", blt.SrcRect);
        blt.Flags = OptionOr(command, "flags", 0);
        blt.ColorKey = OptionOr(command, "color-key", 0);
        return call<&D::pfnBlt>(&blt);
    }

    // Maps a verb to its call. A verb added to the parser's table needs a branch here as well, or
    // it ends in the E_INVALIDARG at the bottom.
    HRESULT run(const ScriptCommand& command) {
        const std::string& verb = command.verb;
        if (verb == "host-fails") return hostFails(command);
        if (verb == "host-leaves-null") {
            bool adapterFunction = false;
            std::size_t index = 0;
            ParseEntryName(command.positional[0].text, adapterFunction, index);
            // Only collected here; createDevice() passes the set on.
            if (!adapterFunction) nullEntries_.set(index);
            return S_OK;
        }
        if (verb == "create-device") return createDevice(command);
        if (verb == "create-pixel-shader")
            return createShader<&D::pfnCreatePixelShader, D3DDDIARG_CREATEPIXELSHADER>(command);
        if (verb == "create-vertex-shader") {
            return createShader<&D::pfnCreateVertexShaderFunc, D3DDDIARG_CREATEVERTEXSHADERFUNC>(command);
        }
        if (verb == "delete-pixel-shader") return withHandle<&D::pfnDeletePixelShader>(command);
        if (verb == "delete-vertex-shader") return withHandle<&D::pfnDeleteVertexShaderFunc>(command);
        if (verb == "set-pixel-shader") return withHandle<&D::pfnSetPixelShader>(command);
        if (verb == "set-vertex-shader") return withHandle<&D::pfnSetVertexShaderFunc>(command);
        if (verb == "set-pixel-constants")
            return setConstants<&D::pfnSetPixelShaderConst, D3DDDIARG_SETPIXELSHADERCONST, FLOAT>(command, 4);
        if (verb == "set-vertex-constants")
            return setConstants<&D::pfnSetVertexShaderConst, D3DDDIARG_SETVERTEXSHADERCONST, FLOAT>(command, 4);
        if (verb == "set-pixel-constants-i")
            return setConstants<&D::pfnSetPixelShaderConstI, D3DDDIARG_SETPIXELSHADERCONSTI, INT>(command, 4);
        if (verb == "set-vertex-constants-i")
            return setConstants<&D::pfnSetVertexShaderConstI, D3DDDIARG_SETVERTEXSHADERCONSTI, INT>(command, 4);
        if (verb == "set-pixel-constants-b")
            return setConstants<&D::pfnSetPixelShaderConstB, D3DDDIARG_SETPIXELSHADERCONSTB, BOOL>(command, 1);
        if (verb == "set-vertex-constants-b")
            return setConstants<&D::pfnSetVertexShaderConstB, D3DDDIARG_SETVERTEXSHADERCONSTB, BOOL>(command, 1);
        const UINT count = OptionOr(command, "count", 1);
        if (verb == "draw") {
            const D3DDDIARG_DRAWPRIMITIVE draw{D3DPT_TRIANGLELIST, 0, count};
            // call() deduces its argument types, so the cast gives the null its pointer type
            // instead of nullptr_t. The other null arguments below are cast for the same reason.
            return call<&D::pfnDrawPrimitive>(&draw, static_cast<const UINT*>(nullptr));
        }
        if (verb == "draw-indexed") {
            // A triangle list shares no vertices here, so the vertex range is three per primitive:
            // a count of 2 covers 6 vertices.
            const D3DDDIARG_DRAWINDEXEDPRIMITIVE draw{D3DPT_TRIANGLELIST, 0, 0, 3 * count, 0, count};
            return call<&D::pfnDrawIndexedPrimitive>(&draw);
        }
        if (verb == "draw-primitive2") {
            const D3DDDIARG_DRAWPRIMITIVE2 draw{D3DPT_TRIANGLELIST, 0, count};
            return call<&D::pfnDrawPrimitive2>(&draw);
        }
        if (verb == "draw-indexed2") {
            const D3DDDIARG_DRAWINDEXEDPRIMITIVE2 draw{D3DPT_TRIANGLELIST, 0, 0, 3 * count, 0, count};
            static const UINT indices[3] = {0, 1, 2};
            return call<&D::pfnDrawIndexedPrimitive2>(&draw, UINT{sizeof indices}, static_cast<const void*>(indices),
                                                      static_cast<const UINT*>(nullptr));
        }
        if (verb == "draw-rect-patch") {
            const D3DDDIARG_DRAWRECTPATCH patch{OptionOr(command, "handle", 1)};
            return call<&D::pfnDrawRectPatch>(&patch, static_cast<const D3DDDIRECTPATCH_INFO*>(nullptr),
                                              static_cast<const FLOAT*>(nullptr));
        }
        if (verb == "draw-tri-patch") {
            const D3DDDIARG_DRAWTRIPATCH patch{OptionOr(command, "handle", 1)};
            return call<&D::pfnDrawTriPatch>(&patch, static_cast<const D3DDDITRIPATCH_INFO*>(nullptr),
                                             static_cast<const FLOAT*>(nullptr));
        }
        if (verb == "blit") return blit(command);
        if (verb == "clear") {
            D3DDDIARG_CLEAR clear{};
            clear.Flags = OptionOr(command, "flags", 1);
            clear.FillColor = OptionOr(command, "color", 0);
            return call<&D::pfnClear>(&clear, UINT{0}, static_cast<const RECT*>(nullptr));
        }
        if (verb == "color-fill") {
            D3DDDIARG_COLORFILL fill{};
            fill.hResource = handles_.at(command.positional[0].text);
            fill.SubResourceIndex = OptionOr(command, "subresource", 0);
            fill.DstRect = RectOption(command, "rect", {0, 0, 64, 64});
            fill.Color = OptionOr(command, "color", 0);
            return call<&D::pfnColorFill>(&fill);
        }
        if (verb == "present") {
            D3DDDIARG_PRESENT present{};
            return call<&D::pfnPresent>(static_cast<const D3DDDIARG_PRESENT*>(&present));
        }
        if (verb == "present1") {
            D3DDDIARG_PRESENT1 present{};
            return call<&D::pfnPresent1>(&present);
        }
        if (verb == "create-resource") return createResource<&D::pfnCreateResource, D3DDDIARG_CREATERESOURCE>(command);
        if (verb == "create-resource2")
            return createResource<&D::pfnCreateResource2, D3DDDIARG_CREATERESOURCE2>(command);
        if (verb == "destroy-device") {
            const HRESULT result = device_->destroy();
            // Asked after destroy(), as it tells what became of the record once released. device_
            // stays set because play() still asks it whether it is destroyed.
            notes_.push_back(device_->recordReleasedUntouched() ? "record  released untouched"
                                                                : "record  not released, or written after release");
            return result;
        }
        if (verb == "close-adapter") {
            // The adapter object is kept after closing, since play() still reads the calls that
            // closing made.
            const HRESULT result = adapter_->close();
            notes_.push_back(adapter_->recordReleasedUntouched() ? "adapter released untouched"
                                                                 : "adapter written after release");
            return result;
        }
        return E_INVALIDARG;
    }

    const Zeb9Library& library_;
    // The codes a default adapter opens with; an adapter command overwrites all three.
    AdapterCodes codes_{0, 0, 9};
    std::unique_ptr<SimulatedAdapter> adapter_;
    // Owned by adapter_, null until create-device, and still set after destroy-device.
    SimulatedDevice* device_ = nullptr;
    std::bitset<kDeviceFuncCount> nullEntries_;
    // Script name to handle, for arguments; names_ goes the other way, from handle to printed
    // name.
    std::map<std::string, HANDLE> handles_;
    HandleNames names_;
    // What to say of the command after the host calls it caused.
    std::vector<std::string> notes_;
    bool notCalled_ = false;
    // Not reset with a new adapter, so a zeb9# number is not used twice in a session.
    std::size_t libraryObjects_ = 0;
};

}  // namespace

// Returns 1 only when the library does not load. A call that fails inside the session is printed
// as its result and still leaves the exit code at 0.
int PlaySession(const SessionScript& script, const std::string& libraryPath) {
    const Zeb9Library library(libraryPath);
    if (!library.loaded()) {
        fmt::print(stderr, "zeb9-sim: cannot load the library: {}\n", library.error());
        return 1;
    }
    // Declared after the library it refers to, so it and its adapter are destroyed before the
    // library is.
    Session session(library);
    for (const ScriptCommand& command : script.commands) session.play(command);
    return 0;
}

}  // namespace zeb9::sim
