// The auto, skip and jump modes: starting and stopping them with their notifications, the
// rules applied at the start of each message, and the mode commands.
//
// Notifications are left in engine.input.modes.notification and reported once by the next
// poll: (skip x 2 + auto) x 16 + 1 when modes stop, 2 auto started (34 when skip was on),
// 3 skip started (19 when auto was on), 65 jump mode ended.
#pragma once

#include <cstdint>

#include "core/engine.h"

namespace tsumugi {

// Stops auto and skip (and the skip hold) and leaves the notification
// (skip x 2 + auto) x 16 + 1 for the next poll.
void stopAutoAndSkip(Engine& engine);
// Auto on, skip off; notification 2 (34 when skip was on).
void startAuto(Engine& engine);
// Skip and the skip hold on, auto off; notification 3 (19 when auto was on).
void startSkip(Engine& engine);
// Whether skip may start now: the window is visible and the current message was read
// before, or AlreadyReadSkip lets skip run through unread text too.
bool skipMayStart(const Engine& engine);

// Jump mode of the given kind (1 setJump, 2 back to an earlier message, 4 fileJump): auto
// and skip stop without a notification; image, text and sound commands record their
// effect without visible work.
void startJumpMode(Engine& engine, int kind);
// Jump mode ends: skip and its hold off, notification 65, the pending sprite changes
// committed and the sounds held back while jumping started.
void endJumpMode(Engine& engine);

// At the start of each message, with the message's read flag (before this visit): ends a
// jump at its target or at unread text, stops skip at unread text, starts skip by itself
// over read text when AlreadyReadAutoSkip asks for it, and marks the message read.
void applyMessageReadRules(Engine& engine, FileId file, int line, uint8_t& readFlag);

void registerModeCommands(Engine& engine);

}  // namespace tsumugi
