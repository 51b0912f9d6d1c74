/*
 * Fills the two places where commands are looked up and runs the own-language ones. commandTable
 * maps the CRC-32 of a name to its entry, while commandSpecs lists the interface commands for the
 * bridges. An entry made here holds either a raw handler or an interface one, and runOwnCommand
 * chooses between them.
 */
#include "script/commands.h"

#include "graphics/image_cache.h"
#include "graphics/sprite.h"
#include "graphics/text_sprites.h"
#include "movie/animation.h"
#include "input/input_commands.h"
#include "input/modes.h"
#include "persist/save.h"
#include "persist/persist_commands.h"
#include "render/device.h"
#include "script/bridges.h"
#include "shell/shell_commands.h"
#include "sound/sound.h"
#include "text/font_state.h"
#include "text/message_language.h"
#include "text/message_window.h"
#include "util/diagnostics.h"
#include "util/plugins.h"

namespace tsumugi {

void registerCommand(Engine& engine, const char* name, CommandImpl impl, uint8_t languages) {
    // A command without kInOwn gets no table entry and appears in commandSpecs alone, with its
    // language mask.
    if (languages & kInOwn) engine.commandTable[crc32(name)] = CommandEntry{nullptr, impl};
    engine.commandSpecs.push_back(CommandSpec{name, impl, languages});
}

void registerRawCommand(Engine& engine, const char* name, RawCommand raw) {
    engine.commandTable[crc32(name)] = CommandEntry{raw, nullptr};
}

void runOwnCommand(Engine& engine, const CommandEntry& entry, std::string_view arguments) {
    if (entry.raw) {
        entry.raw(engine, arguments);
        return;
    }
    // The adapter lets the same implementation that serves the other languages read own-language
    // argument text.
    OwnArguments args(engine, arguments);
    entry.impl(engine, args);
}

// Order matters: when two families register the same own-language name, the later call takes over
// the table entry.
void registerCommands(Engine& engine) {
    registerGeneralCommands(engine);
    registerVariableCommands(engine);
    registerFlowCommands(engine);
    registerCacheCommands(engine);
    registerSpriteCommands(engine);
    registerTextSpriteCommands(engine);
    registerShellCommands(engine);
    registerDiagnosticCommands(engine);
    registerRenderCommands(engine);
    registerMessageLanguageCommands(engine);
    registerFontCommands(engine);
    registerMessageCommands(engine);
    registerBacklogCommands(engine);
    registerInputCommands(engine);
    registerModeCommands(engine);
    registerSettingsCommands(engine);
    registerSaveCommands(engine);
    registerSoundCommands(engine);
    registerMovieCommands(engine);
    registerPluginCommands(engine);
    registerBridgeCommands(engine);
}

}  // namespace tsumugi
