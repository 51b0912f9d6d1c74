// Start-up and shutdown in their fixed orders. Steps that belong to subsystems still to
// come are named where they go.
#include "core/startup.h"

#include <ctime>

#include "core/interpreter.h"
#include "core/report.h"
#include "graphics/lookahead.h"
#include "persist/settings_files.h"
#include "platform/memory.h"
#include "render/device.h"
#include "script/commands.h"
#include "script/container_reader.h"
#include "script/script_index.h"
#include "sound/sound.h"

namespace tsumugi {
namespace {

constexpr std::string_view kStartScriptMissing =
    "\x8a\x4a\x8e\x6e\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67\x82\xaa\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";  // 開始スクリプトが読み込めませんでした

// Reads and indexes every script in the container index, each once from its newest
// location. The read flags of a file are rebuilt from scratch, never appended to.
bool indexAllScripts(Engine& engine) {
    for (const auto& [id, entry] : engine.files.containerIndex) {
        std::string_view text;
        if (!readScriptBytes(engine, id, text)) return false;
        setCommandName(engine, fileIdText(id));
        ReadFlags& flags = engine.loadedScripts[id];
        flags = ReadFlags{};
        if (!indexScript(engine, id, text, flags)) return false;
    }
    return true;
}

bool loadStartScripts(Engine& engine) {
    const FileId start = fileIdOf(kStartScript);
    if (!engine.loadedScripts.count(start)) {
        errorBox(engine, kStartScriptMissing);
        return false;
    }
    engine.slots[0].displayName = kStartScript;
    if (!readScriptIntoSlot(engine, 0, start)) return false;
    const FileId second = fileIdOf(kSecondScript);
    if (engine.files.containerIndex.count(second)) {
        engine.slots[1].displayName = kSecondScript;
        if (!readScriptIntoSlot(engine, 1, second)) return false;
    }
    return true;
}

}  // namespace

bool loadGameScripts(Engine& engine) {
    // Every index is read first so that each script is unpacked once, from the container
    // that holds its newest version.
    if (!forEachScriptContainer(engine, [](const EString&) { return true; })) return false;
    return indexAllScripts(engine);
}

bool startEngine(Engine& engine) {
    setActiveEngine(&engine);
    engine.randomState = static_cast<uint32_t>(std::time(nullptr));
    readArchiveIndexes(engine);
    // The sprite, backlog and save-slot tables start cleared with their subsystems; the
    // hanging set is built here once the message window exists. The image operations build
    // their lookup tables on first use (once, whichever thread comes first), so a game
    // that never blends or filters never pays for them.
    engine.imageCache.capacity =
        cacheCapacityFor(engine.settings.CacheMaxSize, engine.settings.CacheAutoSize != 0,
                         platform::availablePhysicalMemory());
    registerCommands(engine);
    if (!loadGameScripts(engine) || engine.quitRequested) return false;
    if (!loadStartScripts(engine)) return false;
    engine.startTime = engine.clock.timeGetTime();
    return true;
}

void shutdownEngine(Engine& engine) {
    stopLookahead(engine);
    // The player's settings and what they have read survive however the game ends (once
    // loadSetting has chosen where they live).
    writeSettingsFile(engine);
    writeReadRecord(engine);
    InterpreterPosition& pos = engine.position;
    pos.gosubFrames.clear();
    pos.callerFiles.clear();
    pos.gosubDepth = 0;
    engine.defsubTable.clear();
    for (ScriptSlot& slot : engine.slots) slot = ScriptSlot{};
    engine.fileNameTable.clear();
    engine.labelTable.clear();
    engine.loadedScripts.clear();
    releaseRenderer(engine);
    shutdownSound(engine);
    engine.files.archiveIndex.clear();
    engine.files.containerIndex.clear();
    if (activeEngine() == &engine) setActiveEngine(nullptr);
}

int runEngine(Engine& engine) {
    if (!startEngine(engine)) {
        if (activeEngine() == &engine) setActiveEngine(nullptr);
        return 1;
    }
    runInterpreter(engine);
    shutdownEngine(engine);
    return engine.exitCode;
}

}  // namespace tsumugi
