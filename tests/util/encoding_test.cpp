// Code-page-932 conversions: the tables against glibc's iconv, and the converters'
// lengths, terminators, byte-order mark and cut-off input.
#include "util/encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tsumugi {
namespace {

// One conversion with a fresh state; empty when iconv rejects or leaves input behind.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::string operator()(std::string in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char out[32];
        char* inPtr = in.data();
        char* outPtr = out;
        size_t inLeft = in.size(), outLeft = sizeof out;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft) {
            return {};
        }
        return std::string(out, outPtr);
    }

  private:
    iconv_t cd_;
};

std::string bigEndian(uint16_t unit) {
    return {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
}

// What iconv CP932 gives for one character: its single UTF-16 unit, else 0.
uint16_t iconvDecode(Iconv& decode, std::string sjis) {
    const std::string out = decode(std::move(sjis));
    if (out.size() != 2) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
}

uint16_t iconvEncode(Iconv& encode, uint16_t unit) {
    const std::string out = encode(bigEndian(unit));
    if (out.size() == 1) return static_cast<uint8_t>(out[0]);
    if (out.size() == 2)
        return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 |
                                     static_cast<uint8_t>(out[1]));
    return 0;
}

bool singleByteException(unsigned b) {
    return b == 0x7F || b == 0x80 || b == 0xA0 || b >= 0xE0;
}

// The engine's deliberate departures from code page 932 in the double-byte table.
bool pairException(unsigned code, uint16_t& expected) {
    struct Fixed {
        unsigned code;
        uint16_t unit;
    };
    static constexpr Fixed kFixed[] = {{0x81CA, 0x00AC}, {0xFAA0, 0x5FB7}, {0xFAA1, 0x5FDE},
                                       {0x83B7, 0x2664}, {0x83B8, 0x2660}, {0x83B9, 0x2662},
                                       {0x83BA, 0x2666}};
    for (const Fixed& f : kFixed) {
        if (f.code == code) return expected = f.unit, true;
    }
    if (code >= 0xF040 && code <= 0xF9FC) return expected = 0, true;  // user-defined rows
    return false;
}

bool reverseException(unsigned unit, uint16_t& expected) {
    struct Fixed {
        unsigned unit;
        uint16_t code;
    };
    static constexpr Fixed kFixed[] = {{0x0010, 0},     {0x007F, 0},    {0x0080, 0},
                                       {0x00A5, 0x5C},  {0x203E, 0x7E}, {0x00AC, 0x81CA},
                                       {0xFFE2, 0xEEF9}};
    for (const Fixed& f : kFixed) {
        if (f.unit == unit) return expected = f.code, true;
    }
    if (unit >= 0xE000 && unit <= 0xF8FF) return expected = 0, true;  // private use
    return false;
}

// Every single byte, every double-byte code and every UTF-16 unit against iconv CP932.
TEST(Cp932Tables, MatchIconvExceptForTheEnginesOwnCodes) {
    Iconv decode("UTF-16BE", "CP932"), encode("CP932", "UTF-16BE");
    ASSERT_TRUE(decode.ok() && encode.ok()) << "glibc lacks CP932";
    int mismatches = 0;
    auto check = [&](bool same, const char* what, unsigned code, unsigned got, unsigned want) {
        if (!same && ++mismatches <= 20) {
            ADD_FAILURE() << what << std::hex << " 0x" << code << ": 0x" << got << ", want 0x"
                          << want;
        }
    };
    for (unsigned b = 0; b < 256; ++b) {
        const uint16_t want =
            singleByteException(b) ? 0 : iconvDecode(decode, std::string(1, char(b)));
        check(sjisByteToUtf16(uint8_t(b)) == want, "byte", b, sjisByteToUtf16(uint8_t(b)), want);
    }
    for (unsigned code = 0x8140; code <= 0xFFFF; ++code) {
        uint16_t want;
        if (!pairException(code, want)) want = iconvDecode(decode, bigEndian(uint16_t(code)));
        const uint16_t got = sjisPairToUtf16(uint16_t(code));
        check(got == want, "code", code, got, want);
    }
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        uint16_t want;
        if (!reverseException(unit, want)) want = iconvEncode(encode, uint16_t(unit));
        const uint16_t got = utf16ToSjisCode(uint16_t(unit));
        check(got == want, "unit", unit, got, want);
    }
    EXPECT_EQ(mismatches, 0);
}

