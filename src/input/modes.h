// The part of the auto and skip modes that the event wait needs; the mode commands
// (setAuto, setSkip, setJump ...) come later and build on these.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// Stops auto and skip (and the skip hold) and leaves the notification
// (skip x 2 + auto) x 16 + 1 for the next poll.
void stopAutoAndSkip(Engine& engine);

}  // namespace tsumugi
