// Format details the engine and plug-ins rely on: BMP row layout, PNG and JPEG tags, the
// JPEG alpha segment in both forms, the TGA signature check, header and tag readers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codec_fixtures.h"
#include "image/codec_util.h"

namespace tsumugi::codec_test {
namespace {

// Feeds small hand-made or freshly encoded pictures through the codecs and checks details of the
// file formats that a plain round trip would miss. The BMP and TGA tests build their bytes by
// hand, so wrong padding, row order or header fields cannot cancel out between writer and reader.
// The tag tests encode an image with a name, position and mode, search the bytes and read the
// values back, both with a full decode and with the tag reader alone. For JPEG the alpha plane is
// tested both appended after the image and spread over segments. Pixels are 32-bit values with
// alpha in the top byte.
void put32(Bytes& b, size_t at, uint32_t v) {
    image::putLe32(b.data() + at, v);
}

// A BMP with a 40-byte info header, `paletteEntries` entries, then `pixels` as given.
Bytes makeBmp(int width, int height, int bits, const Bytes& palette, const Bytes& pixels) {
    // The file header takes 14 bytes and the info header 40, hence 54. Fields not set below stay
    // 0, which includes compression, so the data counts as uncompressed. Row padding is up to the
    // caller.
    Bytes b(54 + palette.size() + pixels.size(), 0);
    std::copy(palette.begin(), palette.end(), b.begin() + 54);
    std::copy(pixels.begin(), pixels.end(), b.begin() + 54 + std::ptrdiff_t(palette.size()));
    b[0] = 'B';
    b[1] = 'M';
    // The pixel data offset has to skip the palette, or the decoder would read colours as pixels.
    put32(b, 10, static_cast<uint32_t>(54 + palette.size()));
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

TEST(BmpDecode, TwentyFourBitRowsArePaddedAndStoredBottomUp) {
    // Width 3: 9 bytes of pixels + 3 of padding per row; the file's first row is the bottom.
    const Bytes rows = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                        10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    ImagePtr img = decoded(makeBmp(3, 2, 24, {}, rows));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->depth, 24);
    // Row 0 of the image is the second row of the file. Its bytes 10, 11, 12 are blue, green, red,
    // and alpha is filled in as FF: 0xFF0C0B0A.
    EXPECT_EQ(img.at(0, 0), 0xFF0C0B0Au);
    EXPECT_EQ(img.at(2, 0), 0xFF121110u);
    EXPECT_EQ(img.at(0, 1), 0xFF030201u);
    EXPECT_EQ(img.at(2, 1), 0xFF090807u);
}

TEST(BmpDecode, OneBitRowsYieldExactlyTheWidth) {
    const Bytes palette = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    // Width 10: 2 bytes of bits, stride 4. Bottom row 1010101010, top row 1100000000.
    const Bytes rows = {0xAA, 0x80, 0xEE, 0xEE, 0xC0, 0x00, 0xEE, 0xEE};
    ImagePtr img = decoded(makeBmp(10, 2, 1, palette, rows));
    ASSERT_TRUE(img);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(img.at(x, 0), x < 2 ? 0xFFFFFFFFu : 0xFF000000u) << x;
        EXPECT_EQ(img.at(x, 1), x % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u) << x;
    }
}

TEST(BmpDecode, RefusesCompressionAndShortPixelData) {
    Bytes bmp = makeBmp(2, 2, 24, {}, Bytes(16, 0));
    // Offset 30 is the compression field; other than this the file is well formed.
    put32(bmp, 30, 1);  // RLE8
    EXPECT_EQ(decoded(bmp).get(), nullptr);
    int32_t w = -1, h = -1, d = -1;
    EXPECT_EQ(loadHeader(bmp.data(), bmp.size(), &w, &h, &d), 0);
    // A refused header leaves the outputs as they were.
    EXPECT_EQ(w, -1);
    // Two pixels take 6 bytes, padded to 8, so two rows need 16 bytes. One byte less is refused.
    EXPECT_EQ(decoded(makeBmp(2, 2, 24, {}, Bytes(15, 0))).get(), nullptr);
}

TEST(BmpDecode, NegativeHeightMeansTopDown) {
    Bytes bmp = makeBmp(1, 2, 32, {}, {1, 2, 3, 4, 5, 6, 7, 8});
    // Overwrites the height field. The first row in the file is now the top one, and at 32 bits
    // the fourth byte is kept as alpha.
    put32(bmp, 22, static_cast<uint32_t>(-2));
    ImagePtr img = decoded(bmp);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->depth, 32);
    EXPECT_EQ(img.at(0, 0), 0x04030201u);
    EXPECT_EQ(img.at(0, 1), 0x08070605u);
}

