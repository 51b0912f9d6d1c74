#include "core/hash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tsumugi {
namespace {

TEST(Hash, CheckValuesOfTheNineDigits) {
    EXPECT_EQ(crc32_hash("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc64_hash("123456789"), 0x62EC59E3F1A4F00Aull);
    EXPECT_EQ(crc32_hash(""), 0u);
    EXPECT_EQ(crc64_hash(""), 0u);
}

TEST(Hash, NamesAreCaseSensitive) {
    EXPECT_NE(crc32("Sp"), crc32("sp"));
    EXPECT_NE(crc64("Script/0.txt"), crc64("script/0.txt"));
}

// The eight-byte steps must agree with the bytewise reference at every length and
// alignment, including the tail of fewer than eight bytes.
TEST(Hash, SlicedFormsAgreeWithBytewise) {
    std::mt19937 rng(7);
    std::string data(300, '\0');
    for (auto& ch : data) ch = static_cast<char>(rng());
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t len = 0; len + offset <= data.size(); len += 7) {
            const char* p = data.data() + offset;
            ASSERT_EQ(crc32_hash2(p, len), crc32Bytewise(p, len)) << offset << " " << len;
            ASSERT_EQ(crc64_hash2(p, len), crc64Bytewise(p, len)) << offset << " " << len;
        }
    }
}

}  // namespace
}  // namespace tsumugi
