/*
 * Holds the table of script commands and the handlers that play them on a Session. The parser
 * finds a row with FindSessionVerb and checks a command's words against its grammar; the row's
 * handler later takes those words by position or option name, fills a DDI record and calls the
 * library through Session::call. Setup handlers change the simulated host instead. Handlers that
 * create an object store its handle in session.handles under its script name, where later ones
 * look it up. Handlers do not check the words again, so a row and its handler must change
 * together.
 */
#include "cli/session_verbs.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <type_traits>

#include "cli/describe.hpp"
#include "cli/session_player.hpp"
#include "cli/session_script.hpp"

namespace zeb9::sim {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

// The verdict of ParseInteger is not looked at, because the parser has accepted the word as an
// Integer; a word that is no number would give 0.
std::int64_t IntegerOf(const ScriptWord& word) {
    std::int64_t value = 0;
    ParseInteger(word.text, value);
    return value;
}
// Wraps to 32 bits, so -1 and 0xFFFFFFFF give the same value.
UINT UnsignedOf(const ScriptWord& word) { return static_cast<UINT>(static_cast<std::uint64_t>(IntegerOf(word))); }

// Reads only the first value, so the key must belong to an option that takes at least one. The
// fallback is what goes into the record when the script leaves the option out.
UINT OptionOr(const ScriptCommand& command, const std::string& key, UINT fallback) {
    return command.has(key) ? UnsignedOf(command.options.at(key)[0]) : fallback;
}

// The words are left, top, right and bottom, the order of RECT. Only the first four are read, so
// an option that may be repeated goes through Rects instead.
RECT RectOption(const ScriptCommand& command, const std::string& key, const RECT& fallback) {
    if (!command.has(key)) return fallback;
    const std::vector<ScriptWord>& v = command.options.at(key);
    return {static_cast<LONG>(IntegerOf(v[0])), static_cast<LONG>(IntegerOf(v[1])), static_cast<LONG>(IntegerOf(v[2])),
            static_cast<LONG>(IntegerOf(v[3]))};
}

// Codes left out go back to their defaults and do not carry over from the adapter opened before:
// after model 0x4F6, an adapter command without model has model code 0 again. It must run before
// openAdapter, which opens with the codes of the session.
void ReadAdapterCodes(Session& session, const ScriptCommand& command) {
    session.codes.groupCode = static_cast<std::int32_t>(OptionOr(command, "group", 0));
    session.codes.modelCode = static_cast<std::int32_t>(OptionOr(command, "model", 0));
    session.codes.capsFilterLevel = OptionOr(command, "caps-level", 9);
    session.codes.runtimeVersion = OptionOr(command, "runtime-version", AdapterCodes{}.runtimeVersion);
    session.codes.driverVersion = OptionOr(command, "driver-version", AdapterCodes{}.driverVersion);
}

HRESULT Adapter(Session& session, const ScriptCommand& command) {
    ReadAdapterCodes(session, command);
    session.openAdapter();
    return S_OK;
}

HRESULT OpenAdapter(Session& session, const ScriptCommand& command) {
    ReadAdapterCodes(session, command);
    session.openAdapter(command.positional[0].text);
    return S_OK;
}

// Follows Targets::select, so that playing and parsing agree on what later commands act on: a
// device brings its adapter along, an adapter leaves no current device. The at() relies on the
// parser having accepted the name.
HRESULT Use(Session& session, const ScriptCommand& command) {
    const std::string& name = command.positional[0].text;
    const auto device = session.deviceNames.find(name);
    if (device != session.deviceNames.end()) {
        session.device = device->second;
        session.adapter = &device->second->adapter();
    } else {
        session.adapter = session.adapterNames.at(name);
        session.device = nullptr;
    }
    return S_OK;
}

// Chooses where the result waits for its call. One for an adapter function goes to the adapter;
// one for a device entry goes to the current device or, when there is none, to the adapter's
// results for its next device, so a failure can be set up before create-device.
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

HANDLE HandleOf(const ScriptWord& word) {
    std::uint64_t value = 0;
    const bool hex = word.text.size() > 2 && word.text[1] == 'x';
    std::from_chars(word.text.data() + (hex ? 2 : 0), word.text.data() + word.text.size(), value, hex ? 16 : 10);
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

HRESULT HostMakes(Session& session, const ScriptCommand& command) {
    bool adapterFunction = false;
    std::size_t index = 0;
    ParseEntryName(command.positional[0].text, adapterFunction, index);
    // As with results, without a current device the handle is kept for the adapter's next one.
    HandleScript& handles =
        session.device != nullptr ? session.device->handles() : session.adapter->nextDeviceHandles();
    handles.queue(index, HandleOf(command.positional[1]));
    return S_OK;
}

HRESULT HostRecord(Session& session, const ScriptCommand& command) {
    // Each value left out falls back to the one already there, so several host-record lines add up
    // and each changes only what it names.
    HostRecordValues& values = session.adapter->recordValues();
    if (command.has("workaround")) {
        const std::vector<ScriptWord>& bytes = command.options.at("workaround");
        // The grammar gives workaround eight words, so the array may hold at most eight. Only the
        // low byte of each is stored: 0x1FF becomes 0xFF.
        for (std::size_t k = 0; k < values.workaround.size(); ++k) {
            values.workaround[k] = static_cast<std::uint8_t>(UnsignedOf(bytes[k]));
        }
    }
    values.modeWord = OptionOr(command, "mode-word", values.modeWord);
    values.shaderMark = static_cast<std::uint8_t>(OptionOr(command, "shader-mark", values.shaderMark));
    values.deviceModelCode = OptionOr(command, "model-code", values.deviceModelCode);
    return S_OK;
}

HRESULT HostFormat(Session& session, const ScriptCommand& command) {
    std::uint32_t format = 0;
    ParseFormat(command.positional[0].text, format);
    // The first of a script replaces the host's own list.
    if (session.formatsGiven.insert(session.adapter).second) session.adapter->formats().clear();
    // The list keeps the order of the script's lines, and its length sets the default buffer size
    // of a format-data query in GetCaps.
    session.adapter->formats().push_back({static_cast<D3DDDIFORMAT>(format), UnsignedOf(command.positional[1]),
                                          OptionOr(command, "flip-ms", 0), OptionOr(command, "blt-ms", 0),
                                          OptionOr(command, "bit-count", 0)});
    return S_OK;
}

// Names a handle that came from no create command. It is stored both ways: handles leads from the
// name to the handle for later commands, names from the handle to the name for the printed lines.
HRESULT NameHandle(Session& session, const ScriptCommand& command) {
    const HANDLE handle = HandleOf(command.positional[1]);
    session.handles[command.positional[0].text] = handle;
    session.names.name(handle, command.positional[0].text);
    return S_OK;
}

HRESULT HostLeavesNull(Session& session, const ScriptCommand& command) {
    bool adapterFunction = false;
    std::size_t index = 0;
    ParseEntryName(command.positional[0].text, adapterFunction, index);
    // Marks are kept per adapter and no handler takes them away, so CreateDevice passes them on
    // for each later device of that adapter too.
    if (!adapterFunction) session.nullEntries[session.adapter].set(index);
    return S_OK;
}

HRESULT HostRecyclesHandles(Session& session, const ScriptCommand&) {
    session.adapter->recycleHandles();
    return S_OK;
}

// By default the buffer is as large as the host's own answer to the two format queries and absent
// for the others; size overrides this, so a script can also ask with a buffer that is too small or
// too large. A failed query adds no note.
HRESULT GetCaps(Session& session, const ScriptCommand& command) {
    std::uint32_t type = 0;
    ParseCapsType(command.positional[0].text, type);
    const std::size_t formats = session.adapter->formats().size();
    const UINT fallback = type == D3DDDICAPS_GETFORMATCOUNT  ? UINT{sizeof(UINT)}
                          : type == D3DDDICAPS_GETFORMATDATA ? static_cast<UINT>(formats * sizeof(FORMATOP))
                                                             : UINT{0};
    const UINT size = OptionOr(command, "size", fallback);
    std::vector<unsigned char> data(size);
    // data() of an empty vector need not be null, so size 0 is turned into a null pointer
    // explicitly.
    const D3DDDIARG_GETCAPS query{static_cast<D3DDDICAPS_TYPE>(type), nullptr, size == 0 ? nullptr : data.data(), size};
    const HRESULT result = session.adapter->getCaps(&query);
    if (result < 0) return result;
    // With fewer than four bytes there is no whole count to copy, so nothing is noted.
    if (type == D3DDDICAPS_GETFORMATCOUNT && size >= sizeof(UINT)) {
        UINT count = 0;
        std::memcpy(&count, data.data(), sizeof count);
        session.notes.push_back(fmt::format("caps    {} formats", count));
    } else if (type == D3DDDICAPS_GETFORMATDATA) {
        std::vector<std::string> names;
        // Walks whole entries only, so bytes left over by an uneven size are passed over. memcpy
        // takes each entry out of the raw bytes, which were zero before the call.
        for (std::size_t offset = 0; offset + sizeof(FORMATOP) <= data.size(); offset += sizeof(FORMATOP)) {
            FORMATOP op;
            std::memcpy(&op, data.data() + offset, sizeof op);
            names.push_back(fmt::format("{} 0x{:X}", FormatName(op.Format), op.Operations));
        }
        session.notes.push_back(
            fmt::format("caps    {}", names.empty() ? "no formats" : fmt::format("{}", fmt::join(names, ", "))));
    }
    return result;
}

void NoteDevice(Session& session) {
    const host::DeviceShimHeader& header = session.device->header();
    // Drops the first two characters of the line and throws if there are fewer, so a change to how
    // RecordLine begins its line must be matched here.
    session.notes.push_back(RecordLine(header, header.shim != HostShimFieldValue()).substr(2));
    // A changed entry that the runtime now sees as null was removed; one with another function was
    // hooked.
    for (const std::size_t index : session.device->entriesChangedByLibrary()) {
        session.notes.push_back(fmt::format("table   {} {}", DeviceFuncName(index),
                                            session.device->runtimeEntryIsNull(index) ? "removed" : "hooked"));
    }
}

// The device becomes current and gets its name even when creation failed, because the parser has
// counted it as made and lets later commands refer to it. The record and the table are noted only
// for S_OK itself; another success code such as S_FALSE adds no note.
HRESULT CreateDevice(Session& session, const ScriptCommand& command) {
    session.device =
        &session.adapter->createDevice(OptionOr(command, "flags", 0x3), session.nullEntries[session.adapter]);
    if (command.has("as")) session.deviceNames[command.options.at("as")[0].text] = session.device;
    if (session.device->createResult() == S_OK) NoteDevice(session);
    return session.device->createResult();
}

// The device object is still needed after destroy() to tell what became of its record, so the
// session keeps pointing at it. The question must follow the call, since the release is part of
// what it asks about.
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

// Serves both shader kinds: Member picks the table entry and Record the type of its argument. The
// new handle is read back from the record after the call.
template <auto Member, typename Record>
HRESULT CreateShader(Session& session, const ScriptCommand& command) {
    Record record{};
    // Unless given, the size is that of the file's code. A given one may differ, up to the bytes
    // the file holds, which the parser has checked.
    const UINT size = OptionOr(command, "size", command.shader.codeSize);
    // The two records name their size field differently, so the field is chosen at compile time.
    if constexpr (requires { record.CodeSize; }) {
        record.CodeSize = size;
    } else {
        record.Size = size;
    }
    const HRESULT result = session.call<Member>(&record, command.shader.tokens.data());
    if (result >= 0) session.names.name(record.ShaderHandle, command.positional[0].text);
    // Stored after a failure too, when it may be null, because the parser lets later commands use
    // the name and handles.at would throw without an entry. Only a success names the handle for
    // printing.
    session.handles[command.positional[0].text] = record.ShaderHandle;
    return result;
}

// Serves the commands whose entry takes just a handle. The word none becomes null; the grammar
// admits it for the set commands, which take a ShaderName, but not for the delete commands, which
// take a Name.
template <auto Member>
HRESULT WithHandle(Session& session, const ScriptCommand& command) {
    const std::string& name = command.positional[0].text;
    return session.call<Member>(name == "none" ? nullptr : session.handles.at(name));
}

// The first word is the start register, the rest are values. The record counts registers, not
// values, so an incomplete last register is filled with zeros: five floats become eight and are
// sent as two registers. With one value per register, as for the BOOL commands, nothing is added.
template <auto Member, typename Record, typename Value, std::size_t valuesPerRegister>
HRESULT SetConstants(Session& session, const ScriptCommand& command) {
    std::vector<Value> values;
    for (std::size_t i = 1; i < command.positional.size(); ++i) {
        // The same word can mean different things: 0x3F800000 is the bits of 1.0 to ParseFloat but
        // a plain integer to IntegerOf.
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

D3DPRIMITIVETYPE PrimitiveType(const ScriptCommand& command) {
    return static_cast<D3DPRIMITIVETYPE>(OptionOr(command, "type", kDefaultPrimitiveType));
}

// The indexed draws' record, whose vertex count is three a primitive unless given.
template <typename Record>
Record IndexedDraw(const ScriptCommand& command) {
    // Read first because the default vertex count depends on it: count 2 gives 6. A negative
    // base-vertex survives the way through UINT, as -4 becomes 0xFFFFFFFC and the cast to INT
    // gives -4 again. The values are listed by position, so Record must have its fields in this
    // order.
    const UINT count = OptionOr(command, "count", 1);
    return {PrimitiveType(command),
            static_cast<INT>(OptionOr(command, "base-vertex", 0)),
            OptionOr(command, "min-index", 0),
            OptionOr(command, "vertices", 3 * count),
            OptionOr(command, "start-index", 0),
            count};
}

HRESULT Draw(Session& session, const ScriptCommand& command) {
    const D3DDDIARG_DRAWPRIMITIVE draw{PrimitiveType(command), OptionOr(command, "start", 0),
                                       OptionOr(command, "count", 1)};
    // The cast gives the null a pointer type: Session::call deduces its argument types, and a bare
    // nullptr would be passed on as std::nullptr_t.
    return session.call<&D::pfnDrawPrimitive>(&draw, static_cast<const UINT*>(nullptr));
}

HRESULT DrawIndexed(Session& session, const ScriptCommand& command) {
    const auto draw = IndexedDraw<D3DDDIARG_DRAWINDEXEDPRIMITIVE>(command);
    return session.call<&D::pfnDrawIndexedPrimitive>(&draw);
}

HRESULT DrawPrimitive2(Session& session, const ScriptCommand& command) {
    const D3DDDIARG_DRAWPRIMITIVE2 draw{PrimitiveType(command), OptionOr(command, "start", 0),
                                        OptionOr(command, "count", 1)};
    return session.call<&D::pfnDrawPrimitive2>(&draw);
}

HRESULT DrawIndexed2(Session& session, const ScriptCommand& command) {
    const auto draw = IndexedDraw<D3DDDIARG_DRAWINDEXEDPRIMITIVE2>(command);
    // Three 32-bit indices unless the size is given; the bytes are zero beyond them.
    std::vector<UINT> indices = {0, 1, 2};
    const UINT size = OptionOr(command, "index-bytes", UINT{sizeof(UINT) * 3});
    // Rounds up to whole 32-bit words so that the buffer covers all the bytes announced: 6 bytes
    // need two words, 16 need four, the last of them zero. The entry still gets the exact byte
    // count.
    indices.resize((size + sizeof(UINT) - 1) / sizeof(UINT));
    return session.call<&D::pfnDrawIndexedPrimitive2>(&draw, size, static_cast<const void*>(indices.data()),
                                                      static_cast<const UINT*>(nullptr));
}

HRESULT DrawRectPatch(Session& session, const ScriptCommand& command) {
    // Only the handle carries data, 1 unless given; the other two arguments are null pointers.
    const D3DDDIARG_DRAWRECTPATCH patch{OptionOr(command, "handle", 1)};
    return session.call<&D::pfnDrawRectPatch>(&patch, static_cast<const D3DDDIRECTPATCH_INFO*>(nullptr),
                                              static_cast<const FLOAT*>(nullptr));
}

HRESULT DrawTriPatch(Session& session, const ScriptCommand& command) {
    const D3DDDIARG_DRAWTRIPATCH patch{OptionOr(command, "handle", 1)};
    return session.call<&D::pfnDrawTriPatch>(&patch, static_cast<const D3DDDITRIPATCH_INFO*>(nullptr),
                                             static_cast<const FLOAT*>(nullptr));
}

// An option left out and the word none both give a null handle. value picks the word within the
// option's values. The at() relies on the parser, which admits only defined names, and on the
// handlers that define names, which store an entry even when the call failed.
HANDLE ResourceOption(Session& session, const ScriptCommand& command, const std::string& key, std::size_t value = 0) {
    if (!command.has(key)) return nullptr;
    const std::string& name = command.options.at(key)[value].text;
    return name == "none" ? nullptr : session.handles.at(name);
}

// Every `key L T R B` of the command, in order.
std::vector<RECT> Rects(const ScriptCommand& command, const std::string& key) {
    // The parser puts the words of a repeated option into one list, so each group of four is a
    // rectangle: rect 0 0 8 8 rect 8 8 16 16 gives two.
    std::vector<RECT> rects;
    if (!command.has(key)) return rects;
    const std::vector<ScriptWord>& v = command.options.at(key);
    for (std::size_t i = 0; i + 4 <= v.size(); i += 4) {
        rects.push_back({static_cast<LONG>(IntegerOf(v[i])), static_cast<LONG>(IntegerOf(v[i + 1])),
                         static_cast<LONG>(IntegerOf(v[i + 2])), static_cast<LONG>(IntegerOf(v[i + 3]))});
    }
    return rects;
}

HRESULT Blit(Session& session, const ScriptCommand& command) {
    D3DDDIARG_BLT blt{};
    blt.hSrcResource = session.handles.at(command.positional[0].text);
    blt.hDstResource = session.handles.at(command.positional[1].text);
    blt.SrcSubResourceIndex = OptionOr(command, "src-subresource", 0);
    blt.DstSubResourceIndex = OptionOr(command, "dst-subresource", 0);
    blt.SrcRect = RectOption(command, "src-rect", {0, 0, 64, 64});
    // Falling back to the source rectangle keeps the blit unscaled: with only src-rect 0 0 128
    // 128, the destination is 128 by 128 as well.
    blt.DstRect = RectOption(command, "dst-rect", blt.SrcRect);
    blt.Flags = OptionOr(command, "flags", 0);
    blt.ColorKey = OptionOr(command, "color-key", 0);
    return session.call<&D::pfnBlt>(&blt);
}

HRESULT Clear(Session& session, const ScriptCommand& command) {
    D3DDDIARG_CLEAR clear{};
    clear.Flags = OptionOr(command, "flags", 1);
    clear.FillColor = OptionOr(command, "color", 0);
    // Without the option the depth stays 0 from the initialisation above. The word may also be the
    // float's bits, so a script can send a NaN.
    if (command.has("depth")) ParseFloat(command.options.at("depth")[0].text, clear.FillDepth);
    clear.FillStencil = OptionOr(command, "stencil", 0);
    // Must live until the call returns, because only a pointer to its elements is passed. Without
    // rectangles the entry gets a count of 0 and a null pointer.
    const std::vector<RECT> rects = Rects(command, "rect");
    return session.call<&D::pfnClear>(&clear, static_cast<UINT>(rects.size()),
                                      rects.empty() ? static_cast<const RECT*>(nullptr) : rects.data());
}

HRESULT ColorFill(Session& session, const ScriptCommand& command) {
    D3DDDIARG_COLORFILL fill{};
    fill.hResource = session.handles.at(command.positional[0].text);
    fill.SubResourceIndex = OptionOr(command, "subresource", 0);
    fill.DstRect = RectOption(command, "rect", {0, 0, 64, 64});
    fill.Color = OptionOr(command, "color", 0);
    fill.Flags = OptionOr(command, "flags", 0);
    return session.call<&D::pfnColorFill>(&fill);
}

HRESULT Present(Session& session, const ScriptCommand& command) {
    D3DDDIARG_PRESENT present{};
    // A missing src or dst becomes a null handle, so present without options sends a record of
    // zeros.
    present.hSrcResource = ResourceOption(session, command, "src");
    present.SrcSubResourceIndex = OptionOr(command, "src-subresource", 0);
    present.hDstResource = ResourceOption(session, command, "dst");
    present.DstSubResourceIndex = OptionOr(command, "dst-subresource", 0);
    present.Flags = OptionOr(command, "flags", 0);
    present.FlipInterval = OptionOr(command, "flip-interval", 0);
    return session.call<&D::pfnPresent>(static_cast<const D3DDDIARG_PRESENT*>(&present));
}

HRESULT Present1(Session& session, const ScriptCommand& command) {
    std::vector<D3DDDIARG_PRESENTSURFACE> sources;
    if (command.has("src")) {
        const std::vector<ScriptWord>& v = command.options.at("src");
        // Each src has two words, a resource and its subresource index, so the list is walked in
        // pairs: src rt 0 src tex 1 gives two sources in that order. With none the resource is
        // null, but the pair still counts as a source.
        for (std::size_t i = 0; i + 2 <= v.size(); i += 2) {
            sources.push_back({v[i].text == "none" ? nullptr : session.handles.at(v[i].text), UnsignedOf(v[i + 1])});
        }
    }
    const std::vector<RECT> dirty = Rects(command, "dirty-rect");
    // The record only points into sources and dirty, so both must be complete before it is filled
    // and must outlive the call. An empty list is sent as null with a count of 0.
    D3DDDIARG_PRESENT1 present{};
    present.phSrcResources = sources.empty() ? nullptr : sources.data();
    present.SrcResources = static_cast<UINT>(sources.size());
    present.hDstResource = ResourceOption(session, command, "dst");
    present.DstSubResourceIndex = OptionOr(command, "dst-subresource", 0);
    present.Flags = OptionOr(command, "flags", 0);
    present.FlipInterval = OptionOr(command, "flip-interval", 0);
    present.pDirtyRects = dirty.empty() ? nullptr : dirty.data();
    present.DirtyRects = static_cast<UINT>(dirty.size());
    present.BackBufferMultiplicity = OptionOr(command, "multiplicity", 0);
    return session.call<&D::pfnPresent1>(&present);
}

// Serves both resource commands. The positional words are the name, the format, the flags and then
// at least one surface, hence the start at index 3. Surfaces carry sizes only, with a null data
// pointer.
template <auto Member, typename Record>
HRESULT CreateResource(Session& session, const ScriptCommand& command) {
    std::vector<D3DDDI_SURFACEINFO> surfaces;
    for (std::size_t i = 3; i < command.positional.size(); ++i) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t depth = 1;
        ParseSurfaceSize(command.positional[i].text, width, height, depth);
        surfaces.push_back({width, height, depth, nullptr, 0, 0});
    }
    Record record{};
    std::uint32_t format = 0;
    ParseFormat(command.positional[1].text, format);
    record.Format = static_cast<D3DDDIFORMAT>(format);
    record.Pool = static_cast<D3DDDI_POOL>(OptionOr(command, "pool", D3DDDIPOOL_VIDEOMEMORY));
    if (command.has("multisample")) {
        record.MultisampleType = UnsignedOf(command.options.at("multisample")[0]);
        record.MultisampleQuality = UnsignedOf(command.options.at("multisample")[1]);
    }
    // Taken only once the vector is filled: a later push_back could move the elements and leave
    // this pointer dangling.
    record.pSurfList = surfaces.data();
    record.SurfCount = static_cast<UINT>(surfaces.size());
    // One level for each listed surface unless given, so 256x256 128x128 64x64 makes three. When
    // the surfaces do not form a single mip chain, the script has to give mip-levels.
    record.MipLevels = OptionOr(command, "mip-levels", record.SurfCount);
    record.Fvf = OptionOr(command, "fvf", 0);
    record.VidPnSourceId = OptionOr(command, "vidpn-source", 0);
    if (command.has("refresh")) {
        record.RefreshRate = {UnsignedOf(command.options.at("refresh")[0]),
                              UnsignedOf(command.options.at("refresh")[1])};
    }
    record.Flags.Value = UnsignedOf(command.positional[2]);
    record.Rotation = OptionOr(command, "rotation", 0);
    // Only one of the two records has Flags2, and the compile-time test lets the same template
    // serve the other.
    if constexpr (requires { record.Flags2; }) record.Flags2.Value = OptionOr(command, "flags2", 0);
    const HRESULT result = session.call<Member>(&record);
    if (result >= 0) session.names.name(record.hResource, command.positional[0].text);
    // As with shaders, the name gets an entry even after a failure, so that later lookups do not
    // throw.
    session.handles[command.positional[0].text] = record.hResource;
    return result;
}

// The table is built at the first call and lasts until the program ends, so the pointers that
// FindSessionVerb returns, and that commands keep, stay valid. The lists before it are building
// blocks copied into the rows. Fields a row leaves out take the defaults of SessionVerb.
const std::vector<SessionVerb>& SessionVerbs() {
    using enum WordKind;
    const std::vector<WordKind> rect = {Integer, Integer, Integer, Integer};
    const std::vector<WordKind> resource = {NewName, Format, Integer, Surface};
    const std::vector<OptionGrammar> adapterCodes = {{"group", {Integer}},
                                                     {"model", {Integer}},
                                                     {"caps-level", {Integer}},
                                                     {"runtime-version", {Integer}},
                                                     {"driver-version", {Integer}}};
    const std::vector<OptionGrammar> indexedDraw = {{"type", {Integer}},        {"base-vertex", {Integer}},
                                                    {"min-index", {Integer}},   {"vertices", {Integer}},
                                                    {"start-index", {Integer}}, {"count", {Integer}}};
    std::vector<OptionGrammar> indexedDraw2 = indexedDraw;
    indexedDraw2.push_back({"index-bytes", {Integer}});
    std::vector<OptionGrammar> resourceOptions = {
        {"pool", {Integer}},         {"multisample", {Integer, Integer}}, {"mip-levels", {Integer}}, {"fvf", {Integer}},
        {"vidpn-source", {Integer}}, {"refresh", {Integer, Integer}},     {"rotation", {Integer}}};
    // flags2 is added to a copy, so that the parser refuses it for create-resource instead of
    // letting it pass without effect.
    std::vector<OptionGrammar> resource2Options = resourceOptions;
    resource2Options.push_back({"flags2", {Integer}});
    // The kinds and option keys of a row must match the indices and keys its handler reads.
    // minimumRepeats counts words beyond the listed ones: 3 after Integer and Float asks for a
    // register and four values. A true after an option's kinds lets it be given more than once,
    // and its handler must then read the words in groups, as Rects does.
    static const std::vector<SessionVerb> verbs = {
        {.name = "adapter",
         .options = adapterCodes,
         .stage = Stage::BeforeDevice,
         .report = Report::Adapter,
         .play = Adapter},
        {.name = "open-adapter",
         .positional = {NewTarget},
         .options = adapterCodes,
         .stage = Stage::Anywhere,
         .lifecycle = Lifecycle::OpensAdapter,
         .report = Report::Adapter,
         .play = OpenAdapter},
        {.name = "use",
         .positional = {Target},
         .stage = Stage::Anywhere,
         .lifecycle = Lifecycle::Selects,
         .report = Report::Setup,
         .play = Use},
        {.name = "host-fails",
         .positional = {Entry, Result},
         .options = {{"always", {}}},
         .stage = Stage::Anywhere,
         .report = Report::Setup,
         .play = HostFails},
        {.name = "host-makes",
         .positional = {Entry, Wide},
         .stage = Stage::Anywhere,
         .report = Report::Setup,
         .play = HostMakes},
        {.name = "host-record",
         .options = {{"workaround", {Integer, Integer, Integer, Integer, Integer, Integer, Integer, Integer}},
                     {"mode-word", {Integer}},
                     {"shader-mark", {Integer}},
                     {"model-code", {Integer}}},
         .stage = Stage::Anywhere,
         .report = Report::Setup,
         .play = HostRecord},
        {.name = "host-format",
         .positional = {Format, Integer},
         .options = {{"flip-ms", {Integer}}, {"blt-ms", {Integer}}, {"bit-count", {Integer}}},
         .stage = Stage::Anywhere,
         .report = Report::Setup,
         .play = HostFormat},
        {.name = "host-leaves-null",
         .positional = {Entry},
         .stage = Stage::BeforeDevice,
         .report = Report::Setup,
         .play = HostLeavesNull},
        {.name = "host-recycles-handles",
         .stage = Stage::Anywhere,
         .report = Report::Setup,
         .play = HostRecyclesHandles},
        {.name = "handle",
         .positional = {NewName, Wide},
         .stage = Stage::Anywhere,
         .report = Report::Setup,
         .play = NameHandle},
        {.name = "get-caps",
         .positional = {CapsType},
         .options = {{"size", {Integer}}},
         .stage = Stage::Anywhere,
         .play = GetCaps},
        {.name = "create-device",
         .options = {{"flags", {Integer}}, {"as", {NewTarget}}},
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
        {.name = "draw", .options = {{"type", {Integer}}, {"start", {Integer}}, {"count", {Integer}}}, .play = Draw},
        {.name = "draw-indexed", .options = indexedDraw, .play = DrawIndexed},
        {.name = "draw-primitive2",
         .options = {{"type", {Integer}}, {"start", {Integer}}, {"count", {Integer}}},
         .play = DrawPrimitive2},
        {.name = "draw-indexed2", .options = indexedDraw2, .play = DrawIndexed2},
        {.name = "draw-rect-patch", .options = {{"handle", {Integer}}}, .play = DrawRectPatch},
        {.name = "draw-tri-patch", .options = {{"handle", {Integer}}}, .play = DrawTriPatch},
        {.name = "blit",
         .positional = {Name, Name},
         .options = {{"src-rect", rect},
                     {"dst-rect", rect},
                     {"src-subresource", {Integer}},
                     {"dst-subresource", {Integer}},
                     {"flags", {Integer}},
                     {"color-key", {Integer}}},
         .play = Blit},
        {.name = "clear",
         .options = {{"flags", {Integer}},
                     {"color", {Integer}},
                     {"depth", {Float}},
                     {"stencil", {Integer}},
                     {"rect", rect, true}},
         .play = Clear},
        {.name = "color-fill",
         .positional = {Name},
         .options = {{"rect", rect}, {"color", {Integer}}, {"subresource", {Integer}}, {"flags", {Integer}}},
         .play = ColorFill},
        {.name = "present",
         .options = {{"src", {ShaderName}},
                     {"src-subresource", {Integer}},
                     {"dst", {ShaderName}},
                     {"dst-subresource", {Integer}},
                     {"flags", {Integer}},
                     {"flip-interval", {Integer}}},
         .play = Present},
        {.name = "present1",
         .options = {{"src", {ShaderName, Integer}, true},
                     {"dst", {ShaderName}},
                     {"dst-subresource", {Integer}},
                     {"flags", {Integer}},
                     {"flip-interval", {Integer}},
                     {"dirty-rect", rect, true},
                     {"multiplicity", {Integer}}},
         .play = Present1},
        {.name = "create-resource",
         .positional = resource,
         .lastRepeats = true,
         .options = resourceOptions,
         .play = CreateResource<&D::pfnCreateResource, D3DDDIARG_CREATERESOURCE>},
        {.name = "create-resource2",
         .positional = resource,
         .lastRepeats = true,
         .options = resource2Options,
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

// Compares the whole name, case included, and returns null for an unknown one, which the parser
// reports as an unknown command.
const SessionVerb* FindSessionVerb(const std::string& name) {
    for (const SessionVerb& verb : SessionVerbs()) {
        if (name == verb.name) return &verb;
    }
    return nullptr;
}

}  // namespace zeb9::sim