// Frees a converter's malloc'd result.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

std::u16string toU16(const uint16_t* units, size_t bytes) {
    return std::u16string(reinterpret_cast<const char16_t*>(units), bytes / 2);
}

std::u16string sjisToUnits(std::string_view sjis) {
    size_t length = sjis.size();
    Malloced<uint16_t> out(sjis_to_utf16(sjis.data(), &length));
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(out.get()[length / 2], 0) << "missing terminator";
    return toU16(out.get(), length);
}

TEST(SjisToUtf16, Characters) {
    struct Case {
        std::string sjis;
        std::u16string units;
    };
    const Case cases[] = {
        {"\x82\xA0", u"\u3042"},                  // あ
        {"\xB1", u"\uFF71"},                      // half-width ｱ
        {"\x81\xCA", u"\u00AC"},                  // ¬
        {"\\~", u"\\~"},                          // ASCII kept, yen and overline not
        {"A\x8A\xBF\x8E\x9A", u"A\u6F22\u5B57"},  // A漢字
        {std::string("\x80\xA0\xFF", 3), std::u16string(3, u'\0')},  // undefined bytes give 0
        {"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(sjisToUnits(c.sjis), c.units);
}

// A lead byte cut off by the given length stays a single (undefined) byte even when
// the buffer goes on with a valid trail byte.
TEST(SjisToUtf16, LeadByteAtTheEndDoesNotReachPastTheLength) {
    const char buffer[] = "a\x82\xA0";
    size_t length = 2;
    Malloced<uint16_t> out(sjis_to_utf16(buffer, &length));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(toU16(out.get(), length), (std::u16string{u'a', u'\0'}));
    EXPECT_EQ(sjisToUtf16(std::string_view(buffer, 2)), (std::u16string{u'a', u'\0'}));
}

TEST(Utf16ToSjis, ByteOrderMarkIsSkippedOnlyAtTheStart) {
    struct Case {
        std::u16string units;
        std::string sjis;
    };
    const Case cases[] = {
        {u"\uFEFF\u3042", "\x82\xA0"},
        {u"\u3042", "\x82\xA0"},
        {u"\uFEFF", ""},
        {u"\u3042\uFEFF", std::string("\x82\xA0\0", 3)},  // inside the text: unencodable, 0
        {u"\u00A5\u203E", "\\~"},
        {u"\uFF71A",
         "\xB1"
         "A"},
    };
    for (const Case& c : cases) {
        size_t length = c.units.size() * 2;
        Malloced<char> out(
            utf16_to_sjis(reinterpret_cast<const uint16_t*>(c.units.data()), &length));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out.get(), length), c.sjis);
        EXPECT_EQ(out.get()[length], '\0');
        EXPECT_EQ(utf16ToSjis(c.units), c.sjis);
    }
}

// A buffer holding UTF-16 text at an odd address (as from a file) converts the same.
TEST(Utf16ToSjis, UnalignedInputAndOddByteCount) {
    const char16_t text[] = u"\u3042B";
    alignas(4) char buffer[16] = {};
    std::memcpy(buffer + 1, text, 4);
    size_t length = 5;  // the odd last byte is no unit
    Malloced<char> out(utf16_to_sjis(reinterpret_cast<const uint16_t*>(buffer + 1), &length));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get(), length),
              "\x82\xA0"
              "B");
}

TEST(Utf8ToUtf16, LeadLengthsAndCutOffSequences) {
    struct Case {
        std::string utf8;
        size_t length;  // bytes given; the rest of the buffer must not be read
        std::u16string units;
    };
    const Case cases[] = {
        {"A\xC3\xA9\xE3\x81\x82", 6, u"A\u00E9\u3042"},
        {"\xF0\x9F\x98\x80", 4, u"\u07D8"},  // first three bytes form one unit; 0x80 is cut off
        {"\x80\x80\x80", 3, std::u16string(1, u'\0')},  // a continuation byte leads three
        {"\xE3\x81\x82", 2, u""},                       // cut off: dropped
        {"A\xC3\xA9", 2, u"A"},
        {"", 0, u""},
    };
    for (const Case& c : cases) {
        size_t length = c.length;
        Malloced<uint16_t> out(utf8_to_utf16(c.utf8.data(), &length));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(toU16(out.get(), length), c.units) << c.utf8;
        EXPECT_EQ(out.get()[length / 2], 0);
    }
}

