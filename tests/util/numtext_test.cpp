// Number texts: exact digits, rounding and the tolerance of bad input that scripts see.
#include "util/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tsumugi {
namespace {

// Adapts the 64-bit buffer converters for EXPECT_EQ. The result is copied into a std::string
// before the local buffer goes away, so the returned pointer never outlives it.
std::string text(char* (*convert)(uint64_t, char*), uint64_t value) {
    char buffer[72];
    return convert(value, buffer);
}

TEST(IntegerText, DigitsInEveryBase) {
    struct Case {
        EString actual;
        const char* expected;
    };
    // Digits above 9 are capital letters, up to V for 31. In base 32 each digit holds five bits:
    // 32 one-bits split into 2 + 6 * 5, giving "3" and six V's, and 64 split into 4 + 12 * 5,
    // giving "F" and twelve. lltos10 prints its argument as unsigned, so -1 comes out as 2^64 - 1.
    const Case cases[] = {
        {itos10(0), "0"},
        {itos10(-12), "-12"},
        {itos10(INT32_MAX), "2147483647"},
        {itos10(INT32_MIN), "-2147483648"},
        {ultos10(UINT32_MAX), "4294967295"},
        {ttos10(7), "7"},
        {itos16(255), "FF"},
        {itos16(0), "0"},
        {itos16(0xDEADBEEF), "DEADBEEF"},
        {itos32(31), "V"},
        {itos32(32), "10"},
        {itos32(UINT32_MAX), "3VVVVVV"},
        {lltos10(-1), "18446744073709551615"},
        {lltos10(INT64_MIN), "9223372036854775808"},
        {ulltos10(UINT64_MAX), "18446744073709551615"},
        {ulltos16(UINT64_MAX), "FFFFFFFFFFFFFFFF"},
        {ulltos32(UINT64_MAX), "FVVVVVVVVVVVV"},
        {ulltos32(0x62EC59E3F1A4F00Aull), "65R2PSFOQ9S0A"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(IntegerText, BufferFormsMatchStringForms) {
    char buffer[72];
    EXPECT_STREQ(itoa10(INT32_MIN, buffer), "-2147483648");
    // The returned pointer is the start of the caller's buffer, also when a minus sign is written.
    EXPECT_EQ(itoa10(-5, buffer), buffer);
    // Unlike lltos10, this form keeps the sign.
    EXPECT_STREQ(lltoa10(INT64_MIN, buffer), "-9223372036854775808");
    EXPECT_STREQ(lltoa10(-1, buffer), "-1");
    EXPECT_STREQ(ultoa10(42, buffer), "42");
    // 1023 is 31 * 32 + 31, the largest two-digit number in base 32.
    EXPECT_STREQ(itoa32(1023, buffer), "VV");
    EXPECT_EQ(text(ulltoa10, 10000000000ull), "10000000000");
    EXPECT_EQ(text(ulltoa16, 0xABCull), "ABC");
    EXPECT_EQ(text(ulltoa32, 32ull * 32), "100");
}

TEST(RealText, SixFractionDigitsWithoutTrailingZeros) {
    struct Case {
        double value;
        const char* expected;
    };
    // The fraction is scaled to millionths, rounded, and stripped of trailing zeros. The point
    // depends on the value having a fraction at all, not on any digit being left: 3.0000004 scales
    // to 0.4, which rounds to 0 and leaves "3.". Likewise negative zero loses its sign, but a tiny
    // negative fraction keeps it.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {-1.25, "-1.25"},
        {1.5, "1.5"},
        {2.25, "2.25"},
        {0.1, "0.1"},
        {-3.0, "-3"},
        {123456.789, "123456.789"},
        {0.000001, "0.000001"},
        {3.0000004, "3."},  // fraction rounds to zero digits
        {2.0000001, "2."},
        {1.9999999, "1."},  // rounds to a whole million: the integer part is kept
        {-0.0000004, "-0."},
        {2147483647.5, "2147483647.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(dtos10(c.value), c.expected) << c.value;
}

// Beyond the 32-bit integer part: full digits up to 2^64, then the shortest exact text.
TEST(RealText, LargeAndNonFiniteValuesAreDefined) {
    struct Case {
        double value;
        const char* expected;
    };
    // 2^63 still fits the unsigned 64-bit range and prints in full; 1e20 lies above 2^64, about
    // 1.8e19, and switches to exponent form.
    const Case cases[] = {
        {2147483648.0, "2147483648"},
        {-3000000000.25, "-3000000000.25"},
        {9223372036854775808.0, "9223372036854775808"},
        {1e20, "1e+20"},
        {-1e300, "-1e+300"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(dtos10(c.value), c.expected) << c.value;
    EXPECT_EQ(ftos10(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(ftos10(4294967296.0f), "4294967296");
    // The shortest text has to be found for the float itself: widened to double, 1e30f is slightly
    // more than 1e30 and would need many more digits.
    EXPECT_EQ(ftos10(1e30f), "1e+30");
}

TEST(RealText, FloatFormShowsTheSinglePrecisionValue) {
    EXPECT_EQ(ftos10(0.5f), "0.5");
    EXPECT_EQ(ftos10(-1.25f), "-1.25");
    EXPECT_EQ(ftos10(0.1f), "0.1");
    EXPECT_EQ(ftos10(1234.5678f), "1234.567749");  // the float nearest 1234.5678
    // The nearest float is about 3.00000048, still less than half a millionth above 3, so no
    // fraction digit remains.
    EXPECT_EQ(ftos10(3.0000004f), "3.");
    char buffer[72];
    EXPECT_STREQ(ftoa10(2.25f, buffer), "2.25");
    EXPECT_STREQ(dtoa10(2.25, buffer), "2.25");
}

// Parsing never fails. Leading blanks and one sign are taken first, then each byte is a digit
// worth 0 to 31, or 0 if it is none, and the sum wraps at the result's width.
TEST(TextToInteger, DecimalWithSignAndBadBytes) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // A digit may exceed the base and simply carries over: "12ab" is 1 * 1000 + 2 * 100 + 10 * 10
    // + 11 = 1311.
    const Case cases[] = {
        {"0", 0},
        {"", 0},
        {"  -12", -12},
        {"\t+7", 7},
        {"12ab", 1311},  // letters are digits 10 and 11
        {"1 2", 102},    // an inner blank counts 0
        {"-", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MIN},  // wraps at 32 bits
        {"-2147483648", INT32_MIN},
        {"4294967297", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(atoi10(c.text), c.expected) << c.text;
        EXPECT_EQ(stoi10(c.text), c.expected) << c.text;
        // The unsigned forms accept a minus sign too and return the same 32 bits, so "-12" gives
        // 4294967284.
        EXPECT_EQ(atoul10(c.text), static_cast<uint32_t>(c.expected)) << c.text;
        EXPECT_EQ(stoul10(c.text), static_cast<uint32_t>(c.expected)) << c.text;
    }
}

TEST(TextToInteger, Bases16And32TakeNoSign) {
    struct Case {
        const char* text;
        uint32_t base16;
        uint32_t base32;
    };
    // A minus sign is just another byte worth 0 here. In "0x1F" the digits are 0, 0, 1 and 15,
    // which makes 1 * 16 + 15 = 31 in base 16 and 1 * 32 + 15 = 47 in base 32. "100000001" is 2^32
    // + 1 in one base and 2^40 + 1 in the other, and both leave 1 in the low 32 bits.
    const Case cases[] = {
        {"0x1F", 31, 47},  // the "x" counts 0
        {"ff", 255, 15 * 32 + 15},
        {"V", 31, 31},  // letters up to V count in every base
        {" vv", 31 * 16 + 31, 1023},
        {"-1", 1, 1},
        {"FFFFFFFF", UINT32_MAX, 0xDEF7BDEFu},  // eight 15s in base 32, wrapped
        {"100000001", 1, 1},                    // wraps at 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(atoi16(c.text), c.base16) << c.text;
        EXPECT_EQ(stoi16(c.text), c.base16) << c.text;
        EXPECT_EQ(atoi32(c.text), c.base32) << c.text;
        EXPECT_EQ(stoi32(c.text), c.base32) << c.text;
    }
}

TEST(TextToInteger, SixtyFourBitForms) {
    EXPECT_EQ(atoll10("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(atoll10(" 12ab"), 1311);
    EXPECT_EQ(stoll10("9223372036854775808"), INT64_MIN);  // wraps at 64 bits
    EXPECT_EQ(atoull10("18446744073709551615"), UINT64_MAX);
    // The text is exactly 2^64, so nothing remains in the low 64 bits.
    EXPECT_EQ(stoull10("18446744073709551616"), 0u);
    EXPECT_EQ(atoull10("-1"), UINT64_MAX);
    EXPECT_EQ(atoull16("FFFFFFFFFFFFFFFF"), UINT64_MAX);
    EXPECT_EQ(stoull16("0x10"), 16u);
    EXPECT_EQ(atoull32("FVVVVVVVVVVVV"), UINT64_MAX);
    // The same pair as in DigitsInEveryBase, read in the other direction.
    EXPECT_EQ(stoull32("65R2PSFOQ9S0A"), 0x62EC59E3F1A4F00Aull);
}

TEST(TextToReal, FractionAndBadBytes) {
    struct Case {
        const char* text;
        double expected;
    };
    // All digits are gathered into one 32-bit integer, which is then divided by ten for each byte
    // after the first point: "12.5" is 125 / 10. The wrap affects that integer, so 12345678901
    // loses 3 * 2^32 and turns negative.
    const Case cases[] = {
        {"12.5", 12.5},
        {"-0.25", -0.25},
        {" +3", 3.0},
        {"", 0.0},
        {".5", 0.5},
        {"0.5x", 0.5},                  // "x" is a zero digit: 50 / 100
        {"1.2.3", 1.203},               // the second point counts as a zero digit: 1203 / 1000
        {"12345678901", -539222987.0},  // more than nine digits wrap at 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(atod10(c.text), c.expected) << c.text;
        EXPECT_DOUBLE_EQ(stod10(c.text), c.expected) << c.text;
        // The float forms are compared with the expected value rounded to float, within the few
        // units in the last place that this check allows.
        EXPECT_FLOAT_EQ(atof10(c.text), static_cast<float>(c.expected)) << c.text;
        EXPECT_FLOAT_EQ(stof10(c.text), static_cast<float>(c.expected)) << c.text;
    }
}

TEST(TextToNumber, EngineStringFormsStopAtTheFirstZeroByte) {
    // The literal is split because "\034" would be read as a single octal escape. The explicit
    // length 5 keeps the bytes behind the zero in the string, so the test can show that they are
    // ignored.
    const EString withZero(
        "12\0"
        "34",
        5);
    EXPECT_EQ(stoi10(withZero), 12);
    EXPECT_EQ(stoull16(withZero), 0x12u);
    EXPECT_DOUBLE_EQ(stod10(EString("1.5\0"
                                    "9",
                                    5)),
                     1.5);
}

TEST(NumberText, DecimalRoundTrip) {
    // INT32_MIN is the delicate one, as its magnitude has no positive int32_t counterpart in
    // either direction.
    for (int32_t v : {0, 1, -1, 9, 10, -10, 65535, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(stoi10(itos10(v)), v);
    }
    // 31 and 32 sit on either side of the step from one to two base-32 digits; the last two values
    // use the top bit, which a signed step on the way would spoil.
    for (uint64_t v : {0ull, 1ull, 31ull, 32ull, 1ull << 63, ~0ull}) {
        EXPECT_EQ(stoull32(ulltos32(v)), v);
        EXPECT_EQ(stoull16(ulltos16(v)), v);
        EXPECT_EQ(stoull10(ulltos10(v)), v);
    }
}

}  // namespace
}  // namespace tsumugi
