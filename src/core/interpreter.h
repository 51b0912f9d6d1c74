// The interpreter loop: executes the current slot's lines one statement at a time on the
// main thread. It never waits or draws by itself; commands that take time run their own
// loops and return.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// Runs from the current position until the last line of the current slot has run, a quit
// is requested, or the text layout asks to stop.
void runInterpreter(Engine& engine);

// Requests the quit when a stop signal arrived (exit status 128 + the signal) or the clock
// has reached --max-ms. True when a quit is requested. (The interpreter also counts the
// statements it runs toward --max-ms under the virtual clock.)
bool checkRunLimits(Engine& engine);
// The stop-signal half alone, for wait loops (which leave --max-ms to the interpreter).
bool checkStopSignal(Engine& engine);

// Carries out a pending slot switch and the pending label call it brings.
void applyPendingSwitch(Engine& engine);

// Reads a script into a slot: empties the slot, then reads, tokenises and stores it.
bool readScriptIntoSlot(Engine& engine, int slot, FileId file);

}  // namespace tsumugi
