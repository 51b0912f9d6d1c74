// TLG layouts, the TLG0 tags chunk, the Golomb coding details and the LZSS coder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "codec_fixtures.h"
#include "image/codec_util.h"
#include "image/slide_compressor.h"
#include "image/tlg6_common.h"

namespace tsumugi::codec_test {
namespace {

using image::le32;

// With one pixel the offsets can be worked out by hand: the channel data starts at 28, and each of
// the three channels takes 6 bytes, a flag, a four-byte length and one data byte.
TEST(Tlg5Layout, OnePixelStoresTheDeltasRelativeToGreen) {
    ImagePtr src(createImage(1, 1, 24));
    src->pixels[0] = 0xFF503010u;  // R 0x50, G 0x30, B 0x10
    const Bytes file = encoded(src.get(), kSaveTlg, 24, 0);
    ASSERT_GE(file.size(), 28u + 3 * 6);
    EXPECT_EQ(std::memcmp(file.data(), "TLG5.0\0raw\x1A", 11), 0);
    EXPECT_EQ(file[11], 3);
    EXPECT_EQ(le32(&file[20]), 4u);
    // Channels are stored as B, G, R, with blue and red reduced by green modulo 256: 0x10 - 0x30
    // wraps to 0xE0, green stays 0x30, and red gives 0x20.
    const uint8_t want[3] = {(0x10 - 0x30) & 0xFF, 0x30, 0x50 - 0x30};
    for (int c = 0; c < 3; ++c) {
        const size_t at = 28 + 6 * c;
        EXPECT_EQ(file[at], 1) << "stored, since one byte does not compress";
        EXPECT_EQ(le32(&file[at + 1]), 1u);
        EXPECT_EQ(file[at + 5], want[c]) << c;
    }
    EXPECT_EQ(le32(&file[24]), 18u);
    ImagePtr back = decoded(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels[0], 0xFF503010u);
}

TEST(Tlg0Container, TagsRoundTripAndRenameTheImage) {
    ImagePtr src = syntheticImage(9, 5, true);
    std::strcpy(src->name, "bg.png");
    src->left = -5;
    src->top = 12;
    src->mode = 2;
    for (int level : {0, 1}) {
        // Encoding renames the source image itself, so the name is set back here; otherwise the
        // second level would start from bg.tlg and prove nothing.
        std::strcpy(src->name, "bg.png");
        const Bytes file = encoded(src.get(), kSaveTlg, 32, level);
        EXPECT_STREQ(src->name, "bg.tlg");
        EXPECT_EQ(std::memcmp(file.data(), "TLG0.0\0sds\x1A", 11), 0);
        // Byte 11 holds the length of the wrapped image, which starts at 15; the tags chunk
        // follows directly after it.
        const size_t tags = 15 + le32(&file[11]);
        ASSERT_EQ(std::memcmp(&file[tags], "tags", 4), 0);
        const std::string text(file.begin() + tags + 8, file.end());
        EXPECT_EQ(le32(&file[tags + 4]), text.size());
        // A tag is written as length:name=length:value. The first has the single byte 2 as its
        // name and a four-byte value; the last has the byte 1 and the six characters of bg.tlg.
        EXPECT_EQ(text.substr(0, 6), std::string("1:\x02=4:", 6));
        EXPECT_EQ(text.substr(text.size() - 12), std::string("1:\x01=6:bg.tlg", 12));
        ImagePtr back = decoded(file);
        ASSERT_TRUE(back);
        EXPECT_STREQ(back->name, "bg.tlg");
        EXPECT_EQ(back->left, -5);
        EXPECT_EQ(back->top, 12);
        EXPECT_EQ(back->mode, 2);
        EXPECT_EQ(std::memcmp(back->pixels, src->pixels, 9 * 5 * 4), 0);
        int32_t l = 0, t = 0, m = 0;
        EXPECT_EQ(loadTags(file.data(), file.size(), &l, &t, &m), 1);
        EXPECT_EQ(l, -5);
        EXPECT_EQ(t, 12);
        EXPECT_EQ(m, 2);
    }
}

TEST(Tlg0Container, BareImagesCarryNoTags) {
    ImagePtr src = syntheticImage(4, 4, false);
    const Bytes file = encoded(src.get(), kSaveTlg, 24, 1);
    EXPECT_EQ(std::memcmp(file.data(), "TLG6.0\0raw\x1A", 11), 0);
    // The non-zero start value shows that loadTags leaves its output alone when it returns 0; the
    // two null outputs must also be accepted.
    int32_t l = 4;
    EXPECT_EQ(loadTags(file.data(), file.size(), &l, nullptr, nullptr), 0);
    EXPECT_EQ(l, 4);
}

// The first (and only) Golomb stream of a 1 x 1 grey TLG6 file.
struct Stream {
    uint32_t bits;
    Bytes bytes;
};

// Byte 27 holds the size of the filter data starting at 31, and the stream's length word comes
// after that, with its top two bits masked off. Bits are rounded up to bytes: 2 bits take 1 byte,
// 40 take 5. Nothing is range-checked, so pass a complete TLG6 file without the TLG0 wrapper.
Stream onlyStream(const Bytes& file) {
    const size_t at = 31 + le32(&file[27]);
    const uint32_t bits = le32(&file[at]) & 0x3FFFFFFF;
    return {bits, Bytes(file.begin() + at + 4, file.begin() + at + 4 + (bits + 7) / 8)};
}

TEST(Tlg6Golomb, ARunOfOneZeroIsTheSingleBitOne) {
    ImagePtr src(createImage(1, 1, 8));
    src->pixels[0] = 0xFF000000u;
    const Bytes file = encoded(src.get(), kSaveTlg, 8, 1);
    const Stream s = onlyStream(file);
    EXPECT_EQ(s.bits, 2u);  // 0: starts with zeros; 1: a run of length 1
    EXPECT_EQ(s.bytes, Bytes{0x02});
    ImagePtr back = decoded(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->depth, 8);
    EXPECT_EQ(back->pixels[0], 0xFF000000u);
}

TEST(Tlg6Golomb, LongCountsUseTheFiveByteEscape) {
    ImagePtr src(createImage(1, 1, 8));
    src->pixels[0] = 0xFFC8C8C8u;  // grey 200: residual -56, code 110, all of it in the count
    const Bytes file = encoded(src.get(), kSaveTlg, 8, 1);
    const Stream s = onlyStream(file);
    // 1 (values first), 1 (run of one), 30 zero bits to the word's end, the count byte.
    EXPECT_EQ(s.bits, 40u);
    // Bits fill a byte from the low end, so the two leading ones give 0x03. Together with the 30
    // zeros they take four bytes, which puts the count in byte 4.
    EXPECT_EQ(s.bytes[0], 0x03);
    EXPECT_EQ(s.bytes[4], 110);
    ImagePtr back = decoded(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels[0], 0xFFC8C8C8u);
}

// Blocks are 8 pixels wide and high, so 9 x 11 leaves a column of 1 pixel and a row of 3 lines;
// these partial blocks must come back exact too.
TEST(Tlg6Layout, NinePixelsWideHasTwoBlockColumns) {
    ImagePtr src = syntheticImage(9, 11, true, 5);
    const Bytes file = encoded(src.get(), kSaveTlg, 32, 1);
    EXPECT_EQ(le32(&file[15]), 9u);
    EXPECT_EQ(le32(&file[19]), 11u);
    ImagePtr back = decoded(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(back->pixels, src->pixels, 9 * 11 * 4), 0);
}

TEST(Tlg6Transforms, EachForwardTransformIsUndoneByItsDecoderStep) {
    std::mt19937 rng(11);
    for (int t = 0; t < 16; ++t) {
        for (int i = 0; i < 200; ++i) {
            const uint32_t v = rng();
            ASSERT_EQ(image::tlg::applyTransform(t, image::tlg::forwardTransform(t, v)), v) << t;
        }
    }
    // A round trip would still pass if both directions shared a mistake, so one result is pinned:
    // blue 2 is kept and added twice to the others, green 1 + 4 = 5 and red 0 + 4 = 4.
    EXPECT_EQ(image::tlg::applyTransform(15, 0x00000102u), 0x00040502u);
}

TEST(Tlg6Predictor, MedPicksTheEdgeOrThePlane) {
    using image::tlg::medByte;
    EXPECT_EQ(medByte(10, 20, 30), 10);  // c above both: the smaller
    EXPECT_EQ(medByte(10, 20, 5), 20);   // c below both: the larger
    EXPECT_EQ(medByte(10, 20, 15), 15);  // between: a + b - c
    // This case takes the average, (0xFF + 0x01) / 2 = 0x80. The sum needs nine bits, so it must
    // neither wrap to 0 nor spill into the next channel.
    EXPECT_EQ(image::tlg::predict(true, 0x000000FFu, 0x00000001u, 0), 0x80u);
}

TEST(TlgDecode, RefusesBadColourCountsAndFlags) {
    ImagePtr src = syntheticImage(8, 8, false);
    Bytes five = encoded(src.get(), kSaveTlg, 24, 0);
    five[11] = 2;
    EXPECT_FALSE(decoded(five));
    Bytes six = encoded(src.get(), kSaveTlg, 24, 1);
    for (int flag : {12, 13, 14}) {
        // A fresh copy each time, so that exactly one flag byte is wrong.
        Bytes bad = six;
        bad[flag] = 1;
        EXPECT_FALSE(decoded(bad)) << flag;
    }
    // The cut lies beyond the fixed fields, which end at byte 30, so the refusal has to come from
    // the data running short.
    EXPECT_FALSE(decoded(Bytes(six.begin(), six.begin() + 47)));
}

TEST(TlgDecode, TwoThreadsDecodingAtOnceAgree) {
    ImagePtr src = syntheticImage(64, 40, true);
    const Bytes file = encoded(src.get(), kSaveTlg, 32, 1);
    bool same[2] = {false, false};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // just its own element, and both are read after the joins, so no lock is needed.
        threads[i] = std::thread([&, i] {
            ImagePtr back = decoded(file);
            same[i] = back && std::memcmp(back->pixels, src->pixels, 64 * 40 * 4) == 0;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}

// Later chunks may refer back to earlier ones, so the expander's ring and position must survive
// between calls, and chunks must be expanded in the order they were encoded.
TEST(SlideCompressor, RoundTripsAcrossCallsWithTheRingCarriedOver) {
    std::mt19937 rng(2);
    Bytes input(20000);
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = (i / 700) % 2 ? static_cast<uint8_t>(rng() % 4) : static_cast<uint8_t>(i % 37);
    }
    image::SlideCompressor compressor;
    Bytes ring(image::kSlideRing, 0);
    uint32_t position = 0;
    for (size_t start = 0; start < input.size(); start += 5000) {
        Bytes packed(image::SlideCompressor::bound(5000));
        packed.resize(compressor.encode(input.data() + start, 5000, packed.data()));
        EXPECT_LT(packed.size(), 5000u);
        Bytes out(5000);
        ASSERT_TRUE(image::slideExpand(packed.data(), packed.size(), out.data(), out.size(),
                                       ring.data(), position));
        ASSERT_TRUE(std::equal(out.begin(), out.end(), input.begin() + start)) << start;
        // Too little input must fail, not read on.
        Bytes again(5000);
        // Expanding writes to the ring and moves the position, so the failing attempt gets its
        // own; otherwise the next chunk would be expanded against a damaged ring.
        Bytes ringCopy = ring;
        uint32_t p = 0;
        EXPECT_FALSE(image::slideExpand(packed.data(), packed.size() / 2, again.data(),
                                        again.size(), ringCopy.data(), p));
    }
}

TEST(SlideCompressor, RestoredStateEncodesAsBefore) {
    Bytes input(3000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * i % 251);
    image::SlideCompressor compressor;
    auto saved = compressor.newState();
    compressor.store(*saved);
    Bytes first(image::SlideCompressor::bound(input.size()));
    first.resize(compressor.encode(input.data(), input.size(), first.data()));
    // Encoding moved the state on; without the restore the second pass could match against the
    // first 3000 bytes and come out different.
    compressor.restore(*saved);
    Bytes second(image::SlideCompressor::bound(input.size()));
    second.resize(compressor.encode(input.data(), input.size(), second.data()));
    EXPECT_EQ(first, second);
}

TEST(SlideCompressor, LongMatchesUseTheThirdLengthByte) {
    // Matches may not reach the write position, so a run of one byte grows them by doubling.
    Bytes input(600, 0x41);
    image::SlideCompressor compressor;
    Bytes packed(image::SlideCompressor::bound(input.size()));
    packed.resize(compressor.encode(input.data(), input.size(), packed.data()));
    EXPECT_LT(packed.size(), 30u);
    Bytes ring(image::kSlideRing, 0), out(600);
    uint32_t position = 0;
    ASSERT_TRUE(image::slideExpand(packed.data(), packed.size(), out.data(), out.size(),
                                   ring.data(), position));
    EXPECT_EQ(out, input);
}

}  // namespace
}  // namespace tsumugi::codec_test
