// Registration of the built-in commands. Each family of commands has one registration
// function, called in a fixed order at start-up (the general built-ins first).
#pragma once

#include <string_view>

#include "core/engine.h"
#include "script/arguments.h"

namespace tsumugi {

// Registers every command into the command table (and the list the bridges read).
void registerCommands(Engine& engine);

// A command for the languages in `languages`, reading its arguments through the
// interface. Replaces an existing entry of the same name.
void registerCommand(Engine& engine, const char* name, CommandImpl impl,
                     uint8_t languages = kInAll);
// An own-language command that reads its raw argument text.
void registerRawCommand(Engine& engine, const char* name, RawCommand raw);

// Runs the own-language entry of a command with its argument text.
void runOwnCommand(Engine& engine, const CommandEntry& entry, std::string_view arguments);

// The families.
void registerVariableCommands(Engine& engine);
void registerFlowCommands(Engine& engine);
void registerGeneralCommands(Engine& engine);

}  // namespace tsumugi
