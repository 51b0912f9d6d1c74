// The engine's life: start-up, the interpreter run, and shutdown.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// The start-up sequence. False when the engine cannot start (already reported).
bool startEngine(Engine& engine);
// Releases what the run built, in the fixed order.
void shutdownEngine(Engine& engine);
// Start-up, interpreter, shutdown. Returns the process exit status: 0 after a normal end,
// 1 when start-up failed.
int runEngine(Engine& engine);

// Reads every script container and indexes every script in it. False when a script could
// not be read or indexed.
bool loadGameScripts(Engine& engine);

}  // namespace tsumugi
