// Every writer's output read back by our own decoders, for every format and depth.
#include <gtest/gtest.h>

#include <cmath>

#include "codec_fixtures.h"
#include "image/luma.h"

namespace tsumugi::codec_test {
namespace {

// decodedDepth is what the decoder reports, which can differ from the depth asked of the writer:
// an 8-bit BMP comes back as 24 and a 16-bit JPEG as 32, while an 8-bit TLG stays 8.
struct RoundTrip {
    const char* label;
    int format, depth, level, option;
    int decodedDepth;
    int tolerance;  // largest channel difference allowed on average (0: exact)
};

// Gives the pixel an exact writer and reader would return. Depths 8 and 16 reduce colour to luma,
// and multiplying by 0x010101 copies it into all three channels: 0x40 becomes 0x404040. Depth 16
// keeps the alpha, 8 and 24 force it to 255, and 32 changes nothing: 0x80102030 at depth 24
// becomes 0xFF102030.
uint32_t expectedPixel(uint32_t p, int depth) {
    if (depth == 8 || depth == 16) {
        const uint32_t g = image::lumaOf(p);
        return (depth == 16 ? (p & 0xFF000000u) : 0xFF000000u) | g * 0x010101u;
    }
    return depth == 24 ? (p | 0xFF000000u) : p;
}

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, DecodesWhatWasWritten) {
    const RoundTrip& c = GetParam();
    // 37 x 21: odd sizes exercise row padding, partial TLG blocks and chroma edges.
    ImagePtr source = syntheticImage(37, 21, true, 7);
    // The source has varying alpha at every depth, so writers that drop alpha are tested with
    // pixels that aren't already opaque.
    const Bytes file = encoded(source.get(), c.format, c.depth, c.level, c.option, c.label);
    ASSERT_FALSE(file.empty());
    ImagePtr back = decoded(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 37);
    EXPECT_EQ(back->height, 21);
    EXPECT_EQ(back->depth, c.decodedDepth);
    double colourError = 0;
    for (int i = 0; i < source->pixelCount; ++i) {
        const uint32_t want = expectedPixel(source->pixels[i], c.depth);
        const uint32_t got = back->pixels[i];
        // Exact formats compare all four channels at once and never reach the averaging below.
        if (c.tolerance == 0) {
            ASSERT_EQ(got, want) << "pixel " << i;
            continue;
        }
        // Visits blue, green and red at shifts 0, 8 and 16. Alpha is left out of the sum because
        // it has its own exact check.
        for (int s = 0; s < 24; s += 8) {
            colourError += std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF));
        }
        // JPEG alpha comes back exact when the writer picked zlib or PNG for the plane.
        if (c.depth == 32 || c.depth == 16) {
            ASSERT_EQ(got >> 24, want >> 24) << "alpha of pixel " << i;
        } else {
            // Depths without alpha must come back fully opaque, even though the source wasn't.
            ASSERT_EQ(got >> 24, 0xFFu);
        }
    }
    // 37 x 21 is 777 pixels, or 2331 channel values, so a tolerance of 3 allows a total error of
    // 6993. As an average it lets a few pixels at sharp edges be much further off.
    EXPECT_LE(colourError / (3.0 * source->pixelCount), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, CodecRoundTrip,
                         ::testing::Values(RoundTrip{"bmp8", kSaveBmp, 8, 0, 0, 24, 0},
                                           RoundTrip{"bmp24", kSaveBmp, 24, 0, 0, 24, 0},
                                           RoundTrip{"bmp32", kSaveBmp, 32, 0, 0, 32, 0},
                                           RoundTrip{"png8", kSavePng, 8, 9, 0, 24, 0},
                                           RoundTrip{"png24", kSavePng, 24, 0, 0, 24, 0},
                                           RoundTrip{"png32", kSavePng, 32, 6, 0, 32, 0},
                                           RoundTrip{"png32i", kSavePng, 32, 9, 1, 32, 0},
                                           RoundTrip{"png24i", kSavePng, 24, 1, 1, 24, 0},
                                           RoundTrip{"jpeg8", kSaveJpeg, 8, 95, 0, 24, 3},
                                           RoundTrip{"jpeg16", kSaveJpeg, 16, 95, 1, 32, 3},
                                           RoundTrip{"jpeg24", kSaveJpeg, 24, 95, 1, 24, 6},
                                           RoundTrip{"jpeg24p", kSaveJpeg, 24, 90, 2 | 8, 24, 6},
                                           RoundTrip{"jpeg32", kSaveJpeg, 32, 95, 4, 32, 6},
                                           RoundTrip{"tlg5g", kSaveTlg, 8, 0, 0, 8, 0},
                                           RoundTrip{"tlg5c", kSaveTlg, 24, 0, 0, 24, 0},
                                           RoundTrip{"tlg5a", kSaveTlg, 32, 0, 0, 32, 0},
                                           RoundTrip{"tlg6g", kSaveTlg, 8, 1, 0, 8, 0},
                                           RoundTrip{"tlg6c", kSaveTlg, 24, 1, 0, 24, 0},
                                           RoundTrip{"tlg6a", kSaveTlg, 32, 1, 0, 32, 0},
                                           RoundTrip{"tga24", kSaveTga, 24, 0, 0, 24, 0},
                                           RoundTrip{"tga32", kSaveTga, 32, 0, 0, 32, 0},
                                           RoundTrip{"tga24r", kSaveTga, 24, 1, 0, 24, 0},
                                           RoundTrip{"tga32r", kSaveTga, 32, 1, 0, 32, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// Flat areas and long runs stress the LZSS references and the Golomb zero runs.
TEST(CodecRoundTrip, TlgKeepsFlatAndNoisyAreasExactly) {
    ImagePtr source(createImage(300, 70, 32));
    std::mt19937 rng(3);
    for (int i = 0; i < source->pixelCount; ++i) {
        const int x = i % 300;
        // Each row is 150 equal pixels followed by 150 random ones, so the coder must switch
        // between the two in every row. The noise covers all 32 bits, alpha included.
        source->pixels[i] = x < 150 ? 0x80FF0000u : rng();
    }
    // The two levels are those that the tlg5 and tlg6 entries above use, so both TLG variants see
    // the same picture.
    for (int level : {0, 1}) {
        ImagePtr back = decoded(encoded(source.get(), kSaveTlg, 32, level));
        ASSERT_TRUE(back) << "level " << level;
        for (int i = 0; i < source->pixelCount; ++i) {
            ASSERT_EQ(back->pixels[i], source->pixels[i]) << "level " << level << " pixel " << i;
        }
    }
}

// A single pixel has no neighbour to predict from or repeat, and it is the smallest row, block and
// run a coder can be given.
TEST(CodecRoundTrip, OnePixelImagesSurviveEveryFormat) {
    ImagePtr source(createImage(1, 1, 32));
    // The four channels all differ, so a swapped channel shows up, and the partial alpha shows
    // whether colour was scaled by it.
    source->pixels[0] = 0x7F102030u;
    // The comparison is exact, so the list holds just the formats that the table above gives
    // tolerance 0 at depth 32.
    for (int format : {kSaveBmp, kSavePng, kSaveTlg, kSaveTga}) {
        for (int level : {0, 1}) {
            ImagePtr back = decoded(encoded(source.get(), format, 32, level));
            ASSERT_TRUE(back) << format;
            EXPECT_EQ(back->pixels[0], 0x7F102030u) << format;
        }
    }
}

}  // namespace
}  // namespace tsumugi::codec_test
