// The event wait: one poll per call, returning one input event, then one frame.
#pragma once

#include "core/engine.h"
#include "platform/events.h"

namespace tsumugi {

// Wheel deltas add up to this many units per step (120 / 3 scroll lines).
inline constexpr int kWheelStep = 40;

// One poll (the P variants set skipKeys): hover changes, the pending mode notification,
// one window message, the special sources, the auto timer and skip mode.
InputEvent pollInput(Engine& engine, bool skipKeys);
// A poll followed by one frame: what the eventWait commands do.
InputEvent waitForEvent(Engine& engine, bool skipKeys);
// One frame: the pending sprite changes are shown and the frame presented (which also
// paces); without a renderer the engine clock sleeps 1 ms instead.
void letFramePass(Engine& engine);

// What one window message means to the game; false when nothing.
bool examineMessage(Engine& engine, const platform::Message& message, bool skipKeys,
                    InputEvent& out);

}  // namespace tsumugi
