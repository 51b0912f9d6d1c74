// The find box that findText opens: a small modeless box over the game window where the
// player types a text to search for (drawn by the overlay, shell/overlay.h, so it never
// enters the game's frames). Its requests reach the script through the event wait
// (event 263: the request flags as code, the text as the fourth result). Made on first use.
#pragma once

#include "core/engine.h"
#include "platform/events.h"

namespace tsumugi {

// Request flags, with the values scripts know from the system's find dialog.
inline constexpr int kFindDown = 0x1;  // search towards the end
inline constexpr int kFindMatchCase = 0x4;
inline constexpr int kFindNext = 0x8;     // the player asked for the next match
inline constexpr int kFindClosed = 0x40;  // the box was closed
// The search text holds at most this many bytes (a character is never cut in half).
inline constexpr size_t kFindTextBytes = 79;

struct FindBox {
    bool open = false;
    EString text;           // kept between openings, as the system dialog keeps it
    int flags = kFindDown;  // direction and case, as last chosen
};

// findText: opens the box (direction down), or keeps it open.
void openFindBox(Engine& engine);
bool findBoxOpen(const Engine& engine);

// The pump hands every message here first. While the box is open it takes the keyboard:
// typed text, Backspace, Enter (find next), Up/Down (direction), Tab (match case), Escape
// (close). True when the message was the box's; the caller then ignores it.
bool findBoxMessage(Engine& engine, const platform::Message& message);

}  // namespace tsumugi
