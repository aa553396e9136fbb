#include "cli/session_verbs.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "cli/session_player.hpp"
#include "cli/session_script.hpp"

namespace zeb9::sim {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

std::int64_t IntegerOf(const ScriptWord& word) {
    std::int64_t value = 0;
    ParseInteger(word.text, value);
    return value;
}
UINT UnsignedOf(const ScriptWord& word) { return static_cast<UINT>(static_cast<std::uint64_t>(IntegerOf(word))); }

UINT OptionOr(const ScriptCommand& command, const std::string& key, UINT fallback) {
    return command.has(key) ? UnsignedOf(command.options.at(key)[0]) : fallback;
}

RECT RectOption(const ScriptCommand& command, const std::string& key, const RECT& fallback) {
    if (!command.has(key)) return fallback;
    const std::vector<ScriptWord>& v = command.options.at(key);
    return {static_cast<LONG>(IntegerOf(v[0])), static_cast<LONG>(IntegerOf(v[1])), static_cast<LONG>(IntegerOf(v[2])),
            static_cast<LONG>(IntegerOf(v[3]))};
}

HRESULT Adapter(Session& session, const ScriptCommand& command) {
    session.codes.groupCode = static_cast<std::int32_t>(OptionOr(command, "group", 0));
    session.codes.modelCode = static_cast<std::int32_t>(OptionOr(command, "model", 0));
    session.codes.capsFilterLevel = OptionOr(command, "caps-level", 9);
    session.openAdapter();
    return S_OK;
}

HRESULT HostFails(Session& session, const ScriptCommand& command) {
    bool adapterFunction = false;
    std::size_t index = 0;
    ParseEntryName(command.positional[0].text, adapterFunction, index);
    std::int32_t result = 0;
    ParseResult(command.positional[1].text, result);
    const bool always = command.has("always");
    if (adapterFunction) {
        always ? session.adapter->results().always(index, result) : session.adapter->results().queue(index, result);
    } else if (session.device != nullptr) {
        always ? session.device->results().always(index, result) : session.device->results().queue(index, result);
    } else {
        ResultScript<kDeviceFuncCount>& next = session.adapter->nextDeviceResults();
        always ? next.always(index, result) : next.queue(index, result);
    }
    return S_OK;
}

HRESULT HostLeavesNull(Session& session, const ScriptCommand& command) {
    bool adapterFunction = false;
    std::size_t index = 0;
    ParseEntryName(command.positional[0].text, adapterFunction, index);
    if (!adapterFunction) session.nullEntries.set(index);
    return S_OK;
}

HRESULT HostRecyclesHandles(Session& session, const ScriptCommand&) {
    session.adapter->recycleHandles();
    return S_OK;
}

void NoteDevice(Session& session) {
    const host::DeviceShimHeader& header = session.device->header();
    session.notes.push_back(
        fmt::format("record  workaround {:02X} modeWord 0x{:08X} shaderMark 0x{:02X} deviceModelCode 0x{:08X} {}",
                    fmt::join(header.workaround, " "), header.modeWord, header.shaderMark, header.deviceModelCode,
                    header.shim == HostShimFieldValue() ? "no shim" : "with a shim"));
    for (const std::size_t index : session.device->entriesChangedByLibrary()) {
        session.notes.push_back(fmt::format("table   {} {}", DeviceFuncName(index),
                                            session.device->runtimeEntryIsNull(index) ? "removed" : "hooked"));
    }
}

HRESULT CreateDevice(Session& session, const ScriptCommand& command) {
    session.device = &session.adapter->createDevice(OptionOr(command, "flags", 0x3), session.nullEntries);
    if (session.device->createResult() == S_OK) NoteDevice(session);
    return session.device->createResult();
}

HRESULT DestroyDevice(Session& session, const ScriptCommand&) {
    const HRESULT result = session.device->destroy();
    session.notes.push_back(session.device->recordReleasedUntouched()
                                ? "record  released untouched"
                                : "record  not released, or written after release");
    return result;
}

HRESULT CloseAdapter(Session& session, const ScriptCommand&) {
    const HRESULT result = session.adapter->close();
    session.notes.push_back(session.adapter->recordReleasedUntouched() ? "adapter released untouched"
                                                                       : "adapter written after release");
    return result;
}

template <auto Member, typename Record>
HRESULT CreateShader(Session& session, const ScriptCommand& command) {
    Record record{};
    const UINT size = OptionOr(command, "size", command.shader.codeSize);
    if constexpr (requires { record.CodeSize; }) {
        record.CodeSize = size;
    } else {
        record.Size = size;
    }
    const HRESULT result = session.call<Member>(&record, command.shader.tokens.data());
    if (result >= 0) session.names.name(record.ShaderHandle, command.positional[0].text);
    session.handles[command.positional[0].text] = record.ShaderHandle;
    return result;
}

template <auto Member>
HRESULT WithHandle(Session& session, const ScriptCommand& command) {
    const std::string& name = command.positional[0].text;
    return session.call<Member>(name == "none" ? nullptr : session.handles.at(name));
}

template <auto Member, typename Record, typename Value, std::size_t valuesPerRegister>
HRESULT SetConstants(Session& session, const ScriptCommand& command) {
    std::vector<Value> values;
    for (std::size_t i = 1; i < command.positional.size(); ++i) {
        if constexpr (std::is_same_v<Value, float>) {
            float v = 0;
            ParseFloat(command.positional[i].text, v);
            values.push_back(v);
        } else {
            values.push_back(static_cast<Value>(IntegerOf(command.positional[i])));
        }
    }
    while (values.size() % valuesPerRegister != 0) values.push_back(Value{});
    const Record record{UnsignedOf(command.positional[0]), static_cast<UINT>(values.size() / valuesPerRegister)};
    return session.call<Member>(&record, static_cast<const Value*>(values.data()));
}

HRESULT Draw(Session& session, const ScriptCommand& command) {
    const D3DDDIARG_DRAWPRIMITIVE draw{D3DPT_TRIANGLELIST, 0, OptionOr(command, "count", 1)};
    return session.call<&D::pfnDrawPrimitive>(&draw, static_cast<const UINT*>(nullptr));
}

HRESULT DrawIndexed(Session& session, const ScriptCommand& command) {
    const UINT count = OptionOr(command, "count", 1);
    const D3DDDIARG_DRAWINDEXEDPRIMITIVE draw{D3DPT_TRIANGLELIST, 0, 0, 3 * count, 0, count};
    return session.call<&D::pfnDrawIndexedPrimitive>(&draw);
}

HRESULT DrawPrimitive2(Session& session, const ScriptCommand& command) {
    const D3DDDIARG_DRAWPRIMITIVE2 draw{D3DPT_TRIANGLELIST, 0, OptionOr(command, "count", 1)};
    return session.call<&D::pfnDrawPrimitive2>(&draw);
}

HRESULT DrawIndexed2(Session& session, const ScriptCommand& command) {
    const UINT count = OptionOr(command, "count", 1);
    const D3DDDIARG_DRAWINDEXEDPRIMITIVE2 draw{D3DPT_TRIANGLELIST, 0, 0, 3 * count, 0, count};
    static const UINT indices[3] = {0, 1, 2};
    return session.call<&D::pfnDrawIndexedPrimitive2>(&draw, UINT{sizeof indices}, static_cast<const void*>(indices),
                                                      static_cast<const UINT*>(nullptr));
}

HRESULT DrawRectPatch(Session& session, const ScriptCommand& command) {
    const D3DDDIARG_DRAWRECTPATCH patch{OptionOr(command, "handle", 1)};
    return session.call<&D::pfnDrawRectPatch>(&patch, static_cast<const D3DDDIRECTPATCH_INFO*>(nullptr),
                                              static_cast<const FLOAT*>(nullptr));
}

HRESULT DrawTriPatch(Session& session, const ScriptCommand& command) {
    const D3DDDIARG_DRAWTRIPATCH patch{OptionOr(command, "handle", 1)};
    return session.call<&D::pfnDrawTriPatch>(&patch, static_cast<const D3DDDITRIPATCH_INFO*>(nullptr),
                                             static_cast<const FLOAT*>(nullptr));
}

HRESULT Blit(Session& session, const ScriptCommand& command) {
    D3DDDIARG_BLT blt{};
    blt.hSrcResource = session.handles.at(command.positional[0].text);
    blt.hDstResource = session.handles.at(command.positional[1].text);
    blt.SrcRect = RectOption(command, "src-rect", {0, 0, 64, 64});
    blt.DstRect = RectOption(command, "dst-rect", blt.SrcRect);
    blt.Flags = OptionOr(command, "flags", 0);
    blt.ColorKey = OptionOr(command, "color-key", 0);
    return session.call<&D::pfnBlt>(&blt);
}

HRESULT Clear(Session& session, const ScriptCommand& command) {
    D3DDDIARG_CLEAR clear{};
    clear.Flags = OptionOr(command, "flags", 1);
    clear.FillColor = OptionOr(command, "color", 0);
    return session.call<&D::pfnClear>(&clear, UINT{0}, static_cast<const RECT*>(nullptr));
}

HRESULT ColorFill(Session& session, const ScriptCommand& command) {
    D3DDDIARG_COLORFILL fill{};
    fill.hResource = session.handles.at(command.positional[0].text);
    fill.SubResourceIndex = OptionOr(command, "subresource", 0);
    fill.DstRect = RectOption(command, "rect", {0, 0, 64, 64});
    fill.Color = OptionOr(command, "color", 0);
    return session.call<&D::pfnColorFill>(&fill);
}

HRESULT Present(Session& session, const ScriptCommand&) {
    D3DDDIARG_PRESENT present{};
    return session.call<&D::pfnPresent>(static_cast<const D3DDDIARG_PRESENT*>(&present));
}

HRESULT Present1(Session& session, const ScriptCommand&) {
    D3DDDIARG_PRESENT1 present{};
    return session.call<&D::pfnPresent1>(&present);
}

template <auto Member, typename Record>
HRESULT CreateResource(Session& session, const ScriptCommand& command) {
    std::vector<D3DDDI_SURFACEINFO> surfaces;
    for (std::size_t i = 3; i < command.positional.size(); ++i) {
        const std::string& text = command.positional[i].text;
        const std::size_t x = text.find('x');
        std::int64_t width = 0;
        std::int64_t height = 0;
        ParseInteger(text.substr(0, x), width);
        ParseInteger(text.substr(x + 1), height);
        surfaces.push_back({static_cast<UINT>(width), static_cast<UINT>(height), 1, nullptr, 0, 0});
    }
    Record record{};
    std::uint32_t format = 0;
    ParseFormat(command.positional[1].text, format);
    record.Format = static_cast<D3DDDIFORMAT>(format);
    record.Pool = D3DDDIPOOL_VIDEOMEMORY;
    record.pSurfList = surfaces.data();
    record.SurfCount = static_cast<UINT>(surfaces.size());
    record.MipLevels = record.SurfCount;
    record.Flags.Value = UnsignedOf(command.positional[2]);
    const HRESULT result = session.call<Member>(&record);
    if (result >= 0) session.names.name(record.hResource, command.positional[0].text);
    session.handles[command.positional[0].text] = record.hResource;
    return result;
}

const std::vector<SessionVerb>& SessionVerbs() {
    using enum WordKind;
    const std::vector<WordKind> rect = {Integer, Integer, Integer, Integer};
    const std::vector<WordKind> resource = {NewName, Format, Integer, Surface};
    static const std::vector<SessionVerb> verbs = {
        {.name = "adapter",
         .options = {{"group", {Integer}}, {"model", {Integer}}, {"caps-level", {Integer}}},
         .stage = Stage::BeforeDevice,
         .report = Report::Adapter,
         .play = Adapter},
        {.name = "host-fails",
         .positional = {Entry, Result},
         .options = {{"always", {}}},
         .stage = Stage::Anywhere,
         .report = Report::Setup,
         .play = HostFails},
        {.name = "host-leaves-null",
         .positional = {Entry},
         .stage = Stage::BeforeDevice,
         .report = Report::Setup,
         .play = HostLeavesNull},
        {.name = "host-recycles-handles",
         .stage = Stage::Anywhere,
         .report = Report::Setup,
         .play = HostRecyclesHandles},
        {.name = "create-device",
         .options = {{"flags", {Integer}}},
         .stage = Stage::BeforeDevice,
         .lifecycle = Lifecycle::CreatesDevice,
         .play = CreateDevice},
        {.name = "create-pixel-shader",
         .positional = {NewName, File},
         .options = {{"size", {Integer}}},
         .play = CreateShader<&D::pfnCreatePixelShader, D3DDDIARG_CREATEPIXELSHADER>},
        {.name = "create-vertex-shader",
         .positional = {NewName, File},
         .options = {{"size", {Integer}}},
         .play = CreateShader<&D::pfnCreateVertexShaderFunc, D3DDDIARG_CREATEVERTEXSHADERFUNC>},
        {.name = "delete-pixel-shader", .positional = {Name}, .play = WithHandle<&D::pfnDeletePixelShader>},
        {.name = "delete-vertex-shader", .positional = {Name}, .play = WithHandle<&D::pfnDeleteVertexShaderFunc>},
        {.name = "set-pixel-shader", .positional = {ShaderName}, .play = WithHandle<&D::pfnSetPixelShader>},
        {.name = "set-vertex-shader", .positional = {ShaderName}, .play = WithHandle<&D::pfnSetVertexShaderFunc>},
        {.name = "set-pixel-constants",
         .positional = {Integer, Float},
         .lastRepeats = true,
         .minimumRepeats = 3,
         .play = SetConstants<&D::pfnSetPixelShaderConst, D3DDDIARG_SETPIXELSHADERCONST, FLOAT, 4>},
        {.name = "set-vertex-constants",
         .positional = {Integer, Float},
         .lastRepeats = true,
         .minimumRepeats = 3,
         .play = SetConstants<&D::pfnSetVertexShaderConst, D3DDDIARG_SETVERTEXSHADERCONST, FLOAT, 4>},
        {.name = "set-pixel-constants-i",
         .positional = {Integer, Integer},
         .lastRepeats = true,
         .minimumRepeats = 3,
         .play = SetConstants<&D::pfnSetPixelShaderConstI, D3DDDIARG_SETPIXELSHADERCONSTI, INT, 4>},
        {.name = "set-vertex-constants-i",
         .positional = {Integer, Integer},
         .lastRepeats = true,
         .minimumRepeats = 3,
         .play = SetConstants<&D::pfnSetVertexShaderConstI, D3DDDIARG_SETVERTEXSHADERCONSTI, INT, 4>},
        {.name = "set-pixel-constants-b",
         .positional = {Integer, Integer},
         .lastRepeats = true,
         .play = SetConstants<&D::pfnSetPixelShaderConstB, D3DDDIARG_SETPIXELSHADERCONSTB, BOOL, 1>},
        {.name = "set-vertex-constants-b",
         .positional = {Integer, Integer},
         .lastRepeats = true,
         .play = SetConstants<&D::pfnSetVertexShaderConstB, D3DDDIARG_SETVERTEXSHADERCONSTB, BOOL, 1>},
        {.name = "draw", .options = {{"count", {Integer}}}, .play = Draw},
        {.name = "draw-indexed", .options = {{"count", {Integer}}}, .play = DrawIndexed},
        {.name = "draw-primitive2", .options = {{"count", {Integer}}}, .play = DrawPrimitive2},
        {.name = "draw-indexed2", .options = {{"count", {Integer}}}, .play = DrawIndexed2},
        {.name = "draw-rect-patch", .options = {{"handle", {Integer}}}, .play = DrawRectPatch},
        {.name = "draw-tri-patch", .options = {{"handle", {Integer}}}, .play = DrawTriPatch},
        {.name = "blit",
         .positional = {Name, Name},
         .options = {{"src-rect", rect}, {"dst-rect", rect}, {"flags", {Integer}}, {"color-key", {Integer}}},
         .play = Blit},
        {.name = "clear", .options = {{"flags", {Integer}}, {"color", {Integer}}}, .play = Clear},
        {.name = "color-fill",
         .positional = {Name},
         .options = {{"rect", rect}, {"color", {Integer}}, {"subresource", {Integer}}},
         .play = ColorFill},
        {.name = "present", .play = Present},
        {.name = "present1", .play = Present1},
        {.name = "create-resource",
         .positional = resource,
         .lastRepeats = true,
         .play = CreateResource<&D::pfnCreateResource, D3DDDIARG_CREATERESOURCE>},
        {.name = "create-resource2",
         .positional = resource,
         .lastRepeats = true,
         .play = CreateResource<&D::pfnCreateResource2, D3DDDIARG_CREATERESOURCE2>},
        {.name = "destroy-device", .lifecycle = Lifecycle::DestroysDevice, .play = DestroyDevice},
        {.name = "close-adapter",
         .stage = Stage::Anywhere,
         .lifecycle = Lifecycle::ClosesAdapter,
         .play = CloseAdapter},
    };
    return verbs;
}

}  // namespace

const SessionVerb* FindSessionVerb(const std::string& name) {
    for (const SessionVerb& verb : SessionVerbs()) {
        if (name == verb.name) return &verb;
    }
    return nullptr;
}

}  // namespace zeb9::sim
