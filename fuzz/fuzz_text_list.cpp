// Text-list decoding under libFuzzer: any bytes as a file (Shift-JIS or UTF-16 by its
// first bytes), then every line read without its end and the list sorted with the flags
// taken from the last byte. Lines must cover the input exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/text_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    tsumugi::TextList list;
    tsumugi::decodeTextList(bytes, list);
    std::string joined;
    for (const tsumugi::EString& line : list.lines) {
        joined += line;
        if (tsumugi::lineText(list, line).size() > line.size()) std::abort();
    }
    const size_t bom = list.mode == tsumugi::kTextShiftJis ? 0 : 2;
    if (joined != bytes.substr(bom)) std::abort();
    const int flags = size ? data[size - 1] & 7 : 0;
    tsumugi::sortLines(list.lines, 0, list.lines.size(), flags);
    return 0;
}