TEST(CodecDispatch, RefusesUnknownSignaturesAndTgaTypeFour) {
    // An 18-byte header followed by the pixel: type 2 is uncompressed true colour, then width 1,
    // height 1 and 24 bits.
    Bytes tga(40, 0);
    tga[2] = 2;
    tga[12] = 1;
    tga[14] = 1;
    tga[16] = 24;
    tga[18] = 9;  // one pixel
    EXPECT_TRUE(decoded(tga));
    // Nothing but the type byte changes, so the refusal rests on it alone.
    tga[2] = 4;
    EXPECT_FALSE(decoded(tga));
    EXPECT_FALSE(decoded(Bytes{'G', 'I', 'F'}));
    EXPECT_EQ(loadImage(nullptr, 0), nullptr);
}

TEST(CodecHeaders, ReadSizeAndDepthWithoutDecoding) {
    // Unequal sides, 13 and 7, would reveal a swapped width and height.
    ImagePtr src = syntheticImage(13, 7, true);
    struct Case {
        int format, depth, level, wantDepth;
    } cases[] = {{kSaveBmp, 32, 0, 32}, {kSavePng, 24, 6, 24},   {kSavePng, 32, 6, 32},
                 {kSavePng, 8, 6, 8},   {kSaveJpeg, 24, 90, 24}, {kSaveJpeg, 8, 90, 8},
                 {kSaveTga, 32, 0, 32}, {kSaveTlg, 24, 0, 24},   {kSaveTlg, 32, 1, 32}};
    for (const Case& c : cases) {
        const Bytes file = encoded(src.get(), c.format, c.depth, c.level);
        int32_t w = 0, h = 0, d = 0;
        ASSERT_EQ(loadHeader(file.data(), file.size(), &w, &h, &d), 1) << c.format;
        EXPECT_EQ(w, 13);
        EXPECT_EQ(h, 7);
        EXPECT_EQ(d, c.wantDepth) << c.format << "/" << c.depth;
    }
}

TEST(CodecLoadImageData, ChecksSizeAndTheTgaScratchBuffer) {
    ImagePtr src = syntheticImage(5, 4, true);
    const Bytes tga = encoded(src.get(), kSaveTga, 32);
    ImagePtr target(createImage(5, 4, 24));
    // The picture needs 5 * 4 * 4 = 80 bytes of scratch, so 10 are too few and 80 are just enough.
    uint8_t small[10];
    EXPECT_EQ(loadImageData(target.get(), tga.data(), tga.size(), small, sizeof(small)),
              kTgaScratchTooSmall);
    uint8_t big[80];
    EXPECT_EQ(loadImageData(target.get(), tga.data(), tga.size(), big, sizeof(big)), kLoadOk);
    // The target was created with depth 24 and takes on the depth of the file.
    EXPECT_EQ(target->depth, 32);
    EXPECT_EQ(std::memcmp(target->pixels, src->pixels, 80), 0);
    ImagePtr wrongSize(createImage(4, 4, 24));
    EXPECT_EQ(loadImageData(wrongSize.get(), tga.data(), tga.size(), nullptr, 0),
              kLoadSizeMismatch);
    // The size check differs by format: the same 4 x 4 target that a 5 x 4 TGA is refused for is
    // accepted with a TLG.
    const Bytes tlg = encoded(src.get(), kSaveTlg, 32);
    EXPECT_EQ(loadImageData(wrongSize.get(), tlg.data(), tlg.size(), nullptr, 0), kLoadOk);
}

