// Script source model: splitting text into lines, lines into tokens, statements into
// pieces. Runs once per script when it is read; the interpreter never re-scans a line
// except for the expressions inside argument texts.
//
// A line whose first byte is a letter is a command line: pairs of command name and
// argument text. Any other line is one token (text, label, or empty). Shift-JIS two-byte
// characters are stepped over as a whole everywhere.
#pragma once

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/estring.h"
#include "script/script_store.h"

namespace tsumugi {

// Calls `emit` for each line (its bytes without the line feed, 1-based line number). The
// bytes after the last line feed form a final line only when there are at least two.
void splitLines(std::string_view text,
                const std::function<void(std::string_view line, int number)>& emit);

// Splits at `separator` outside quoted stretches, trimming each piece of blanks. A quote
// (" or ') opens a stretch only when the same quote occurs again later. With
// `commentsEnd`, ";" or "//" outside quotes ends the list and empty pieces are dropped
// (statements); without it every piece is kept (arguments). An empty text gives no pieces.
std::vector<std::string_view> splitPieces(std::string_view text, char separator,
                                          bool commentsEnd);

// The names the tokenizer registers as it meets their declarations, so that the
// interpreter knows them before the declaring lines run.
struct TokenizerTables {
    std::unordered_set<uint32_t>* defsubs = nullptr;
    std::function<void(uint32_t)> declareBridge;  // funcLua / funcSqu first piece
};

// Appends one ScriptLine for `line` to `out`.
void tokenizeLine(std::string_view line, std::vector<ScriptLine>& out,
                  const TokenizerTables& tables);

// The name of a label line ("*" already checked): the bytes after "*" up to a tab, space,
// "/", ":", carriage return, or the end.
std::string_view labelNameOf(std::string_view labelLine);

}  // namespace tsumugi
