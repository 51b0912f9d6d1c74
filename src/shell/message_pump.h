// The message pump the wait loops call: one message at a time, dispatched to the window
// procedure, as the engine's loops were designed around.
#pragma once

#include <cstdint>

#include "core/engine.h"
#include "platform/events.h"

namespace tsumugi {

// A value for the event wait, posted to the window (wParam holds it).
inline constexpr uint32_t kMsgShellValue = platform::WM_APP + 1;

// Takes the oldest message (after collecting system events and messages from later
// starts), hands it to the window procedure and gives it back in `out` for the caller to
// examine. WM_QUIT is not dispatched: it raises the quit flag. False when none waits.
bool pumpMessage(Engine& engine, platform::Message& out);
// Pumps one message if one waits; true when the quit flag is set afterwards.
bool pumpOneMessage(Engine& engine);
// Pumps every waiting message; true when the quit flag is set afterwards.
bool pumpAllMessages(Engine& engine);

// Queues a message for the window (tests, scripted input).
void postMessage(Engine& engine, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

// The window procedure: what the main window does with each message.
void windowProc(Engine& engine, const platform::Message& message);

}  // namespace tsumugi