TEST(PngTags, PositionTagsRoundTripIncludingNegativeValues) {
    ImagePtr src = syntheticImage(4, 4, false);
    std::strcpy(src->name, "face.bmp");
    src->left = -1;
    src->top = 300;
    src->mode = 5;
    const Bytes png = encoded(src.get(), kSavePng, 24, 6);
    // Saving changes the name in the source image itself, replacing the extension to match the
    // format.
    EXPECT_STREQ(src->name, "face.png");
    const std::string text(png.begin(), png.end());
    // Values are written as upper-case hex, with -1 as its 32-bit pattern. The explicit length, 4
    // + 1 + 8 = 13, is needed because the string contains a zero byte.
    EXPECT_NE(text.find(std::string("Left\0FFFFFFFF", 13)), std::string::npos);
    // 300 is 0x12C. The literal is in two parts because \0 followed by 12 would be read as the
    // single octal escape \012.
    EXPECT_NE(text.find(std::string("Top\0"
                                    "12C",
                                    7)),
              std::string::npos);
    EXPECT_NE(text.find(std::string("Name\0"
                                    "face.png",
                                    13)),
              std::string::npos);
    ImagePtr back = decoded(png);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->name, "face.png");
    EXPECT_EQ(back->left, -1);
    EXPECT_EQ(back->top, 300);
    EXPECT_EQ(back->mode, 5);
    int32_t l = 0, t = 0, m = 0;
    EXPECT_EQ(loadTags(png.data(), png.size(), &l, &t, &m), 1);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(t, 300);
    EXPECT_EQ(m, 5);
}

TEST(PngTags, NameWithoutExtensionIsKeptAndUntaggedImagesWriteNoText) {
    ImagePtr src = syntheticImage(2, 2, false);
    // A dot followed by a single letter does not count as an extension to replace, so the name
    // stays whole.
    std::strcpy(src->name, "ab.c");
    Bytes png = encoded(src.get(), kSavePng, 24, 6);
    EXPECT_STREQ(src->name, "ab.c");
    // With the name cleared and no position set, no text chunk is written at all.
    std::strcpy(src->name, "");
    png = encoded(src.get(), kSavePng, 24, 6);
    EXPECT_EQ(std::string(png.begin(), png.end()).find("tEXt"), std::string::npos);
}

TEST(PngTags, OnlyTextChunksRightAfterTheHeaderCount) {
    ImagePtr src = syntheticImage(3, 3, false);
    src->left = 7;
    src->mode = 1;
    Bytes png = encoded(src.get(), kSavePng, 24, 6);
    // Insert an ancillary chunk of another type between IHDR and the tEXt chunks.
    Bytes chunk = {0, 0, 0, 1, 'x', 'x', 'X', 'x', 0};
    // The checksum covers the type and the data, 4 + 1 bytes, but not the length, and PNG stores
    // it high byte first. The lower-case first letter of the type marks the chunk as one a decoder
    // may skip.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data() + 4, 5));
    chunk.insert(chunk.end(),
                 {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    // The signature is 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so the next chunk starts at
    // 33.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    ImagePtr back = decoded(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->left, 0);
    EXPECT_EQ(back->mode, 0);
    int32_t l = 99;
    // Returns 1 for a PNG even when no tag is found; the output keeps its 99, and null outputs are
    // accepted.
    EXPECT_EQ(loadTags(png.data(), png.size(), &l, nullptr, nullptr), 1);
    EXPECT_EQ(l, 99);
}

TEST(JpegSegments, PositionSegmentCarriesTagsAndRenamesTheImage) {
    ImagePtr src = syntheticImage(16, 16, false);
    std::strcpy(src->name, "chara.png");
    src->left = -20;
    src->top = 40;
    src->mode = 3;
    const Bytes jpg = encoded(src.get(), kSaveJpeg, 24, 90);
    EXPECT_STREQ(src->name, "chara.jpg");
    ImagePtr back = decoded(jpg);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->name, "chara.jpg");
    EXPECT_EQ(back->left, -20);
    EXPECT_EQ(back->top, 40);
    EXPECT_EQ(back->mode, 3);
    int32_t l = 0, t = 0, m = 0;
    EXPECT_EQ(loadTags(jpg.data(), jpg.size(), &l, &t, &m), 1);
    EXPECT_EQ(l, -20);
}

// Finds the APP2 segment marked ALP. After the two marker bytes and two length bytes come the
// letters at 4, the kind at 7 and a 32-bit value at 8. The search starts behind the two-byte start
// marker, so 0 is free to mean not found.
size_t findAlpha(const Bytes& jpg) {
    for (size_t i = 2; i + 8 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xE2 && std::memcmp(&jpg[i + 4], "ALP", 3) == 0)
            return i;
    }
    return 0;
}

