// Number texts. Invariants: no locale, no formatted output, no undefined behaviour on any
// input. Text-to-number never checks overflow: signed results are accumulated in unsigned
// arithmetic, which wraps at the result width, and converted at the end.
#include "util/numtext.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// Magnitudes from here on have no fraction digits to show and no exact 64-bit integer part.
constexpr double kTwoTo64 = 18446744073709551616.0;

// Writes the digits of value in base (2..32) at out, zero-terminated; returns the end.
char* writeDigits(uint64_t value, unsigned base, char* out) {
    char reversed[64];
    int count = 0;
    do {
        reversed[count++] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    while (count > 0) *out++ = reversed[--count];
    *out = '\0';
    return out;
}

char* digitText(uint64_t value, unsigned base, char* buffer) {
    writeDigits(value, base, buffer);
    return buffer;
}

char* writeSigned(int64_t value, char* buffer) {
    char* out = buffer;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;  // also right for the most negative value
    }
    writeDigits(magnitude, 10, out);
    return buffer;
}

// The fraction as ".dddddd" with trailing zeros removed; micro is already rounded.
char* writeFraction(uint32_t micro, char* out) {
    *out++ = '.';
    for (int i = 5; i >= 0; --i) {
        out[i] = static_cast<char>('0' + micro % 10);
        micro /= 10;
    }
    out += 6;
    for (int i = 0; i < 6 && out[-1] == '0'; ++i) --out;
    *out = '\0';
    return out;
}

// Non-finite values and magnitudes of 2^64 and more (whose integer digits would not fit
// the caller's buffer) get the shortest round-trip text; returns null when not special.
template <typename Real>
char* writeSpecial(Real value, char* out) {
    if (std::isnan(value)) return std::strcpy(out, "nan");
    if (std::isinf(value)) return std::strcpy(out, value < 0 ? "-inf" : "inf");
    if (std::fabs(value) < static_cast<Real>(kTwoTo64)) return nullptr;
    *std::to_chars(out, out + 40, value).ptr = '\0';
    return out;
}

// The integer part is shown in full up to 2^64 (the classic form stopped at 2^31); the
// fraction is rounded to six digits in the precision of Real.
template <typename Real>
char* writeReal(Real value, char* buffer) {
    if (value == 0) return std::strcpy(buffer, "0");
    if (writeSpecial(value, buffer)) return buffer;
    char* out = buffer;
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    const uint64_t whole = static_cast<uint64_t>(value);
    out = writeDigits(whole, 10, out);
    const Real fraction = value - static_cast<Real>(whole);
    if (fraction != 0) {
        const Real scaled = fraction * static_cast<Real>(1000000) + static_cast<Real>(0.5);
        writeFraction(static_cast<uint32_t>(scaled) % 1000000, out);
    }
    return buffer;
}

const char* skipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

// Every byte up to the terminator is a digit; bytes outside the alphabet count 0.
template <typename Unsigned>
Unsigned accumulate(const char* text, unsigned base) {
    Unsigned value = 0;
    for (; *text != '\0'; ++text) {
        value = value * base + tsumugi::cc::digitValue(static_cast<uint8_t>(*text));
    }
    return value;
}

template <typename Unsigned>
Unsigned parseDecimal(const char* text) {
    text = skipBlanks(text);
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    const Unsigned value = accumulate<Unsigned>(text, 10);
    return negative ? Unsigned(0) - value : value;
}

template <typename Unsigned>
Unsigned parseUnsigned(const char* text, unsigned base) {
    return accumulate<Unsigned>(skipBlanks(text), base);
}

// All digits, the fraction's included, go into one wrapping 32-bit value; the divisor
// counts the bytes after the first point, so a second point is a zero digit.
template <typename Real>
Real parseReal(const char* text) {
    text = skipBlanks(text);
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint32_t value = 0;
    Real divisor = 1;
    bool fraction = false;
    for (; *text != '\0'; ++text) {
        if (*text == '.' && !fraction) {
            fraction = true;
            continue;
        }
        value = value * 10 + tsumugi::cc::digitValue(static_cast<uint8_t>(*text));
        if (fraction) divisor *= 10;
    }
    if (negative) value = 0 - value;
    return static_cast<Real>(static_cast<int32_t>(value)) / divisor;
}

}  // namespace

