// The engine instance: it owns the state of every subsystem, so that tests can run many
// engines side by side. Subsystems add their state here as members; nothing mutable lives
// in statics. The only process-wide pointer is the active engine that plug-in exports
// reach (set while an engine runs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/estring.h"
#include "core/hash.h"
#include "files/file_state.h"
#include "graphics/image_cache.h"
#include "graphics/lookahead.h"
#include "graphics/sprite_table.h"
#include "graphics/text_sprite_settings.h"
#include "input/input_state.h"
#include "platform/clock.h"
#include "persist/persist_state.h"
#include "persist/settings.h"
#include "platform/dialogs.h"
#include "script/file_layer.h"
#include "script/script_store.h"
#include "script/variables.h"
#include "text/backlog.h"
#include "text/message_language.h"
#include "text/message_window.h"

namespace tsumugi {

struct Engine;
class ArgumentInterface;
struct RendererState;
struct ShellState;
struct FontState;
struct SoundState;
struct BridgeState;
struct PluginState;
// Unloads the game's plug-in libraries with the engine (defined with them).
struct PluginStateDeleter {
    void operator()(PluginState* state) const;
};
// Closes the Lua state and the Squirrel VM with the engine (defined with the bridges).
struct BridgeStateDeleter {
    void operator()(BridgeState* state) const;
};

// A command written once against the argument interface, for every language.
using CommandImpl = void (*)(Engine& engine, ArgumentInterface& args);
// An own-language command that reads its argument text itself (cal, if, goto, ...).
using RawCommand = void (*)(Engine& engine, std::string_view arguments);

// A CommandTable entry: exactly one of the two is set.
struct CommandEntry {
    RawCommand raw = nullptr;
    CommandImpl impl = nullptr;
};

// Languages a command exists in (bit mask).
enum : uint8_t { kInOwn = 1, kInLua = 2, kInSquirrel = 4, kInAll = 7, kInBridges = 6 };

// A registered command, kept so that the Lua and Squirrel bridges can expose it.
struct CommandSpec {
    const char* name;
    CommandImpl impl;
    uint8_t languages;
};
// A Lua or Squirrel function made callable as a command (filled when funcLua/funcSqu run).
using BridgeCommand = std::function<void(Engine& engine, std::string_view arguments)>;

struct GosubFrame {
    int returnLine = 0;
    int returnToken = 0;
    int loopDepth = 0;  // the caller's loop depth, restored by the return
};

// One active counted loop. The body and exit positions are in the form a jump uses (the
// line before the target, or the same line with the next statement's token).
struct LoopFrame {
    int bodyLine = 0;
    int bodyToken = 0;
    int exitLine = -1;  // -1 until the matching `next` has been reached once
    int exitToken = -1;
    EString variableText;       // the loop variable's reference, for saves
    int32_t* variable = nullptr;  // cleared if the variable is erased
    int32_t limit = 0;
    int32_t step = 1;
    bool stepNonNegative = true;
};

// Where the interpreter stands and what it will do next; a save records all of it.
struct InterpreterPosition {
    int slot = 0;   // current slot S
    int line = 0;   // current line L
    int token = 0;  // current token index T (even)
    // 0 normal; 1 stop executing the current line now; 2 a pending subroutine call must be
    // made before any slot switch.
    int leaveLine = 0;
    // 0 none; 1..3 make slot 0..2 current; 4 load the slot-2 file anew.
    int pendingSwitch = 0;
    uint32_t pendingLabel = 0;  // label hash to call once the switch is made
    FileId slot2File = 0;       // the file that slot 2 holds or is about to load

    std::vector<GosubFrame> gosubFrames;
    std::vector<FileId> callerFiles;  // parallel to gosubFrames
    int gosubDepth = 0;
    int loopDepth = 0;  // loops owned by the current subroutine level
    std::vector<LoopFrame> loops;  // every active loop; its size is the total loop depth
    // Per subroutine depth: 0 none, 1 a branch of the current chain was taken, 2 the last
    // if/elseif condition was false.
    std::vector<uint8_t> ifState = std::vector<uint8_t>(8, 0);

