// The scripts' text list: decoding a file into lines in one of three encodings, the line
// ends of each, and sorting with the optional kana- and case-insensitive comparison.
#pragma once

#include <string_view>
#include <vector>

#include "files/file_state.h"

namespace tsumugi {

// The two-byte line end of a mode: CR LF, or the LF unit in either byte order.
std::string_view lineEnd(uint16_t mode);

// Replaces the list with the lines of `bytes`: a byte-order mark FF FE or FE FF selects
// UTF-16 (and is dropped), otherwise Shift-JIS. Each line keeps its line end; a rest after
// the last line end is the last line. In UTF-16 an odd last byte ends up in the last line.
void decodeTextList(std::string_view bytes, TextList& list);

// A line's text without its line end (UTF-16: the last two bytes when they are the LF
// unit; Shift-JIS: trailing CR and LF bytes).
std::string_view lineText(const TextList& list, const EString& line);

// The comparison copy: katakana as hiragana, full-width and ASCII capitals as small letters.
EString normalisedForSort(std::string_view text);

constexpr int kSortUnique = 1;
constexpr int kSortDescending = 2;
constexpr int kSortNormalised = 4;

// Sorts lines [first, last) stably with the flags above.
void sortLines(std::vector<EString>& lines, size_t first, size_t last, int flags);

}  // namespace tsumugi
