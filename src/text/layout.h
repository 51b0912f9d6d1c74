// Laying out one line of message text.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/engine.h"

namespace tsumugi {

// Lays out `text` (the whole script line) from the interpreter's resume offset, and sets
// the last wait kind. `nextLength` and `afterNextLength` are the lengths of the first
// tokens of the two following lines (0 past the end). Returns false to stop the
// interpreter (a quit was requested inside).
bool layoutText(Engine& engine, std::string_view text, size_t nextLength, size_t afterNextLength);

// The transcript line of a text line: the speaker in 【 】 when the message has one, then
// the line's raw text from the resume offset without its trailing carriage return.
EString transcriptLine(const Engine& engine, std::string_view text);

}  // namespace tsumugi
