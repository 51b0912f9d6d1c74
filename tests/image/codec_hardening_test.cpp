// Truncated, bit-flipped and lying files: every decoder must fail cleanly (run under the
// sanitizer build to catch reads outside the data).
#include <gtest/gtest.h>

#include <random>

#include "codec_fixtures.h"
#include "image/codec_util.h"

namespace tsumugi::codec_test {
namespace {

struct Sample {
    const char* label;
    int format, depth, level, option;
};

// A label is both the file name in the temporary folder and the test name suffix, so labels must
// be unique and hold only letters, digits or underscores.
const Sample kSamples[] = {
    {"bmp", kSaveBmp, 24, 0, 0},  {"bmp8", kSaveBmp, 8, 0, 0},    {"png", kSavePng, 32, 6, 0},
    {"pngi", kSavePng, 24, 6, 1}, {"jpeg", kSaveJpeg, 24, 90, 0}, {"jpegp", kSaveJpeg, 24, 90, 2},
    {"tga", kSaveTga, 32, 0, 0},  {"tgar", kSaveTga, 24, 1, 0},   {"tlg5", kSaveTlg, 32, 0, 0},
    {"tlg6", kSaveTlg, 32, 1, 0}, {"tlg6g", kSaveTlg, 8, 1, 0},
};

class Hardening : public ::testing::TestWithParam<Sample> {
  protected:
    Bytes file() {
        ImagePtr src = syntheticImage(23, 17, true, 9);
        const Sample& s = GetParam();
        return encoded(src.get(), s.format, s.depth, s.level, s.option, s.label);
    }
};

TEST_P(Hardening, EveryTruncationFails) {
    const Bytes full = file();
    ASSERT_FALSE(full.empty());
    // If the whole file didn't decode, the refusals below would prove nothing.
    ASSERT_TRUE(decoded(full));
    // Runs from the empty file up to the one lacking only its last byte, so a decoder must notice
    // even missing trailing bytes.
    for (size_t length = 0; length < full.size(); ++length) {
        // A separate buffer of the cut length lets the sanitizer see a read past the cut; a
        // pointer into the full file would hide it.
        Bytes cut(full.begin(), full.begin() + length);
        ASSERT_FALSE(decoded(cut)) << "decoded from the first " << length << " bytes";
        ImagePtr target(createImage(23, 17, 24));
        // loadImageData leaves TLG alone; the others must report a failure.
        const int32_t result = loadImageData(target.get(), cut.data(), cut.size(), nullptr, 0);
        if (GetParam().format != kSaveTlg) {
            EXPECT_NE(result, kLoadOk) << length;
        }
    }
}

TEST_P(Hardening, BitFlipsNeverCrash) {
    const Bytes full = file();
    std::mt19937 rng(42);
    for (int round = 0; round < 300; ++round) {
        // Each round starts from the intact file, so damage doesn't add up. Flips can hit the same
        // bit twice and cancel out, and some damage still decodes, so success is allowed and only
        // the size is checked.
        Bytes bad = full;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f)
            bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        ImagePtr img = decoded(bad);
        if (img) {
            EXPECT_GE(img->width, 1);
            EXPECT_GE(img->height, 1);
        }
        // These calls are made for their reads alone: return values are ignored and nothing uses
        // the outputs.
        int32_t w, h, d, l, t, m;
        loadHeader(bad.data(), bad.size(), &w, &h, &d);
        loadTags(bad.data(), bad.size(), &l, &t, &m);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Hardening, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HardeningLimits, LyingHeadersDoNotAllocateHugeImages) {
    ImagePtr src = syntheticImage(8, 8, false);
    struct Patch {
        int format, depth, level;
        size_t widthAt, heightAt;
        bool bigEndian;
    } patches[] = {{kSavePng, 24, 6, 16, 20, true},
                   {kSaveBmp, 24, 0, 18, 22, false},
                   {kSaveTlg, 24, 0, 12, 16, false},
                   {kSaveTlg, 24, 1, 15, 19, false}};
    for (const Patch& p : patches) {
        Bytes file = encoded(src.get(), p.format, p.depth, p.level);
        // Both fields are overwritten before the decode, claiming 65536 x 65536 pixels. That count
        // is 2^32, which a 32-bit product would wrap to 0.
        for (size_t at : {p.widthAt, p.heightAt}) {
            if (p.bigEndian) {
                file[at] = 0x00, file[at + 1] = 0x01, file[at + 2] = 0x00, file[at + 3] = 0x00;
            } else {
                image::putLe32(&file[at], 0x10000);
            }
        }
        EXPECT_FALSE(decoded(file)) << p.format;
    }
    // TGA: 65535 x 65535 raw pixels claimed by a 40-byte file.
    Bytes tga(40, 0);
    tga[2] = 2;
    // Width sits in bytes 12 and 13, height in 14 and 15. With the 32 bits per pixel set next, the
    // claim comes to about 17 GB.
    tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;
    tga[16] = 32;
    EXPECT_FALSE(decoded(tga));
    tga[2] = 10;  // run-length: a 40-byte file cannot hold 4 G pixels either
    EXPECT_FALSE(decoded(tga));
}

}  // namespace
}  // namespace tsumugi::codec_test
