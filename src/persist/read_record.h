// The already-read record of script text.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// Marks the text block starting at `line` read. A line without a read flag is reported in
// the error box as "既読チェックミス <line>/<flag count>".
void checkAlreadyRead(Engine& engine, int line, ReadFlags& flags);

}  // namespace tsumugi
