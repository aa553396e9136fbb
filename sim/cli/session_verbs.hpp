// The session-script verbs, one row each: the words the verb takes, where it may stand in
// the device's life, and the handler that plays it. The parser and the player both read
// these rows, so a new verb is one row and its handler; docs/session-scripts.md has a
// section for every row.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ddi/ddi.hpp"

namespace zeb9::sim {

struct ScriptCommand;
struct Session;

// What one word of a command must be. Names of objects (shaders, resources) and of targets
// (adapters, devices) are kept apart, so that neither stands for the other.
enum class WordKind {
    NewName,
    Name,
    ShaderName,  // a name, or none
    NewTarget,
    Target,
    File,
    Integer,
    Wide,  // a 64-bit word, such as a handle's value
    Float,
    Entry,
    Result,
    Format,
    Surface,
    CapsType,
};

struct OptionGrammar {
    const char* key;
    std::vector<WordKind> values;
    // It may be given again; its values follow one another.
    bool repeats = false;
};

// Where in the current device's life a verb may stand; only open-adapter and use may follow
// the current adapter's close-adapter.
enum class Stage {
    WithDevice,    // after create-device and before destroy-device
    BeforeDevice,  // before the current adapter's unnamed device is created
    Anywhere,
};

// How a verb moves the life of the current adapter or device on, for the verbs after it.
enum class Lifecycle { Unchanged, OpensAdapter, Selects, CreatesDevice, DestroysDevice, ClosesAdapter };

// What the player prints of a verb beneath its line.
enum class Report {
    Calls,    // the host calls it caused, or "nothing", and what the application got back
    Setup,    // it arranges what the host will do: no result of its own
    Adapter,  // its handler prints the adapter it opened, and nothing else follows
};

struct SessionVerb {
    const char* name;
    std::vector<WordKind> positional = {};
    // The last positional kind may repeat: at least `minimumRepeats` more of it.
    bool lastRepeats = false;
    std::size_t minimumRepeats = 0;
    std::vector<OptionGrammar> options = {};
    Stage stage = Stage::WithDevice;
    Lifecycle lifecycle = Lifecycle::Unchanged;
    Report report = Report::Calls;
    // Plays a command the parser accepted; returns what the application got back.
    ddi::HRESULT (*play)(Session& session, const ScriptCommand& command);
};

// What the draws pass unless a script gives a type: a triangle list.
inline constexpr ddi::UINT kDefaultPrimitiveType = ddi::D3DPT_TRIANGLELIST;

// The row of the verb named `name`, or null.
const SessionVerb* FindSessionVerb(const std::string& name);

}  // namespace zeb9::sim