extern "C" {

char* itoa10(int32_t value, char* buffer) {
    return writeSigned(value, buffer);
}
char* ultoa10(uint32_t value, char* buffer) {
    return digitText(value, 10, buffer);
}
char* ttoa10(uint32_t value, char* buffer) {
    return ultoa10(value, buffer);
}
char* itoa16(uint32_t value, char* buffer) {
    return digitText(value, 16, buffer);
}
char* itoa32(uint32_t value, char* buffer) {
    return digitText(value, 32, buffer);
}
char* lltoa10(int64_t value, char* buffer) {
    return writeSigned(value, buffer);
}
char* ulltoa10(uint64_t value, char* buffer) {
    return digitText(value, 10, buffer);
}
char* ulltoa16(uint64_t value, char* buffer) {
    return digitText(value, 16, buffer);
}
char* ulltoa32(uint64_t value, char* buffer) {
    return digitText(value, 32, buffer);
}
char* dtoa10(double value, char* buffer) {
    return writeReal(value, buffer);
}
char* ftoa10(float value, char* buffer) {
    return writeReal(value, buffer);
}

int32_t atoi10(const char* text) {
    return static_cast<int32_t>(parseDecimal<uint32_t>(text));
}
uint32_t atoul10(const char* text) {
    return parseDecimal<uint32_t>(text);
}
uint32_t atoi16(const char* text) {
    return parseUnsigned<uint32_t>(text, 16);
}
uint32_t atoi32(const char* text) {
    return parseUnsigned<uint32_t>(text, 32);
}
int64_t atoll10(const char* text) {
    return static_cast<int64_t>(parseDecimal<uint64_t>(text));
}
uint64_t atoull10(const char* text) {
    return parseDecimal<uint64_t>(text);
}
uint64_t atoull16(const char* text) {
    return parseUnsigned<uint64_t>(text, 16);
}
uint64_t atoull32(const char* text) {
    return parseUnsigned<uint64_t>(text, 32);
}
double atod10(const char* text) {
    return parseReal<double>(text);
}
float atof10(const char* text) {
    return parseReal<float>(text);
}

}  // extern "C"

namespace tsumugi {

namespace {

// Large enough for any of the texts above: 64 binary digits at most, sign and fraction.
using TextBuffer = char[72];

}  // namespace

EString itos10(int32_t value) {
    TextBuffer b;
    return itoa10(value, b);
}
EString ultos10(uint32_t value) {
    TextBuffer b;
    return ultoa10(value, b);
}
EString ttos10(uint32_t value) {
    TextBuffer b;
    return ttoa10(value, b);
}
EString itos16(uint32_t value) {
    TextBuffer b;
    return itoa16(value, b);
}
EString itos32(uint32_t value) {
    TextBuffer b;
    return itoa32(value, b);
}
EString lltos10(int64_t value) {
    return ulltos10(static_cast<uint64_t>(value));
}
EString ulltos10(uint64_t value) {
    TextBuffer b;
    return ulltoa10(value, b);
}
EString ulltos16(uint64_t value) {
    TextBuffer b;
    return ulltoa16(value, b);
}
EString ulltos32(uint64_t value) {
    TextBuffer b;
    return ulltoa32(value, b);
}
EString dtos10(double value) {
    TextBuffer b;
    return dtoa10(value, b);
}
EString ftos10(float value) {
    TextBuffer b;
    return ftoa10(value, b);
}

int32_t stoi10(const EString& text) {
    return atoi10(text.c_str());
}
uint32_t stoul10(const EString& text) {
    return atoul10(text.c_str());
}
uint32_t stoi16(const EString& text) {
    return atoi16(text.c_str());
}
uint32_t stoi32(const EString& text) {
    return atoi32(text.c_str());
}
int64_t stoll10(const EString& text) {
    return atoll10(text.c_str());
}
uint64_t stoull10(const EString& text) {
    return atoull10(text.c_str());
}
uint64_t stoull16(const EString& text) {
    return atoull16(text.c_str());
}
uint64_t stoull32(const EString& text) {
    return atoull32(text.c_str());
}
double stod10(const EString& text) {
    return atod10(text.c_str());
}
float stof10(const EString& text) {
    return atof10(text.c_str());
}

}  // namespace tsumugi
