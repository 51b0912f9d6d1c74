// BMP files: uncompressed Windows and OS/2 bitmaps of 1, 2, 4, 8, 16, 24 and 32 bits.
// Rows are stored bottom-up unless the height is negative; each row is padded to 4 bytes.
#include <cstdlib>

#include "image/codec.h"
#include "image/codec_util.h"
#include "image/formats.h"
#include "image/luma.h"

namespace tsumugi::image {

namespace {

// The palette offset adds this to the info header's own size.
constexpr size_t kFileHeaderBytes = 14;

struct BmpLayout {
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t infoSize = 0;
    int32_t compression = 0;
    bool core = false;  // the 12-byte OS/2 header: 16-bit sizes, 3-byte palette entries
};

// Takes the fields from fixed offsets and checks only that they lie inside the data; the bit
// count, the sign of the width and the pixel extent are left to bmpBodyFits and bmpDecode. The
// size field needs 18 bytes, the OS/2 fields end at 26 and the Windows fields used here at 34.
bool readLayout(const uint8_t* d, size_t size, BmpLayout& out) {
    if (size < 18 || d[0] != 'B' || d[1] != 'M') return false;
    out.infoSize = le32(d + 14);
    out.core = out.infoSize < 13;
    if (out.core) {
        if (size < 26) return false;
        out.width = le16(d + 18);
        out.height = le16(d + 20);
        out.bits = le16(d + 24);
        return true;
    }
    if (size < 34) return false;
    out.width = static_cast<int32_t>(le32(d + 18));
    const int32_t h = static_cast<int32_t>(le32(d + 22));
    out.topDown = h < 0;
    // INT32_MIN has no positive counterpart, so std::abs on it would be undefined; it becomes 0,
    // which usableHeader rejects.
    out.height = h == INT32_MIN ? 0 : std::abs(h);
    out.bits = le16(d + 28);
    out.compression = static_cast<int32_t>(le32(d + 30));
    return true;
}

// Rounds the row's bits up to whole 4-byte units. A 24-bit row 5 pixels wide has 120 bits: (120 +
// 31) / 8 is 18, and clearing the low two bits gives 16 bytes, 15 of pixels and one of padding.
// The width must already be known to be positive.
size_t rowStride(const BmpLayout& l) {
    return (static_cast<size_t>(l.bits) * static_cast<size_t>(l.width) + 31) / 8 & ~size_t{3};
}

bool knownBits(int bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

// Fills 1 << bits entries, so l.bits must be at most 8 for the 256-entry table in bmpDecode.
// Entries past the end of the file become opaque black, so each index a row can hold has a colour.
void readPalette(const uint8_t* d, size_t size, const BmpLayout& l, uint32_t* palette) {
    const size_t entryBytes = l.core ? 3 : 4;
    const size_t start = kFileHeaderBytes + l.infoSize;
    for (size_t i = 0; i < (size_t{1} << l.bits); ++i) {
        const size_t at = start + i * entryBytes;
        palette[i] = at + 3 <= size && at >= start
                         ? 0xFF000000u | d[at] | (d[at + 1] << 8) | (d[at + 2] << 16)
                         : 0xFF000000u;
    }
}

// Repeats the top three bits at the low end so that full intensity stays full: 31 gives 248 | 7 =
// 255, where a plain shift would stop at 248.
uint32_t fiveBitsTo8(uint32_t v) {
    return (v << 3) | (v >> 2);
}

void convertRow(const uint8_t* src, const BmpLayout& l, const uint32_t* palette, uint32_t* dst) {
    const int32_t w = l.width;
    if (l.bits <= 8) {
        const int perByte = 8 / l.bits;
        const uint32_t mask = (1u << l.bits) - 1;
        for (int32_t x = 0; x < w; ++x) {
            // The leftmost pixel sits in the highest bits. At 2 bits per pixel, x = 5 reads byte 1
            // with shift 8 - 2 * (1 + 1) = 4.
            const int shift = 8 - l.bits * (x % perByte + 1);
            dst[x] = palette[(src[x / perByte] >> shift) & mask];
        }
    } else if (l.bits == 16) {  // X1R5G5B5
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = le16(src + 2 * x);
            dst[x] = 0xFF000000u | fiveBitsTo8(v & 31) | (fiveBitsTo8((v >> 5) & 31) << 8) |
                     (fiveBitsTo8((v >> 10) & 31) << 16);
        }
    } else if (l.bits == 24) {
        for (int32_t x = 0; x < w; ++x, src += 3) {
            dst[x] = 0xFF000000u | src[0] | (src[1] << 8) | (src[2] << 16);
        }
    } else {
        // The stored fourth byte becomes the alpha; the other depths force it to 255.
        for (int32_t x = 0; x < w; ++x) dst[x] = le32(src + 4 * x);
    }
}

}  // namespace

bool bmpHeader(const uint8_t* d, size_t size, HeaderInfo& out) {
    BmpLayout l;
    if (!readLayout(d, size, l) || l.compression != 0) return false;
    out = {l.width, l.height, l.bits};
    return true;
}

bool bmpBodyFits(const uint8_t* d, size_t size, const HeaderInfo& header) {
    BmpLayout l;
    // A bit count of 0 would give a zero stride and let any height fit, so knownBits comes before
    // the size sum.
    if (!readLayout(d, size, l) || !knownBits(l.bits) || header.width < 1) return false;
    const uint64_t offset = le32(d + 10);
    return offset + uint64_t{rowStride(l)} * static_cast<uint64_t>(l.height) <= size;
}

int32_t bmpDecode(ImageBuffer* image, const uint8_t* d, size_t size) {
    if (size < 2 || d[0] != 'B' || d[1] != 'M') return kBmpNoSignature;
    BmpLayout l;
    if (!readLayout(d, size, l)) return kBmpTruncated;
    if (l.compression != 0) return kBmpCompressed;
    if (!knownBits(l.bits)) return kBmpBitCount;
    // convertRow fills l.width pixels in each row, so the target must match exactly.
    if (l.width != image->width || l.height != image->height) return kLoadSizeMismatch;
    if (!bmpBodyFits(d, size, {l.width, l.height, l.bits})) return kBmpTruncated;
    uint32_t palette[256];
    if (l.bits <= 8) readPalette(d, size, l, palette);
    const size_t stride = rowStride(l);
    const uint8_t* pixelData = d + le32(d + 10);
    for (int32_t y = 0; y < l.height; ++y) {
        // With a height of 3 stored bottom-up, output row 0 comes from stored row 2.
        const int32_t stored = l.topDown ? y : l.height - 1 - y;
        convertRow(pixelData + stride * static_cast<size_t>(stored), l, palette,
                   image->pixels + static_cast<size_t>(y) * l.width);
    }
    image->depth = l.bits <= 24 ? 24 : 32;
    return kLoadOk;
}

bool bmpEncode(const ImageBuffer* image, int depth, Bytes& out) {
    const size_t bytesPerPixel = static_cast<size_t>(depth) / 8;
    const size_t w = static_cast<size_t>(image->width);
    const size_t stride = (w * bytesPerPixel + 3) & ~size_t{3};
    const size_t paletteBytes = depth == 8 ? 1024 : 0;
    const size_t imageBytes = stride * static_cast<size_t>(image->height);
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill supplies the row
    // padding, the compression field and the fourth byte of each palette entry.
    out.assign(54 + paletteBytes + imageBytes, 0);
    uint8_t* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    putLe32(p + 2, static_cast<uint32_t>(out.size()));
    putLe32(p + 10, static_cast<uint32_t>(54 + paletteBytes));
    putLe32(p + 14, 40);
    putLe32(p + 18, static_cast<uint32_t>(image->width));
    putLe32(p + 22, static_cast<uint32_t>(image->height));
    p[26] = 1;
    p[28] = static_cast<uint8_t>(depth);
    putLe32(p + 34, static_cast<uint32_t>(imageBytes));
    for (size_t i = 0; i < paletteBytes / 4; ++i) {
        // A grey ramp, so the luma written for a pixel is also its palette index.
        p[54 + 4 * i] = p[55 + 4 * i] = p[56 + 4 * i] = static_cast<uint8_t>(i);
    }
    const LumaTables& luma = lumaTables();
    uint8_t* row = p + 54 + paletteBytes;
    // The height is stored as positive, so the last row goes out first.
    for (int32_t y = image->height - 1; y >= 0; --y, row += stride) {
        const uint32_t* src = image->pixels + static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; ++x) {
            const uint32_t px = src[x];
            uint8_t* q = row + x * bytesPerPixel;
            if (depth == 8) {
                q[0] = lumaOf(luma, px);
                continue;
            }
            q[0] = static_cast<uint8_t>(px);
            q[1] = static_cast<uint8_t>(px >> 8);
            q[2] = static_cast<uint8_t>(px >> 16);
            if (depth == 32) q[3] = static_cast<uint8_t>(px >> 24);
        }
    }
    return true;
}

}  // namespace tsumugi::image
