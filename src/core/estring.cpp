/*
 * Classifies each byte value once, at compile time, into two 256-entry tables, so that the inline
 * tests in the header cost one load and one mask. Trimming uses the same tables. Bytes are cast to
 * uint8_t before a lookup, because a negative char would index outside the table.
 */
#include "core/estring.h"

namespace tsumugi {
namespace cc {
namespace {

constexpr bool inRange(int b, int lo, int hi) { return b >= lo && b <= hi; }

constexpr uint32_t classesOf(int b) {
    const bool upper = inRange(b, 'A', 'Z');
    const bool lower = inRange(b, 'a', 'z');
    const bool digit = inRange(b, '0', '9');
    const bool letter = upper || lower;
    const bool nameChar = letter || digit || b == '.' || b == '@' || b == '_';
    // This range lies between the two lead-byte ranges, so a half-width kana is never taken for a
    // lead byte.
    const bool halfKana = inRange(b, 0xA1, 0xDF);
    uint32_t c = 0;
    if (letter) c |= kLetter;
    if (nameChar) c |= kCommandName;
    if (nameChar || b == '-') c |= kLiteralStart;
    if (upper) c |= kUpper;
    if (lower) c |= kLower;
    if (inRange(b, 0x81, 0x9F) || inRange(b, 0xE0, 0xFC)) c |= kLead;
    if (nameChar || halfKana) c |= kLabel;
    if (nameChar || halfKana || b == '"' || b == '\'') c |= kIdentifier;
    // NUL counts as non-blank, so trimming keeps it.
    if (b != 0x09 && b != 0x0A && b != 0x0D && b != 0x20) c |= kNonBlank;
    if (b == 0x09 || b == 0x20) c |= kBlank;
    if (b == 0x00 || b == '*') c |= kNoOp;
    if (digit) c |= kDigitStart;
    if (digit || b == '.') c |= kDecimal;
    if (digit || inRange(b, 'A', 'F') || inRange(b, 'a', 'f')) c |= kHexDigit;
    return c;
}

constexpr std::array<uint32_t, 256> buildClasses() {
    std::array<uint32_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = classesOf(b);
    return t;
}

constexpr std::array<uint8_t, 256> buildDigitValues() {
    std::array<uint8_t, 256> t{};
    for (int b = '0'; b <= '9'; ++b) t[b] = static_cast<uint8_t>(b - '0');
    // V gives 21 + 10 = 31. Bytes that are no digit stay 0, the same as '0', so a caller must test
    // the class first.
    for (int b = 'A'; b <= 'V'; ++b) t[b] = static_cast<uint8_t>(b - 'A' + 10);
    for (int b = 'a'; b <= 'v'; ++b) t[b] = static_cast<uint8_t>(b - 'a' + 10);
    return t;
}

}  // namespace

const std::array<uint32_t, 256> kClassTable = buildClasses();
const std::array<uint8_t, 256> kDigitValue = buildDigitValues();

}  // namespace cc

std::string_view trimBlanks(std::string_view text) {
    // Scanning back bytewise is sound because Shift-JIS trail bytes start at 0x40, above every
    // blank. All-blank text ends with begin == end and gives an empty view. The result points into
    // the caller's bytes.
    size_t begin = 0, end = text.size();
    while (begin < end && !cc::isNonBlank(static_cast<uint8_t>(text[begin]))) ++begin;
    while (end > begin && !cc::isNonBlank(static_cast<uint8_t>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace tsumugi
