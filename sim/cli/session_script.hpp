// Session scripts: a readable list of the calls an application makes, one per line.
//
//   # a comment
//   adapter group 0x11 model 0x4F6 caps-level 9
//   host-fails pfnBlt E_FAIL           (the next call; add "always" for every call)
//   host-leaves-null pfnColorFill      (before create-device)
//   open-adapter gpu2 model 0x4F6      (another adapter, named; later commands act on it)
//   create-device as d2                (a named device beside others)
//   use d1                             (later commands act on d1 and its adapter)
//   create-device
//   create-pixel-shader ps1 shaders/a.tokens [size 64]
//   create-vertex-shader vs1 "captures/grid shader.bin"   (raw bytecode; quotes for spaces)
//   set-pixel-shader ps1
//   create-resource rt R5G6B5 0x10081 256x256 128x128
//   blit tex rt [src-rect 0 0 64 64] [dst-rect 0 0 64 64] [flags N] [color-key N]
//   draw
//   destroy-device
//   close-adapter
//
// Every mistake is found before anything runs, with its line and column. The verbs and the
// words each takes are in cli/session_verbs.cpp; every command, with an example, is in
// docs/session-scripts.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shader_file.hpp"

namespace zeb9::sim {

struct SessionVerb;

struct ScriptWord {
    std::string text;
    std::size_t column;
};

struct ScriptCommand {
    std::size_t line = 0;
    const SessionVerb* verb = nullptr;
    std::vector<ScriptWord> positional;
    std::map<std::string, std::vector<ScriptWord>> options;
    // A shader file, read when the script was parsed.
    ShaderFile shader;
    std::string text;  // the line as written, without its comment

    bool has(const std::string& option) const { return options.count(option) != 0; }
};

struct SessionScript {
    std::vector<ScriptCommand> commands;
};

struct ScriptError {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;
};

// Parses the script at `path`; shader files are found relative to its folder. On a
// mistake returns false with `error` set.
bool ParseSessionScript(const std::string& path, SessionScript& script, ScriptError& error);

// The same of a script's text, such as one made from a recording, with shader files found
// relative to `folder`; a script of comments only is no mistake here.
bool ParseSessionText(const std::string& text, const std::string& folder, SessionScript& script, ScriptError& error);

// Whole-word numbers: decimal, 0x hexadecimal, or a leading minus sign.
bool ParseInteger(const std::string& text, std::int64_t& value);
// A float as C writes it, or its 32 bits in hexadecimal (0x7FC00000).
bool ParseFloat(const std::string& text, float& value);
// WIDTHxHEIGHT, or WIDTHxHEIGHTxDEPTH (a depth of 1 unless given).
bool ParseSurfaceSize(const std::string& text, std::uint32_t& width, std::uint32_t& height, std::uint32_t& depth);
// A capability query by name (format-count, format-data, ...) or number, and its name back.
bool ParseCapsType(const std::string& text, std::uint32_t& value);
std::string CapsTypeName(std::uint32_t type);
// A result by name (S_OK, S_FALSE, E_FAIL, E_INVALIDARG, E_OUTOFMEMORY) or number.
bool ParseResult(const std::string& text, std::int32_t& value);
// A format by name (R5G6B5, A8R8G8B8, ...), four-character code (DXT1) or number.
bool ParseFormat(const std::string& text, std::uint32_t& value);
// A format as a script writes it: by name, as a four-character code, or as its number.
std::string FormatWord(std::uint32_t format);
// A device entry (pfnBlt) or adapter function (pfnCreateDevice) by name.
bool ParseEntryName(const std::string& text, bool& adapterFunction, std::size_t& index);

}  // namespace zeb9::sim
