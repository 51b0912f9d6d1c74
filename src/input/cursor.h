// The cursor as the game sees it: design pixels, kept from the mouse messages the pump
// passes on; moving the system cursor; hiding it when idle; the glide of setCursorPos; the
// keys held; keeping the system awake.
#pragma once

#include "core/engine.h"
#include "platform/events.h"

namespace tsumugi {

// The game's screen in design pixels (0 x 0 while nobody knows it yet).
void designScreenSize(const Engine& engine, int& width, int& height);
// Client pixels of the window <-> design pixels of the game's screen (the picture's
// rectangle in the client area maps onto the whole design screen).
void clientToDesign(const Engine& engine, int cx, int cy, int& x, int& y);
void designToClient(const Engine& engine, int x, int y, int& cx, int& cy);

// The pump shows every message here first: cursor position and movement, keys held,
// keyboard use.
void noteInputMessage(Engine& engine, const platform::Message& message);

// Puts the cursor on design point (x, y) at once, the system's cursor too.
void moveCursorTo(Engine& engine, int x, int y);
// setCursorPos: nothing unless the CursorMove setting is on; speed 0 (or less) jumps,
// otherwise the cursor glides there, taking longer for a longer way and a higher speed.
void setCursorPosition(Engine& engine, int x, int y, int speed);
// True while a glide runs; applies the glide's latest position first.
bool glideInProgress(Engine& engine);
// Waits (on the engine clock) for a running glide to end and joins its worker.
void finishGlide(Engine& engine);

// Hides the cursor CursorClear milliseconds after its last movement (0: never).
void updateCursorHiding(Engine& engine);
// With PowerSaver on, tells the system at most every 30 s that the player is there.
void keepSystemAwake(Engine& engine);

// getPushKey: the key is held, by the pumped messages or by the system's own record.
bool keyHeld(const Engine& engine, int vk);

}  // namespace tsumugi