// Returns the offset just behind the first end marker. Compressed image data cannot imitate it, as
// JPEG puts a zero after each FF there.
size_t findEndOfImage(const Bytes& jpg) {
    for (size_t i = 2; i + 1 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xD9) return i + 2;
    }
    return 0;
}

TEST(JpegSegments, AlphaPlaneIsAppendedAfterTheEndOfImage) {
    ImagePtr src = syntheticImage(40, 30, true);
    const Bytes jpg = encoded(src.get(), kSaveJpeg, 32, 90);
    const size_t alp = findAlpha(jpg);
    ASSERT_NE(alp, 0u);
    // The 0x10 bit marks a plane stored behind the image. The value at 8 is then its file offset,
    // and the plane begins directly after the end marker.
    const uint8_t kind = jpg[alp + 7];
    EXPECT_TRUE(kind == 0x11 || kind == 0x12 || kind == 0x13) << int(kind);
    EXPECT_EQ(image::le32(&jpg[alp + 8]), findEndOfImage(jpg));
}

// Rebuilds a plain JPEG with the plane carried inside APP2 segments (kind without 0x10).
Bytes withSegmentAlpha(const Bytes& plain, uint8_t kind, const Bytes& coded) {
    // Keeps the start marker in front, since a JPEG must begin with it; the new segments follow,
    // then the rest of the file.
    Bytes out(plain.begin(), plain.begin() + 2);
    size_t done = 0;
    bool first = true;
    // The test on `first` writes a header segment even for an empty plane.
    while (first || done < coded.size()) {
        // The 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533. The first
        // segment also spends 8 on the letters, the kind and the size.
        const size_t room = first ? 65525 : 65533;
        const size_t take = std::min(room, coded.size() - done);
        Bytes seg = {0xFF, 0xE2, 0, 0};
        if (first) {
            seg.insert(seg.end(), {'A', 'L', 'P', kind, 0, 0, 0, 0});
            // Stores the size of the whole plane, not of this segment's share, so that a reader
            // knows when the pieces are complete.
            image::putLe32(&seg[8], static_cast<uint32_t>(coded.size()));
        }
        seg.insert(seg.end(), coded.begin() + done, coded.begin() + done + take);
        // The length is stored high byte first and leaves out the two marker bytes.
        seg[2] = static_cast<uint8_t>((seg.size() - 2) >> 8);
        seg[3] = static_cast<uint8_t>(seg.size() - 2);
        out.insert(out.end(), seg.begin(), seg.end());
        done += take;
        first = false;
    }
    out.insert(out.end(), plain.begin() + 2, plain.end());
    return out;
}

