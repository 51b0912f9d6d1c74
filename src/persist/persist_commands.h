// Registration of the settings and read-record commands.
#pragma once

#include "core/engine.h"

namespace tsumugi {

void registerSettingsCommands(Engine& engine);

}  // namespace tsumugi
