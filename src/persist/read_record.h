// The already-read record of script text.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// A new message starts at `line` of the current script: its read flag before this visit
// becomes the current line's, the mode rules run (input/modes.h) and the flag is set. A
// line without a read flag is reported in the error box as
// "既読チェックミス <line>/<flag count>".
void checkAlreadyRead(Engine& engine, int line, ReadFlags& flags);

}  // namespace tsumugi
