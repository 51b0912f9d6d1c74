#include "files/text_list.h"

#include <algorithm>

namespace tsumugi {
namespace {

inline uint8_t u8(char c) {
    return static_cast<uint8_t>(c);
}

}  // namespace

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
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == lf[0] && bytes[i + 1] == lf[1]) {
                list.lines.emplace_back(bytes.substr(start, i + 2 - start));
                start = i + 2;
            }
        }
    }
    if (start < bytes.size()) list.lines.emplace_back(bytes.substr(start));
}

std::string_view lineText(const TextList& list, const EString& line) {
    std::string_view text = line;
    if (list.mode != kTextShiftJis) {
        // Only a complete line end is removed: a last line without one keeps all its bytes.
        const std::string_view lf = lineEnd(list.mode);
        if (text.size() >= 2 && text.substr(text.size() - 2) == lf) text.remove_suffix(2);
        return text;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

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
    if (first >= last || last > lines.size()) return;
    const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = lines.begin() + static_cast<std::ptrdiff_t>(last);
    const bool descending = flags & kSortDescending;
    auto ordered = [descending](std::string_view a, std::string_view b) {
        return descending ? b < a : a < b;
    };
    std::vector<size_t> order(last - first);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<EString> keys;
    if (flags & kSortNormalised) {
        keys.reserve(order.size());
        for (auto it = begin; it != end; ++it) keys.push_back(normalisedForSort(*it));
    }
    auto key = [&](size_t i) -> std::string_view {
        return keys.empty() ? std::string_view(*(begin + static_cast<std::ptrdiff_t>(i))) : keys[i];
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return ordered(key(a), key(b)); });
    std::vector<EString> sorted;
    sorted.reserve(order.size());
    size_t lastKept = 0;
    for (size_t i : order) {
        // Adjacent equal lines (equal as compared) collapse to the first.
        if ((flags & kSortUnique) && !sorted.empty()) {
            const std::string_view previous =
                keys.empty() ? std::string_view(sorted.back()) : keys[lastKept];
            if (previous == key(i)) continue;
        }
        sorted.push_back(std::move(*(begin + static_cast<std::ptrdiff_t>(i))));
        lastKept = i;
    }
    const size_t kept = sorted.size();
    std::move(sorted.begin(), sorted.end(), begin);
    lines.erase(begin + static_cast<std::ptrdiff_t>(kept), end);
}

}  // namespace tsumugi
