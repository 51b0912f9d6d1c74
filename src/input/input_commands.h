// Registration of the button, event-wait, cursor and key commands.
#pragma once

#include "core/engine.h"

namespace tsumugi {

void registerInputCommands(Engine& engine);
// The families registerInputCommands calls.
void registerButtonCommands(Engine& engine);
void registerEventWaitCommands(Engine& engine);

}  // namespace tsumugi
