/*
 * Converts kana by running one substitution per table row over the whole text. convertKana turns
 * the mode letters into at most three column conversions, and convertColumn carries each out; the
 * library must already be loaded.
 */
#include "files/kana.h"

#include "files/regexp_library.h"

namespace tsumugi {
namespace {

using Column = const char* KanaRow::*;

bool convertColumn(const RegexpLibrary& library, EString& text, Column from, Column to,
                   EString& message) {
    for (const KanaRow& row : kKanaRows) {
        const std::string_view source = row.*from;
        const std::string_view target = row.*to;
        if (source == target || text.empty()) continue;
        EString op = "s/";
        op += source;
        op += '/';
        op += target;
        op += "/kg";
        EString out;
        const int r = regexpSubstitute(library, op, text, out, message);
        if (r < 0) return false;
        // On a count of 0 the substitution leaves out empty, so text is replaced only after a real
        // change. Rows already applied stay in text if a later one fails.
        if (r > 0) text = std::move(out);
    }
    return true;
}

}  // namespace

bool convertKana(const RegexpLibrary& library, EString& text, std::string_view mode,
                 EString& message) {
    auto has = [mode](char c) { return mode.find(c) != std::string_view::npos; };
    struct Step {
        char first, second;
        Column from, toFirst, toSecond;
    };
    // Each step works on the result of the one before: with "Cc", hiragana becomes katakana and
    // then turns back into hiragana.
    const Step steps[] = {
        {'C', 'h', &KanaRow::hiragana, &KanaRow::katakana, &KanaRow::halfWidth},
        {'c', 'k', &KanaRow::katakana, &KanaRow::hiragana, &KanaRow::halfWidth},
        {'H', 'K', &KanaRow::halfWidth, &KanaRow::hiragana, &KanaRow::katakana},
    };
    for (const Step& s : steps) {
        Column to = has(s.first) ? s.toFirst : has(s.second) ? s.toSecond : nullptr;
        if (to && !convertColumn(library, text, s.from, to, message)) return false;
    }
    return true;
}

}  // namespace tsumugi
