// Shift-JIS / UTF-16 / UTF-8 conversions over the generated code-page-932 tables.
//
// Invariants: no converter reads past the length it is given; a lead byte or UTF-8 lead
// cut off by the end of the input never combines with bytes beyond it. Each encoder
// writes into a buffer sized for its worst case (3 UTF-8 bytes or 2 Shift-JIS bytes per
// unit, one unit per input byte), so the writers need no bounds checks of their own.
// Unmapped codes convert to the table's 0, which is written like any other unit.
#include "util/encoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/estring.h"

namespace tsumugi::cp932 {
// Defined in the source that gen_cp932 writes at build time.
extern const uint16_t kSingle[256];
extern const uint16_t kPair[0x10000 - 0x8140];
extern const uint16_t kReverse[0x10000];
}  // namespace tsumugi::cp932

namespace tsumugi {

uint16_t sjisByteToUtf16(uint8_t byte) {
    return cp932::kSingle[byte];
}

uint16_t sjisPairToUtf16(uint16_t code) {
    return code >= 0x8140 ? cp932::kPair[code - 0x8140] : 0;
}

uint16_t utf16ToSjisCode(uint16_t unit) {
    return cp932::kReverse[unit];
}

namespace {

constexpr uint16_t kByteOrderMark = 0xFEFF;

// The unit of the Shift-JIS character at in[i]; advances i past it.
inline uint16_t nextSjisUnit(const uint8_t* in, size_t length, size_t& i) {
    const uint8_t lead = in[i++];
    if (cc::isLead(lead) && i < length) {
        return sjisPairToUtf16(static_cast<uint16_t>(lead << 8 | in[i++]));
    }
    return sjisByteToUtf16(lead);
}

// UTF-8 bytes per lead byte when decoding: continuation bytes are read as 3-byte leads.
inline size_t utf8LeadLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    return (lead >= 0xC0 && lead < 0xE0) ? 2 : 3;
}

// Decodes the unit at in[i] into unit and advances i; false when the sequence is cut off
// by the end of the input (i then stays where it was). Continuation bytes give their low
// six bits without being checked.
inline bool nextUtf8Unit(const uint8_t* in, size_t length, size_t& i, uint16_t& unit) {
    const size_t count = utf8LeadLength(in[i]);
    if (length - i < count) return false;
    if (count == 1) {
        unit = in[i] & 0x7F;
    } else if (count == 2) {
        unit = static_cast<uint16_t>((in[i] & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu));
    } else {
        unit = static_cast<uint16_t>((in[i] & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 |
                                     (in[i + 2] & 0x3Fu));
    }
    i += count;
    return true;
}

inline uint8_t* putUtf8(uint16_t unit, uint8_t* out) {
    if (unit < 0x80) {
        *out++ = static_cast<uint8_t>(unit);
    } else if (unit < 0x800) {
        *out++ = static_cast<uint8_t>(0xC0 | unit >> 6);
        *out++ = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    } else {
        *out++ = static_cast<uint8_t>(0xE0 | unit >> 12);
        *out++ = static_cast<uint8_t>(0x80 | (unit >> 6 & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    }
    return out;
}

inline uint8_t* putSjis(uint16_t unit, uint8_t* out) {
    const uint16_t code = utf16ToSjisCode(unit);
    if (code >= 256) *out++ = static_cast<uint8_t>(code >> 8);
    *out++ = static_cast<uint8_t>(code);
    return out;
}

// The writers: each returns the number of elements written to out.

size_t writeSjisToUtf16(const uint8_t* in, size_t length, uint16_t* out) {
    uint16_t* start = out;
    for (size_t i = 0; i < length;) *out++ = nextSjisUnit(in, length, i);
    return static_cast<size_t>(out - start);
}

size_t writeSjisToUtf8(const uint8_t* in, size_t length, uint8_t* out) {
    uint8_t* start = out;
    for (size_t i = 0; i < length;) out = putUtf8(nextSjisUnit(in, length, i), out);
    return static_cast<size_t>(out - start);
}

// UTF-16 input is read byte-wise (it may be unaligned), in the machine's order.
inline uint16_t unitAt(const uint8_t* in, size_t index) {
    uint16_t unit;
    std::memcpy(&unit, in + index * 2, 2);
    return unit;
}

// A leading byte-order mark is dropped: the first unit to convert.
size_t firstUnit(const uint8_t* in, size_t units) {
    return (units > 0 && unitAt(in, 0) == kByteOrderMark) ? 1 : 0;
}

size_t writeUtf16ToSjis(const uint8_t* in, size_t units, uint8_t* out) {
    uint8_t* start = out;
    for (size_t i = firstUnit(in, units); i < units; ++i) out = putSjis(unitAt(in, i), out);
    return static_cast<size_t>(out - start);
}

size_t writeUtf16ToUtf8(const uint8_t* in, size_t units, uint8_t* out) {
    uint8_t* start = out;
    for (size_t i = 0; i < units; ++i) out = putUtf8(unitAt(in, i), out);
    return static_cast<size_t>(out - start);
}

size_t writeUtf8ToSjis(const uint8_t* in, size_t length, uint8_t* out) {
    uint8_t* start = out;
    uint16_t unit;
    for (size_t i = 0; i < length && nextUtf8Unit(in, length, i, unit);) out = putSjis(unit, out);
    return static_cast<size_t>(out - start);
}

size_t writeUtf8ToUtf16(const uint8_t* in, size_t length, uint16_t* out) {
    uint16_t* start = out;
    uint16_t unit;
    for (size_t i = 0; i < length && nextUtf8Unit(in, length, i, unit);) *out++ = unit;
    return static_cast<size_t>(out - start);
}

const uint8_t* bytes(const void* p) {
    return static_cast<const uint8_t*>(p);
}
uint8_t* mutableBytes(void* p) {
    return static_cast<uint8_t*>(p);
}

// Runs write into a malloc'd block sized for the worst case of inputs elements giving
// perInput bytes each, plus the zero terminator; reports the result's byte length. Null
// when out of memory (or when the worst case would not even fit in a size_t).
template <typename Out, typename Write>
Out* allocateAndWrite(size_t inputs, size_t perInput, size_t terminator, size_t* length,
                      Write write) {
    if (inputs > (SIZE_MAX - terminator) / perInput) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(inputs * perInput + terminator));
    if (!block) return nullptr;
    const size_t written = write(reinterpret_cast<Out*>(block)) * sizeof(Out);
    std::memset(block + written, 0, terminator);
    *length = written;
    return reinterpret_cast<Out*>(block);
}

}  // namespace

std::string sjisToUtf8(std::string_view sjis) {
    std::string out(sjis.size() * 3, '\0');
    out.resize(writeSjisToUtf8(bytes(sjis.data()), sjis.size(), mutableBytes(out.data())));
    return out;
}

std::string sjisToUtf8Readable(std::string_view sjis) {
    constexpr uint16_t kReplacement = 0xFFFD;
    const uint8_t* in = bytes(sjis.data());
    std::string out(sjis.size() * 3, '\0');
    uint8_t* start = mutableBytes(out.data());
    uint8_t* end = start;
    for (size_t i = 0; i < sjis.size();) {
        const bool zeroByte = in[i] == 0;
        uint16_t unit = nextSjisUnit(in, sjis.size(), i);
        if (unit == 0 && !zeroByte) unit = kReplacement;
        end = putUtf8(unit, end);
    }
    out.resize(static_cast<size_t>(end - start));
    return out;
}

std::string utf8ToSjis(std::string_view utf8) {
    std::string out(utf8.size() * 2, '\0');
    out.resize(writeUtf8ToSjis(bytes(utf8.data()), utf8.size(), mutableBytes(out.data())));
    return out;
}

std::u16string sjisToUtf16(std::string_view sjis) {
    std::u16string out(sjis.size(), u'\0');
    out.resize(
        writeSjisToUtf16(bytes(sjis.data()), sjis.size(), reinterpret_cast<uint16_t*>(out.data())));
    return out;
}

std::string utf16ToSjis(std::u16string_view utf16) {
    std::string out(utf16.size() * 2, '\0');
    out.resize(writeUtf16ToSjis(bytes(utf16.data()), utf16.size(), mutableBytes(out.data())));
    return out;
}

}  // namespace tsumugi

using tsumugi::allocateAndWrite;
using tsumugi::bytes;
using tsumugi::mutableBytes;
using tsumugi::writeSjisToUtf16;
using tsumugi::writeSjisToUtf8;
using tsumugi::writeUtf16ToSjis;
using tsumugi::writeUtf16ToUtf8;
using tsumugi::writeUtf8ToSjis;
using tsumugi::writeUtf8ToUtf16;

extern "C" {

uint16_t* sjis_to_utf16(const char* sjis, size_t* length) {
    if (!length || (!sjis && *length)) return nullptr;
    const size_t n = *length;
    return allocateAndWrite<uint16_t>(
        n, 2, 2, length, [&](uint16_t* out) { return writeSjisToUtf16(bytes(sjis), n, out); });
}

char* sjis_to_utf8(const char* sjis, size_t* length) {
    if (!length || (!sjis && *length)) return nullptr;
    const size_t n = *length;
    return allocateAndWrite<char>(n, 3, 3, length, [&](char* out) {
        return writeSjisToUtf8(bytes(sjis), n, mutableBytes(out));
    });
}

char* sjis_to_utf8_s(char* sjis, size_t* length, size_t capacity) {
    if (capacity != 0 && !sjis) return nullptr;  // no buffer to copy back into
    char* result = sjis_to_utf8(sjis, length);
    if (!result || capacity == 0) return result;
    const bool fits = capacity >= *length + 3;
    if (fits) std::memcpy(sjis, result, *length + 3);
    std::free(result);
    return fits ? sjis : nullptr;
}

char* utf16_to_sjis(const uint16_t* utf16, size_t* length) {
    if (!length || (!utf16 && *length)) return nullptr;
    const size_t units = *length / 2;
    return allocateAndWrite<char>(units, 2, 1, length, [&](char* out) {
        return writeUtf16ToSjis(bytes(utf16), units, mutableBytes(out));
    });
}

char* utf16_to_utf8(const uint16_t* utf16, size_t* length) {
    if (!length || (!utf16 && *length)) return nullptr;
    const size_t units = *length / 2;
    return allocateAndWrite<char>(units, 3, 3, length, [&](char* out) {
        return writeUtf16ToUtf8(bytes(utf16), units, mutableBytes(out));
    });
}

char* utf8_to_sjis(const char* utf8, size_t* length) {
    if (!length || (!utf8 && *length)) return nullptr;
    const size_t n = *length;
    return allocateAndWrite<char>(n, 2, 1, length, [&](char* out) {
        return writeUtf8ToSjis(bytes(utf8), n, mutableBytes(out));
    });
}

uint16_t* utf8_to_utf16(const char* utf8, size_t* length) {
    if (!length || (!utf8 && *length)) return nullptr;
    const size_t n = *length;
    return allocateAndWrite<uint16_t>(
        n, 2, 2, length, [&](uint16_t* out) { return writeUtf8ToUtf16(bytes(utf8), n, out); });
}

}  // extern "C"