TEST(JpegSegments, ReaderTakesAlphaCarriedInSegments) {
    // 300 x 300 raw alpha bytes need two APP2 segments.
    ImagePtr src = syntheticImage(300, 300, true);
    // Saved at depth 24, so the file has no alpha of its own and what is read back can come from
    // the added segments alone.
    const Bytes plain = encoded(src.get(), kSaveJpeg, 24, 80);
    // 300 * 300 = 90000 bytes, split as 65525 and 24475.
    Bytes alpha(static_cast<size_t>(src->pixelCount));
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(src->pixels[i] >> 24);
    // Worst-case room for the compressed data; `compress2` then sets the real size and the buffer
    // is cut down to it.
    Bytes zipped(compressBound(alpha.size()));
    uLongf zippedSize = zipped.size();
    ASSERT_EQ(compress2(zipped.data(), &zippedSize, alpha.data(), alpha.size(), 9), Z_OK);
    zipped.resize(zippedSize);
    // Kind 0 carries the bytes as they are, kind 2 the zlib stream.
    for (const auto& [kind, coded] : {std::pair<uint8_t, Bytes>{0, alpha}, {2, zipped}}) {
        ImagePtr back = decoded(withSegmentAlpha(plain, kind, coded));
        ASSERT_TRUE(back) << int(kind);
        EXPECT_EQ(back->depth, 32);
        for (int i = 0; i < back->pixelCount; i += 97) {
            // Alpha must match exactly, unlike the colours, which JPEG does not preserve. Every
            // 97th pixel is sampled, which also reaches into the second raw segment.
            ASSERT_EQ(back->pixels[i] >> 24, alpha[i]) << int(kind) << " pixel " << i;
        }
    }
    // An unknown coding leaves the picture opaque.
    ImagePtr opaque = decoded(withSegmentAlpha(plain, 7, alpha));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->depth, 24);
    EXPECT_EQ(opaque->pixels[5] >> 24, 0xFFu);
}

TEST(CodecTags, FormatsWithoutTagsLeaveTheOutputsAlone) {
    ImagePtr src = syntheticImage(3, 3, false);
    for (int format : {kSaveBmp, kSaveTga}) {
        const Bytes file = encoded(src.get(), format, 24);
        int32_t l = 11, t = 12, m = 13;
        // The result is 0 here, whereas a PNG gives 1 even when it holds no tags.
        EXPECT_EQ(loadTags(file.data(), file.size(), &l, &t, &m), 0);
        EXPECT_EQ(l, 11);
        EXPECT_EQ(t, 12);
        EXPECT_EQ(m, 13);
    }
}

TEST(SaveImage, RefusesBadArgumentsAndUnwritablePaths) {
    ImagePtr src = syntheticImage(3, 3, false);
    const std::string path = tempPath("refused");
    EXPECT_EQ(saveImage(path.c_str(), src.get(), 5, 24, 0, 0), 0);
    EXPECT_EQ(saveImage(path.c_str(), src.get(), -1, 24, 0, 0), 0);
    EXPECT_EQ(saveImage(path.c_str(), nullptr, kSavePng, 24, 0, 0), 0);
    EXPECT_EQ(saveImage(path.c_str(), src.get(), kSaveTga, 8, 0, 0), 0);
    EXPECT_EQ(saveImage(path.c_str(), src.get(), kSaveBmp, 12, 0, 0), 0);
    EXPECT_EQ(saveImage("/nonexistent-dir/x.png", src.get(), kSavePng, 24, 0, 0), 0);
    EXPECT_EQ(saveImage("/nonexistent-dir/x.tlg", src.get(), kSaveTlg, 24, 0, 0), 0);
    // Must come before the successful save below, which creates this very file.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Depth 0 takes the image's own depth.
    ASSERT_EQ(saveImage(path.c_str(), src.get(), kSaveBmp, 0, 0, 0), 1);
    // Byte 28 of a BMP is the low byte of the bit count.
    EXPECT_EQ(readFile(path)[28], 24);
}

}  // namespace
}  // namespace tsumugi::codec_test
