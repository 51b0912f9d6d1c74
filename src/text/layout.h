// Laying out message text: one script line (or a script string) is placed character by
// character on the main text layer, with ruby on the ruby layer, inline commands run as
// they are met, and the text logged into the current backlog entry.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/engine.h"

namespace tsumugi {

// Lays out `text` (the whole script line) from the interpreter's resume offset, and sets
// the last wait kind. `nextLength` and `afterNextLength` are the lengths of the first
// tokens of the two following lines (0 past the end). Returns false to stop the
// interpreter (a quit was requested inside, or an inline command failed).
bool layoutText(Engine& engine, std::string_view text, size_t nextLength, size_t afterNextLength);

// setMessStr: a script string laid out like a text line, from its start to its end.
bool layoutString(Engine& engine, std::string_view text);

// resetMess: the current backlog entry laid out again into the emptied layers, shown at once.
void relayoutBacklog(Engine& engine);

// Moves the pen to the start of the next line (column and x at the indent).
void advanceLine(Engine& engine);

// The pixel size of a design font size at the render scale.
int messagePixelSize(const Engine& engine, int size);
double messageScale(const Engine& engine);
// Re-opens both layers at the window's font size (ruby at half).
void reopenMessageFonts(Engine& engine);
// Empties both text layers and the ruby appearance list.
void clearMessageLayers(Engine& engine);

// The transcript line of a text line: the speaker in 【 】 when the message has one, then
// the line's raw text from the resume offset without its trailing carriage return.
EString transcriptLine(const Engine& engine, std::string_view text);

}  // namespace tsumugi