TEST(Utf16ToUtf8, EachUnitByItself) {
    const std::u16string units = u"A\u00E9\u3042\U0001F600";  // the surrogates stay apart
    size_t length = units.size() * 2;
    Malloced<char> out(utf16_to_utf8(reinterpret_cast<const uint16_t*>(units.data()), &length));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get(), length), "A\xC3\xA9\xE3\x81\x82\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(std::string(out.get() + length, 3), std::string(3, '\0'));
}

// Mixed Japanese and ASCII text, as in the engine's scripts.
const char kMixedUtf8[] =
    "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF ABC "
    "\xEF\xBD\xB1\xEF\xBD\xB2 \xE6\xBC\xA2\xE5\xAD\x97\xE3\x80\x90\xE5"
    "\x90\x8D\xE3\x80\x91\xE2\x91\xA0";  // こんにちは ABC ｱｲ 漢字【名】①

TEST(Converters, MixedTextRoundTripsAndMatchesIconv) {
    Iconv toSjis("CP932", "UTF-8");
    ASSERT_TRUE(toSjis.ok());
    const std::string utf8 = kMixedUtf8;
    std::string expected;
    for (size_t i = 0; i < utf8.size();) {  // character by character: the helper's buffer is small
        size_t n = static_cast<uint8_t>(utf8[i]) < 0x80 ? 1 : 3;
        expected += toSjis(utf8.substr(i, n));
        i += n;
    }
    const std::string sjis = utf8ToSjis(utf8);
    EXPECT_EQ(sjis, expected);
    EXPECT_EQ(sjisToUtf8(sjis), utf8);
    EXPECT_EQ(utf16ToSjis(sjisToUtf16(sjis)), sjis);

    size_t length = sjis.size();
    Malloced<char> viaC(sjis_to_utf8(sjis.data(), &length));
    ASSERT_NE(viaC, nullptr);
    EXPECT_EQ(std::string(viaC.get(), length), utf8);
    EXPECT_EQ(std::string(viaC.get() + length, 3), std::string(3, '\0'));

    Malloced<char> back(utf8_to_sjis(viaC.get(), &length));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back.get(), length), sjis);
    EXPECT_EQ(back.get()[length], '\0');

    const std::u16string units = sjisToUtf16(sjis);
    length = units.size() * 2;
    Malloced<char> utf8Again(
        utf16_to_utf8(reinterpret_cast<const uint16_t*>(units.data()), &length));
    ASSERT_NE(utf8Again, nullptr);
    EXPECT_EQ(std::string(utf8Again.get(), length), utf8);
}

TEST(SjisToUtf8InPlace, CapacityDecidesBetweenCopyBackAndDrop) {
    const std::string sjis = "A\x82\xA0";      // A あ
    const std::string utf8 = "A\xE3\x81\x82";  // 4 bytes, so the copy needs 7
    struct Case {
        size_t capacity;
        bool inPlace;  // the input buffer comes back holding the UTF-8 text
        bool null;
    };
    const Case cases[] = {{7, true, false}, {16, true, false}, {6, false, true}, {0, false, false}};
    for (const Case& c : cases) {
        char buffer[16] = {};
        std::memcpy(buffer, sjis.data(), sjis.size());
        size_t length = sjis.size();
        char* out = sjis_to_utf8_s(buffer, &length, c.capacity);
        EXPECT_EQ(length, utf8.size()) << c.capacity;
        if (c.null) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(std::string(buffer, sjis.size()), sjis) << "input must stay untouched";
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out == buffer, c.inPlace) << c.capacity;
        EXPECT_EQ(std::string(out, length + 3), utf8 + std::string(3, '\0'));
        if (out != buffer) std::free(out);
    }
}

TEST(Converters, NullArgumentsGiveNull) {
    size_t length = 4;
    EXPECT_EQ(sjis_to_utf16(nullptr, &length), nullptr);
    EXPECT_EQ(utf8_to_sjis("abcd", nullptr), nullptr);
    length = 0;
    Malloced<uint16_t> empty(sjis_to_utf16(nullptr, &length));  // nothing to read: an empty text
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(empty.get()[0], 0);
}

}  // namespace
}  // namespace tsumugi
