// Static checks of a game's scripts for authors (tsumugi --lint): what can be known
// without running them, each finding with its file and line.
//
// The checks follow how the engine reads a script, not how an author might expect it to:
// a label line inside a text block is never indexed, an `if` without a blank after its ")"
// loses the next command's first letter, "<>" is not an operator. Each finding says what
// the engine will do and how to write what was meant.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"

namespace tsumugi {

struct LintScript {
    std::string name;  // as shown in findings, e.g. "script/0.txt"
    EString text;      // Shift-JIS, as the engine reads it
};

struct LintFinding {
    std::string file;
    int line = 0;          // 1-based
    std::string message;   // UTF-8
};

// Checks `scripts` against the engine's command table (registerCommands must have run).
// `resourceExists` answers for file names written as literals (images, sounds ...).
// Findings come sorted by file and line.
std::vector<LintFinding> lintScripts(const Engine& engine, const std::vector<LintScript>& scripts,
                                     const std::function<bool(std::string_view)>& resourceExists);

// tsumugi --lint for the game in the current folder: its script sources (every .txt below
// a folder named "script", UTF-8 or Shift-JIS) or, without sources, its script containers.
// Findings go to standard error. Returns the exit status: 0 clean, 1 when anything was
// reported or there were no scripts.
int lintGame(Engine& engine);

}  // namespace tsumugi
