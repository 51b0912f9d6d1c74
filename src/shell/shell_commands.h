// The window commands scripts use: title, full screen, aspect and the screen's size.
#pragma once

#include "core/engine.h"

namespace tsumugi {

void registerShellCommands(Engine& engine);

}  // namespace tsumugi
