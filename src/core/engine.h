// The engine instance: it owns the state of every subsystem, so that tests can run many
// engines side by side. Subsystems add their state here as members; nothing mutable lives
// in statics. The only process-wide pointer is the active engine that plug-in exports
// reach (set while an engine runs).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/estring.h"
#include "core/hash.h"
#include "platform/clock.h"
#include "script/file_layer.h"
#include "platform/dialogs.h"

namespace tsumugi {

// One resident script: its lines as token vectors (a text line is one token; a command
// line is pairs of command name and argument text).
using ScriptLine = std::vector<EString>;

struct ScriptSlot {
    std::vector<ScriptLine> lines;
    FileId id = 0;
    EString displayName;  // "script/0.txt", "script/1.txt", or the FileId's text for slot 2
};

struct GosubFrame {
    int returnLine = 0;
    int returnToken = 0;
    int loopDepth = 0;  // the caller's loop depth, restored by the return
};

// Where the interpreter stands; a save records all of it.
struct InterpreterPosition {
    int slot = 0;
    int line = 0;
    int token = 0;
    std::vector<GosubFrame> gosubFrames;
    std::vector<FileId> callerFiles;  // parallel to gosubFrames
    int gosubDepth = 0;
};

// Calling language: selects the argument interface and the error-report format.
enum class Language : int { Own = 1, Lua = 2, Squirrel = 3 };

struct Engine {
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- core ---
    char currentCommandName[128] = {};
    Language callingLanguage = Language::Own;
    ScriptSlot slots[3];
    InterpreterPosition position;
    bool quitRequested = false;

    // The Lua and Squirrel bridges compose their own error texts (call-stack walk of their
    // VM); each sets its composer here when it starts. The argument is the message.
    std::function<EString(std::string_view)> luaErrorComposer;
    std::function<EString(std::string_view)> squirrelErrorComposer;

    // --- script containers, archives, loose files ---
    FileLayer files;

    // --- folders: prefixes under which game data is read and diagnostics written ---
    EString dataDirectory;
    EString userFolder;

    // --- platform ---
    platform::Clock clock;
    platform::DialogSettings dialogs;
};

// Writes the running command's name (at most 127 bytes, zero-terminated).
void setCommandName(Engine& engine, std::string_view name);

// The engine plug-in exports talk to; null while none runs.
Engine* activeEngine();
void setActiveEngine(Engine* engine);

}  // namespace tsumugi
