/*
 * Splits a file's bytes into the lines of a text list and sorts ranges of such lines. The mode
 * that decodeTextList stores in the list is what lineText later uses to know which line end to
 * strip, so the two have to see the same list. Lines keep their line ends in storage, and
 * sortLines compares them with those bytes included. The normalised sort builds a folded key for
 * each line, orders by the key and then puts the untouched lines back.
 */
#include "files/text_list.h"

#include <algorithm>

namespace tsumugi {
namespace {

inline uint8_t u8(char c) {
    return static_cast<uint8_t>(c);
}

}  // namespace

// The UTF-16 line ends contain a zero byte, so their length is given explicitly; built from the
// bare literal, the view would stop at that zero.
std::string_view lineEnd(uint16_t mode) {
    switch (mode) {
        case kTextUtf16Le:
            return std::string_view("\x0A\x00", 2);
        case kTextUtf16Be:
            return std::string_view("\x00\x0A", 2);
        default:
            return "\r\n";
    }
}

void decodeTextList(std::string_view bytes, TextList& list) {
    list.lines.clear();
    list.mode = kTextShiftJis;
    if (bytes.size() >= 2 && u8(bytes[0]) == 0xFF && u8(bytes[1]) == 0xFE)
        list.mode = kTextUtf16Le;
    else if (bytes.size() >= 2 && u8(bytes[0]) == 0xFE && u8(bytes[1]) == 0xFF)
        list.mode = kTextUtf16Be;
    size_t start = 0;
    if (list.mode == kTextShiftJis) {
        // A lead byte is stepped over together with its trail byte, so the search for LF looks at
        // character starts. A lead byte at the very end moves i past the size, which just ends the
        // loop, as the rest is cut from start.
        for (size_t i = 0; i < bytes.size();) {
            if (bytes[i] == '\n') {
                list.lines.emplace_back(bytes.substr(start, i + 1 - start));
                start = ++i;
            } else {
                i += cc::isLead(u8(bytes[i])) ? 2 : 1;
            }
        }
    } else {
        const std::string_view lf = lineEnd(list.mode);
        start = 2;
        // Stepping by whole units from offset 2 keeps the search aligned: in little-endian text
        // the bytes 0A 00 count as a line end when they form one unit, not when they straddle two.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == lf[0] && bytes[i + 1] == lf[1]) {
                list.lines.emplace_back(bytes.substr(start, i + 2 - start));
                start = i + 2;
            }
        }
    }
    // Nothing is added when the text ends in a line end, so an empty file, or one with just a
    // byte-order mark, gives no lines.
    if (start < bytes.size()) list.lines.emplace_back(bytes.substr(start));
}

std::string_view lineText(const TextList& list, const EString& line) {
    std::string_view text = line;
    if (list.mode != kTextShiftJis) {
        // Only a complete line end is removed: a last line without one keeps all its bytes.
        const std::string_view lf = lineEnd(list.mode);
        // A CR before the LF unit stays in the returned text in the UTF-16 modes, whereas the
        // Shift-JIS loop below strips both.
        if (text.size() >= 2 && text.substr(text.size() - 2) == lf) text.remove_suffix(2);
        return text;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Each replacement has the same length as what it replaces, so the folding works in place and the
// copy keeps its size.
EString normalisedForSort(std::string_view text) {
    EString out(text);
    for (size_t i = 0; i < out.size();) {
        const uint8_t b = u8(out[i]);
        if (cc::isLead(b) && i + 1 < out.size()) {
            const uint8_t t = u8(out[i + 1]);
            // Katakana skip the code 0x837F that hiragana do not, so the two halves of the
            // katakana rows sit at different distances from their hiragana; full-width
            // small letters start at 0x8281, one past the capitals' distance of 0x20.
            if (b == 0x83 && ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0x93))) {
                // Worked values: 83 40 becomes 82 9F and 83 7E becomes 82 DD, then 83 80 becomes
                // 82 DE, so the results run on without a gap.
                out[i] = static_cast<char>(0x82);
                out[i + 1] = static_cast<char>(t + (t < 0x80 ? 0x5F : 0x5E));
            } else if (b == 0x82 && t >= 0x60 && t <= 0x79) {
                out[i + 1] = static_cast<char>(t + 0x21);
            }
            i += 2;
            continue;
        }
        if (b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b + 32);
        ++i;
    }
    return out;
}

void sortLines(std::vector<EString>& lines, size_t first, size_t last, int flags) {
    // An empty or reversed range, or one reaching past the list, leaves the lines untouched.
    if (first >= last || last > lines.size()) return;
    const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(first);
    auto end = lines.begin() + static_cast<std::ptrdiff_t>(last);
    const bool descending = flags & kSortDescending;
    auto ordered = [descending](std::string_view a, std::string_view b) {
        return descending ? b < a : a < b;
    };
    if (!(flags & kSortNormalised)) {
        // The stored bytes are compared, line end included, so a last line "a" without CR LF is
        // not a duplicate of an earlier "a" with one.
        std::stable_sort(begin, end,
                         [&](const EString& a, const EString& b) { return ordered(a, b); });
        if (flags & kSortUnique) lines.erase(std::unique(begin, end), end);
        return;
    }
    // Each line travels with its comparison copy.
    std::vector<std::pair<EString, EString>> keyed;
    keyed.reserve(last - first);
    for (auto it = begin; it != end; ++it)
        keyed.emplace_back(normalisedForSort(*it), std::move(*it));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return ordered(a.first, b.first); });
    if (flags & kSortUnique) {
        // Adjacent lines equal as compared collapse to the first.
        keyed.erase(std::unique(keyed.begin(), keyed.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    keyed.end());
    }
    auto out = begin;
    // With duplicates dropped, out stops short of end; the moved-from lines left between them are
    // erased below.
    for (auto& k : keyed) *out++ = std::move(k.second);
    lines.erase(out, end);
}

}  // namespace tsumugi
