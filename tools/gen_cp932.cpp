// gen_cp932 OUT.cpp: writes the engine's code-page-932 tables as a C++ source.
//
// The mappings come from the C library's iconv "CP932", one code at a time with a fresh
// conversion state, so that no code influences another. On top of them the engine's own
// fixed exceptions are applied (see applySingleExceptions and friends); the unit tests
// compare the generated tables with iconv again and allow exactly these exceptions.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kPairBase = 0x8140;  // first double-byte code in the table
constexpr uint32_t kPairCount = 0x10000 - kPairBase;

// Converts the bytes with cd after a reset; returns the output bytes, or nothing when
// iconv rejects any part of the input or leaves some of it unconsumed.
std::vector<uint8_t> convert(iconv_t cd, const uint8_t* in, size_t inLength) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char input[8];
    for (size_t i = 0; i < inLength; ++i) input[i] = static_cast<char>(in[i]);
    char output[32];
    char* inPtr = input;
    char* outPtr = output;
    size_t inLeft = inLength, outLeft = sizeof output;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
        return {};
    }
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return {};
    return std::vector<uint8_t>(output, outPtr);
}

// One Shift-JIS character to one UTF-16 unit (0 when undefined or not a single unit).
uint16_t decode(iconv_t toUtf16, const uint8_t* bytes, size_t length) {
    const std::vector<uint8_t> out = convert(toUtf16, bytes, length);
    if (out.size() != 2) return 0;
    return static_cast<uint16_t>(out[0] << 8 | out[1]);
}

// One UTF-16 unit to a Shift-JIS code (0 when it cannot be encoded).
uint16_t encode(iconv_t fromUtf16, uint16_t unit) {
    const uint8_t in[2] = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit)};
    const std::vector<uint8_t> out = convert(fromUtf16, in, 2);
    if (out.size() == 1) return out[0];
    if (out.size() == 2) return static_cast<uint16_t>(out[0] << 8 | out[1]);
    return 0;
}

bool isLead(uint32_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

void applySingleExceptions(std::vector<uint16_t>& single) {
    // Only ASCII and the half-width katakana are single characters.
    for (uint32_t b = 0; b < 256; ++b) {
        if (b == 0x7F || b == 0x80 || b == 0xA0 || b >= 0xE0) single[b] = 0;
        if (b >= 0x81 && b <= 0x9F) single[b] = 0;
    }
}

void applyPairExceptions(std::vector<uint16_t>& pair) {
    auto at = [&](uint32_t code) -> uint16_t& { return pair[code - kPairBase]; };
    for (uint32_t code = kPairBase; code <= 0xFFFF; ++code) {
        if (!isLead(code >> 8)) at(code) = 0;
        if (code >= 0xF040 && code <= 0xF9FC) at(code) = 0;  // user-defined rows
    }
    at(0x81CA) = 0x00AC;
    at(0xFAA0) = 0x5FB7;
    at(0xFAA1) = 0x5FDE;
    at(0x83B7) = 0x2664;
    at(0x83B8) = 0x2660;
    at(0x83B9) = 0x2662;
    at(0x83BA) = 0x2666;
}

void applyReverseExceptions(std::vector<uint16_t>& reverse) {
    for (uint32_t unit = 0xE000; unit <= 0xF8FF; ++unit) reverse[unit] = 0;  // private use
    reverse[0x0010] = 0;
    reverse[0x007F] = 0;
    reverse[0x0080] = 0;
    reverse[0x00A5] = 0x5C;
    reverse[0x203E] = 0x7E;
    reverse[0x00AC] = 0x81CA;
    reverse[0xFFE2] = 0xEEF9;
}

void writeTable(FILE* f, const char* name, const std::vector<uint16_t>& table) {
    std::fprintf(f, "extern const uint16_t %s[%zu] = {\n", name, table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        std::fprintf(f, "0x%04X,%s", table[i], (i % 16 == 15) ? "\n" : "");
    }
    std::fprintf(f, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_cp932 OUT.cpp\n");
        return 1;
    }
    iconv_t toUtf16 = iconv_open("UTF-16BE", "CP932");
    iconv_t fromUtf16 = iconv_open("CP932", "UTF-16BE");
    if (toUtf16 == reinterpret_cast<iconv_t>(-1) || fromUtf16 == reinterpret_cast<iconv_t>(-1)) {
        std::perror("gen_cp932: iconv_open CP932");
        return 1;
    }
    std::vector<uint16_t> single(256), pair(kPairCount), reverse(0x10000);
    for (uint32_t b = 0; b < 256; ++b) {
        const uint8_t byte = static_cast<uint8_t>(b);
        single[b] = decode(toUtf16, &byte, 1);
    }
    for (uint32_t code = kPairBase; code <= 0xFFFF; ++code) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
        pair[code - kPairBase] = decode(toUtf16, bytes, 2);
    }
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        reverse[unit] = encode(fromUtf16, static_cast<uint16_t>(unit));
    }
    iconv_close(toUtf16);
    iconv_close(fromUtf16);
    applySingleExceptions(single);
    applyPairExceptions(pair);
    applyReverseExceptions(reverse);

    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror("gen_cp932: fopen");
        return 1;
    }
    std::fprintf(f, "// Generated by gen_cp932 from iconv CP932; do not edit.\n");
    std::fprintf(f, "#include <cstdint>\nnamespace tsumugi::cp932 {\n");
    writeTable(f, "kSingle", single);
    writeTable(f, "kPair", pair);
    writeTable(f, "kReverse", reverse);
    std::fprintf(f, "}  // namespace tsumugi::cp932\n");
    return std::fclose(f) == 0 ? 0 : 1;
}
