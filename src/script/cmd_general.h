// Helpers shared by the built-in commands: argument checks, and what the general
// commands (cmd_general, cmd_strings, cmd_time) share among themselves.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "script/arguments.h"

namespace tsumugi {

void registerStringCommands(Engine& engine);
void registerTimeCommands(Engine& engine);
void registerFileCommands(Engine& engine);
void registerTextListCommands(Engine& engine);
void registerRegexpCommands(Engine& engine);

// print's own-language text once the regular-expression library is loaded: each backslash
// followed by "n" turned into a line feed (unchanged while the library is not loaded).
EString printSubstitution(Engine& engine, std::string_view text);

// Reports "引数の数が不正です" unless the command has `wanted` arguments, counting
// `results` result positions; true when the count is right.
bool checkArgumentCount(Engine& engine, ArgumentInterface& args, int results, int wanted);
// A command's entry: records its name for error reports, then reports "引数の数が不正です"
// unless it has least..most arguments (counting `results` result positions).
bool enterCommand(Engine& engine, ArgumentInterface& args, const char* name, int results,
                  int least, int most = INT_MAX);
// Argument i as an integer, or `fallback` when the script left it out.
int optionalInt(ArgumentInterface& args, int i, int fallback);

// The 16-bit little-endian units of UTF-16 data up to its first zero unit (or its end; an
// odd last byte is ignored). Script strings hold UTF-16 as plain bytes.
std::vector<uint16_t> utf16Units(std::string_view bytes);

}  // namespace tsumugi
