// The cursor-file reader against cursors built here from known pictures, and against files
// that are cut short or lie about their sizes.
#include "shell/cursor_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/codec.h"
#include "image/image_buffer.h"

namespace tsumugi {
namespace {

// Appends the low 16 bits, low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
// Higher bits are dropped.
void put16(std::string& b, uint32_t v) {
    b += char(v & 0xFF);
    b += char(v >> 8 & 0xFF);
}
void put32(std::string& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A 4x2 test picture: opaque red, green, blue, white on top; a transparent pixel and three
// opaque ones below.
constexpr int kW = 4, kH = 2;
// Values are 0xAARRGGBB with the top row first, so pixel (x, y) is at y * kW + x.
const uint32_t kPicture[kW * kH] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                    0x00000000, 0xFF808080, 0xFF102030, 0xFF000000};

// BITMAPINFOHEADER + rows (bottom-up) + AND mask, at `bits` per pixel.
std::string bitmapImage(int bits) {
    std::string b;
    put32(b, 40);
    put32(b, kW);
    // Cursor bitmaps state the height of the colour rows and the mask together, so this 2-row
    // picture says 4.
    put32(b, kH * 2);
    put16(b, 1);
    put16(b, uint16_t(bits));
    put32(b, 0);
    // These five zero fields bring the header to the 40 bytes it declares. One of them is the
    // palette's colour count, where 0 at 8 bits means a full 256 entries.
    for (int i = 0; i < 5; ++i) put32(b, 0);
    std::vector<uint32_t> palette;
    if (bits == 8) {
        // Each pixel gets its own palette entry, in picture order. Alpha is stripped, so
        // transparency can come from the mask alone.
        for (uint32_t p : kPicture) palette.push_back(p & 0xFFFFFF);
        for (uint32_t p : palette) put32(b, p);
        // Pads to 256 entries; with fewer, a reader would look for the pixel rows too far along.
        for (int i = int(palette.size()); i < 256; ++i) put32(b, 0);
    }
    for (int y = kH - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < kW; ++x) {
            const uint32_t p = kPicture[y * kW + x];
            if (bits == 32) put32(row, p);
            if (bits == 24) {
                // Stored as blue, green, red: 0xFF102030 becomes 30 20 10.
                put16(row, p & 0xFFFF);
                row += char(p >> 16 & 0xFF);
            }
            // The pixel's position doubles as its palette index, matching the order the palette
            // was filled in.
            if (bits == 8) row += char(y * kW + x);
        }
        while (row.size() % 4) row += '\0';
        // Rows must be a multiple of 4 bytes. At width 4 they are 16, 12 or 4 bytes, so the
        // padding above adds nothing until kW changes.
        b += row;
    }
    for (int y = kH - 1; y >= 0; --y) {
        // One bit per pixel, leftmost in the top bit, set where the pixel is transparent. The
        // lower row gives 0x80 and the upper one 0. A single byte limits kW to 8.
        uint8_t mask = 0;
        for (int x = 0; x < kW; ++x)
            if ((kPicture[y * kW + x] >> 24) == 0) mask |= uint8_t(0x80 >> x);
        b += char(mask);
        // Mask rows are padded to 4 bytes too.
        b += std::string(3, '\0');
    }
    return b;
}

// A cursor file (type 2) with the given images and hot spot.
std::string cursorFile(const std::vector<std::string>& images, int hotX, int hotY, int type = 2) {
    std::string b;
    put16(b, 0);
    put16(b, uint16_t(type));
    put16(b, uint16_t(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: at 22 for one
    // image, 38 for two.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const std::string& image : images) {
        b += char(kW);
        b += char(kH);
        b += '\0';
        b += '\0';
        // In a cursor these two fields are the hot spot. In an icon (type 1) the same bytes mean
        // planes and bit depth, which is why the icon case expects 0, 0.
        put16(b, uint16_t(hotX));
        put16(b, uint16_t(hotY));
        put32(b, uint32_t(image.size()));
        put32(b, offset);
        offset += uint32_t(image.size());
    }
    for (const std::string& image : images) b += image;
    return b;
}

std::string chunk(const std::string& id, const std::string& body) {
    std::string b = id;
    put32(b, uint32_t(body.size()));
    b += body;
    // RIFF chunks start at even offsets. The pad byte is not counted in the size written above.
    if (body.size() & 1) b += '\0';
    return b;
}

std::string aniFile(const std::string& frame) {
    std::string header(36, '\0');
    const std::string body =
        "ACON" + chunk("anih", header) + chunk("LIST", "fram" + chunk("icon", frame));
    std::string b = "RIFF";
    // The RIFF size leaves out its own 8 bytes of tag and size.
    put32(b, uint32_t(body.size()));
    return b + body;
}

std::string pngImage() {
    // Goes through a temporary file because saveImage writes to a path; the bytes are then read
    // back whole.
    ImageBuffer* image = createImage(kW, kH, 32);
    std::copy(kPicture, kPicture + kW * kH, image->pixels);
    const std::string path = testing::TempDir() + "tsumugi_cursor.png";
    saveImage(path.c_str(), image, kSavePng, 32, 1, 0);
    freeImage(&image);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    std::remove(path.c_str());
    return bytes;
}

struct KindCase {
    const char* name;
    std::string bytes;
    int hotX, hotY;
};

TEST(CursorFile, EachKindDecodesToThePictureItWasMadeFrom) {
    // The 24-bit and 8-bit images carry no alpha of their own, so their transparent pixel has to
    // come from the mask.
    const KindCase cases[] = {
        {"32-bit", cursorFile({bitmapImage(32)}, 1, 1), 1, 1},
        {"24-bit with mask", cursorFile({bitmapImage(24)}, 3, 0), 3, 0},
        {"8-bit palette", cursorFile({bitmapImage(8)}, 0, 1), 0, 1},
        {"PNG inside", cursorFile({pngImage()}, 2, 1), 2, 1},
        {"animated, first frame", aniFile(cursorFile({bitmapImage(32)}, 1, 0)), 1, 0},
        {"icon: hot spot at the corner", cursorFile({bitmapImage(24)}, 3, 1, 1), 0, 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        CursorPicture p;
        std::string error;
        ASSERT_TRUE(readCursorFile(c.bytes, p, error)) << error;
        EXPECT_EQ(p.width, kW);
        EXPECT_EQ(p.height, kH);
        EXPECT_EQ(p.hotX, c.hotX);
        EXPECT_EQ(p.hotY, c.hotY);
        // Guards the indexing in the loop below.
        ASSERT_EQ(p.pixels.size(), size_t(kW * kH));
        for (int i = 0; i < kW * kH; ++i) {
            // A transparent pixel's colour does not matter.
            if ((kPicture[i] >> 24) == 0)
                EXPECT_EQ(p.pixels[size_t(i)] >> 24, 0u) << i;
            else
                EXPECT_EQ(p.pixels[size_t(i)], kPicture[i]) << i;
        }
    }
}

TEST(CursorFile, TheLargestImageIsChosen) {
    std::string small = bitmapImage(32);
    std::string file = cursorFile({small, bitmapImage(24)}, 0, 0);
    // Bytes 6 and 7 are the first directory entry's width and height. Only the directory changes;
    // the bitmap's own header still says 4 wide.
    file[6] = 2;  // the first entry claims 2x2: the second (4x2) is larger
    file[7] = 1;
    CursorPicture p;
    std::string error;
    ASSERT_TRUE(readCursorFile(file, p, error)) << error;
    EXPECT_EQ(p.pixels[0], kPicture[0]);
}

TEST(CursorFile, TruncatedOrLyingFilesAreRefused) {
    const std::string good = cursorFile({bitmapImage(32)}, 1, 1);
    auto patched = [&](size_t at, std::string bytes) {
        std::string b = good;
        // Replaces as many bytes as it inserts, so later offsets stay valid.
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    std::string hugeOffset;
    // Goes in at 18, the offset field of the first entry: 6 for the header plus 12.
    put32(hugeOffset, 0x7FFFFFF0);
    std::string hugeWidth;
    // Goes in at 26: the bitmap starts at 22 and its width follows the 4-byte header size.
    put32(hugeWidth, 100000);
    std::string bigRiff = aniFile(good);
    bigRiff.replace(4, 4, std::string("\xff\xff\xff\x7f", 4));
    // Cuts the end of the frame, while the inner chunk sizes still claim the full length.
    bigRiff.resize(bigRiff.size() - 10);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 6)},
        {"directory cut", good.substr(0, 12)},
        {"image cut", good.substr(0, good.size() - 20)},
        {"image offset past the end", patched(18, hugeOffset)},
        {"bitmap wider than it is", patched(22 + 4, hugeWidth)},
        {"no images", patched(4, std::string("\0\0", 2))},
        {"not a cursor", std::string("GIF89a") + std::string(40, 'x')},
        {"RIFF size lying, frame cut", bigRiff},
        {"RIFF without frames", std::string("RIFF\x04\0\0\0ACON", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh picture for each case, so the check for empty pixels cannot see leftovers. A
        // refusal must also give an error text.
        CursorPicture p;
        std::string error;
        EXPECT_FALSE(readCursorFile(c.bytes, p, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(p.pixels.empty());
    }
}

}  // namespace
}  // namespace tsumugi
