// Kana conversion between hiragana, katakana and half-width katakana, row by row through
// the regular-expression library's substitution (as scripts have always seen it behave).
#pragma once

#include <string_view>

#include "core/estring.h"
#include "files/file_state.h"

namespace tsumugi {

struct KanaRow {
    const char* hiragana;
    const char* katakana;
    const char* halfWidth;
};
constexpr int kKanaRowCount = 90;
extern const KanaRow kKanaRows[kKanaRowCount];

// Converts text in place by the mode letters: "C" hiragana -> katakana, else "h" hiragana
// -> half-width; then "c" katakana -> hiragana, else "k" katakana -> half-width; then "H"
// half-width -> hiragana, else "K" half-width -> katakana. False (with the library's
// message) when a substitution fails.
bool convertKana(const RegexpLibrary& library, EString& text, std::string_view mode,
                 EString& message);

}  // namespace tsumugi