    bool skipToNext = false;
    int textLineMarker = -1;  // line whose message prefix subroutine already ran
    int resumeOffset = 0;     // where the layout resumes inside the current text line
    bool resumingMidLine = false;  // the layout stopped at a wait inside the line
};

// Calling language: selects the argument interface and the error-report format.
enum class Language : int { Own = 1, Lua = 2, Squirrel = 3 };

// What a run prints or writes besides the game itself.
struct RunOptions {
    bool transcript = false;    // each laid-out text line to stdout as UTF-8
    uint32_t maxMs = 0;         // stop after this many engine milliseconds (0: no limit)
    EString framesDir;          // write presented frames as PNG here ("" none)
    std::vector<int> framesAt;  // only these frame numbers (1-based); empty: every frame
    std::vector<int> loseDeviceAt;  // simulate a device loss before these frames
    EString shotsDir;               // where scripted input saves its named shots ("" here)
    std::string audioOut;           // OS path: record everything mixed as a WAV ("" none)
    std::string pluginDirectory;    // OS path of the plug-in folder ("" means "plugin/")
    bool nullAudio = false;         // the null sound device (headless runs)
    bool strict = false;  // the first script error ends the run with kStrictExitStatus
    // --user-dir: the user folder (settings, read record, saves, Information.txt) for this
    // run, ending in "/"; "" lets loadSetting choose it.
    EString userDirectory;
};

// The exit status of a run that --strict stopped at a script error.
inline constexpr int kStrictExitStatus = 3;

struct Engine {
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- core: the tables keyed by name hash or FileId ---
    std::unordered_map<uint32_t, CommandEntry> commandTable;
    std::vector<CommandSpec> commandSpecs;
    std::unordered_set<uint32_t> defsubTable;
    std::unordered_map<uint32_t, BridgeCommand> bridgeCommandTable;
    std::unordered_map<uint32_t, LabelRecord> labelTable;
    std::unordered_map<FileId, ReadFlags> loadedScripts;
    std::unordered_map<FileId, EString> fileNameTable;

    // --- script variables ---
    Variables variables;
    // State of the engine's own `rand` generator (the classic C library sequence), seeded
    // with the calendar time at start-up.
    uint32_t randomState = 1;

    // --- core: the resident scripts and the interpreter ---
    ScriptSlot slots[3];
    InterpreterPosition position;
    char currentCommandName[128] = {};
    Language callingLanguage = Language::Own;
    bool quitRequested = false;
    // Jump mode rebuilds a saved position fast: image, text and sound commands record their
    // effect without visible work (the modes set it).
    bool jumpMode = false;
    int exitCode = 0;
    uint32_t startTime = 0;  // clock time when start-up finished (getStartTime)
    // The user command's argument text, read by getParam.
    EString parameterBuffer;
    RunOptions options;

    // The Lua and Squirrel bridges compose their own error texts (call-stack walk of their
    // VM); each sets its composer here when it starts. The argument is the message.
    std::function<EString(std::string_view)> luaErrorComposer;
    std::function<EString(std::string_view)> squirrelErrorComposer;

    // --- text: the message being shown (the message window grows this) ---
    Backlog backlog;  // the current entry holds the message being shown and its speaker
    int lastWaitKind = 0;
    MessageLanguage messageLanguage;
    uint32_t messagePrefixLabel = 0;  // preMessGosub (0 none)
    uint32_t messageSuffixLabel = 0;  // sufMessGosub (0 none)
    MessageState messages;

    // --- script containers, archives, loose files ---
    FileLayer files;
    // The scripts' own text list, file list and regular-expression library.
    ScriptFiles scriptFiles;

    // --- images and sprites (the screen geometry is the renderer's) ---
    SpriteTable sprites;
    ImageCache imageCache;
    Lookahead lookahead;  // declared after the cache: its thread stops before the cache goes
    SpecialSprites specialSprites;  // ssp_set text settings, setPosition

    // --- plug-in libraries loaded by loadLibrary (null until the first). Declared before
    // every subsystem: unloaded last, after the renderer has called their device hooks and
    // the script VMs holding their functions have closed. ---
    std::unique_ptr<PluginState, PluginStateDeleter> plugins;

    // --- renderer and platform shell (created with the engine, filled by `screen`) ---
    // The shell is declared first so the window outlives the device made on it.
    std::unique_ptr<ShellState> shell;
    std::unique_ptr<RendererState> renderer;
    // Fonts and the text layers (glyph textures live on the device above).
    std::unique_ptr<FontState> fonts;
    // The command-line arguments (index 0 the program), grown by later starts of the game.
    std::vector<EString> arguments;

    // --- user settings (setting.dat), the save directory and the save-slot flags ---
    Settings settings;
    PersistState persist;

    // --- folders: prefixes under which game data is read and diagnostics written ---
    EString dataDirectory;
    EString userFolder;

    // --- platform ---
    platform::Clock clock;
    platform::DialogSettings dialogs;

    // --- input: buttons, event wait, cursor (last: its glide thread reads the clock) ---
    InputState input;

    // --- sound: made by the first sound command (last: its workers read the clock and
    // the settings above) ---
    std::unique_ptr<SoundState> sound;
    // --- the Lua state and the Squirrel VM, made by the first loadLua / loadSqu (null until
    // then, so a game without them pays nothing). Declared last: closed first, while every
    // command their finalisers might call still has its state. ---
    std::unique_ptr<BridgeState, BridgeStateDeleter> bridges;
};

// Writes the running command's name (at most 127 bytes, zero-terminated).
void setCommandName(Engine& engine, std::string_view name);

// Asks the interpreter to stop after the current command.
inline void requestQuit(Engine& engine) { engine.quitRequested = true; }

// The engine plug-in exports talk to; null while none runs.
Engine* activeEngine();
void setActiveEngine(Engine* engine);

}  // namespace tsumugi

// Plug-in export: the address of the running command's name.
extern "C" const char* getErrorCmd();
