// TGA files: uncompressed and run-length coded true-colour, grey and colour-mapped images.
// The reader takes the file's rows as bottom-up (the descriptor's origin bit is not
// consulted, as the engine always did); colour-mapped pixels are read as grey indices.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "image/codec.h"
#include "image/codec_util.h"
#include "image/formats.h"

namespace tsumugi::image {

namespace {

constexpr size_t kHeaderBytes = 18;

struct TgaHeader {
    uint8_t idLength, colourMapType, imageType;
    uint16_t mapFirst, mapLength;
    uint8_t mapEntryBits;
    uint16_t width, height;
    uint8_t depth, descriptor;
};

// Needs 18 readable bytes. Fields are fetched one at a time because the 16-bit ones start at odd
// offsets such as 3 and 5; bytes 8 to 11 are not used.
TgaHeader parseHeader(const uint8_t* d) {
    return {d[0], d[1],         d[2],         le16(d + 3), le16(d + 5),
            d[7], le16(d + 12), le16(d + 14), d[16],       d[17]};
}

// Rounds up to whole bytes, so 15-bit pixels take 2.
size_t bytesPerPixel(const TgaHeader& h) {
    return (h.depth + 7u) / 8u;
}

// Pixels follow the header, the identification field and the colour map. The map is skipped, not
// read: 256 entries of 24 bits add 768 bytes.
size_t dataStart(const TgaHeader& h) {
    const size_t mapBytes =
        h.colourMapType ? size_t{h.mapLength} * ((h.mapEntryBits + 7u) / 8u) : 0;
    return kHeaderBytes + h.idLength + mapBytes;
}

bool runLength(const TgaHeader& h) {
    return h.imageType >= 9;
}

// Decodes `count` pixels of `bpp` bytes into `out`; returns the number of whole pixels got.
size_t readPixels(const TgaHeader& h, const uint8_t* d, size_t size, uint8_t* out, size_t count) {
    const size_t bpp = bytesPerPixel(h);
    size_t at = dataStart(h);
    // Keeps size - at from wrapping when the header announces more data than the file holds.
    if (at > size) return 0;
    if (!runLength(h)) {
        const size_t got = std::min(count, (size - at) / bpp);
        std::memcpy(out, d + at, got * bpp);
        return got;
    }
    size_t got = 0;
    while (got < count && at < size) {
        const uint8_t packet = d[at++];
        // The low seven bits hold the pixel count less one, so 0x83 means one pixel repeated 4
        // times. A packet that passes the end of the image is cut to the pixels still wanted.
        const size_t n = std::min<size_t>((packet & 0x7F) + 1u, count - got);
        if (packet & 0x80) {
            if (size - at < bpp) break;
            for (size_t i = 0; i < n; ++i) std::memcpy(out + (got + i) * bpp, d + at, bpp);
            at += bpp;
        } else {
            // A literal packet that is not wholly present is dropped, and the caller sees a count
            // that is too small.
            if ((size - at) / bpp < n) break;
            std::memcpy(out + got * bpp, d + at, n * bpp);
            at += n * bpp;
        }
        got += n;
    }
    return got;
}

uint32_t convertPixel(const uint8_t* p, int depth) {
    switch (depth) {
        case 8:
            return 0xFF000000u | p[0] * 0x010101u;
        case 15:
        case 16: {  // A1R5G5B5 read as opaque colour
            const uint32_t v = le16(p);
            // Repeats the top three bits below the five, so the full range is reached: 31 becomes
            // 248 + 7 = 255 and 16 becomes 128 + 4 = 132.
            const auto five = [](uint32_t c) { return (c << 3) | (c >> 2); };
            return 0xFF000000u | five(v & 31) | (five((v >> 5) & 31) << 8) |
                   (five((v >> 10) & 31) << 16);
        }
        case 24:
            return 0xFF000000u | p[0] | (p[1] << 8) | (p[2] << 16);
        default:
            return le32(p);
    }
}

}  // namespace

bool tgaHeader(const uint8_t* d, size_t size, HeaderInfo& out) {
    if (size < 17) return false;
    out = {le16(d + 12), le16(d + 14), d[16]};
    return true;
}

// Tests the claimed size against the file's length without decoding. For run-length data it is
// only an upper bound: 100 bytes allow up to 12800 pixels, and readPixels still finds out whether
// they are there.
bool tgaBodyFits(const uint8_t* d, size_t size, const HeaderInfo& header) {
    if (size < kHeaderBytes) return false;
    const TgaHeader h = parseHeader(d);
    const uint64_t pixels = uint64_t{h.width} * h.height;
    if (!runLength(h)) return dataStart(h) + pixels * bytesPerPixel(h) <= size;
    // A run-length packet of 1 + bpp bytes yields at most 128 pixels.
    return header.width > 0 && pixels <= uint64_t{size} * 128;
}

int32_t tgaDecode(ImageBuffer* image, const uint8_t* d, size_t size, void* scratch,
                  size_t scratchSize) {
    if (size < kHeaderBytes) return kTgaNoHeader;
    const TgaHeader h = parseHeader(d);
    if (h.colourMapType == 0) {
        if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32) {
            return kTgaDepth;
        }
    } else if (h.depth != 8) {
        return kTgaColourMapDepth;
    }
    // image->pixels was sized by the caller, so the file must match those dimensions exactly.
    if (h.width != image->width || h.height != image->height) return kLoadSizeMismatch;
    const size_t bpp = bytesPerPixel(h);
    const size_t count = size_t{h.width} * h.height;
    const size_t needed = count * bpp;
    uint8_t* raw = static_cast<uint8_t*>(scratch);
    if (scratchSize != 0 && scratchSize < needed) return kTgaScratchTooSmall;
    // A scratch size of 0 means no scratch buffer, even with a pointer given. Only a buffer
    // allocated here is freed here.
    const bool ownBuffer = !raw || scratchSize == 0;
    if (ownBuffer) raw = static_cast<uint8_t*>(std::malloc(needed));
    if (!raw) return kTgaNoPixelBuffer;
    const size_t got = readPixels(h, d, size, raw, count);
    // Checked before any conversion, so a short file leaves image->pixels untouched.
    if (got < count) {
        if (ownBuffer) std::free(raw);
        return kTgaShortScanlines;
    }
    for (size_t y = 0; y < h.height; ++y) {
        // Turns the bottom-up rows over: with a height of 4, output row 0 comes from file row 3.
        const uint8_t* src = raw + (h.height - 1 - y) * h.width * bpp;
        uint32_t* dst = image->pixels + y * h.width;
        for (size_t x = 0; x < h.width; ++x) dst[x] = convertPixel(src + x * bpp, h.depth);
    }
    if (ownBuffer) std::free(raw);
    image->depth = h.depth == 32 ? 32 : 24;
    return kLoadOk;
}

namespace {

// Run-length codes one scanline of `width` pixels of `bpp` bytes; packets stay in the line.
void encodeRunLengthLine(const uint8_t* line, size_t width, size_t bpp, Bytes& out) {
    size_t x = 0;
    const auto same = [&](size_t a, size_t b) {
        return std::memcmp(line + a * bpp, line + b * bpp, bpp) == 0;
    };
    while (x < width) {
        size_t run = 1;
        while (x + run < width && run < 128 && same(x, x + run)) ++run;
        // A pair is already coded as a run. Five equal pixels give the byte 0x84 followed by one
        // pixel.
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), line + x * bpp, line + (x + 1) * bpp);
            x += run;
            continue;
        }
        // The pixel at x is known to differ from the next one or to be the last, so it can always
        // be taken. The literal then stops before a pixel that starts a pair: A B C C C becomes
        // 0x01 A B, then 0x82 C.
        size_t literal = 1;
        while (x + literal < width && literal < 128 &&
               !(x + literal + 1 < width && same(x + literal, x + literal + 1))) {
            ++literal;
        }
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), line + x * bpp, line + (x + literal) * bpp);
        x += literal;
    }
}

}  // namespace

// Writes the rows from last to first, the order tgaDecode expects. When memory runs out it returns
// false, and out may hold a partial file.
bool tgaEncode(const ImageBuffer* image, int depth, bool rle, Bytes& out) {
    const size_t bpp = static_cast<size_t>(depth) / 8;
    const size_t w = static_cast<size_t>(image->width);
    const size_t h = static_cast<size_t>(image->height);
    if (w > 0xFFFF || h > 0xFFFF) return false;  // the header holds 16-bit sizes
    try {
        out.assign(kHeaderBytes, 0);
        out[2] = rle ? 10 : 2;
        out[12] = static_cast<uint8_t>(w);
        out[13] = static_cast<uint8_t>(w >> 8);
        out[14] = static_cast<uint8_t>(h);
        out[15] = static_cast<uint8_t>(h >> 8);
        out[16] = static_cast<uint8_t>(depth);
        // The low bits of the descriptor give the number of alpha bits; the origin bit stays
        // clear, which marks the rows as bottom-up.
        out[17] = depth == 32 ? 8 : 0;
        // The extra room is for packet bytes: 640 x 480 adds 4800 + 480. The vector still grows if
        // that is not enough.
        out.reserve(kHeaderBytes + w * h * bpp + (rle ? w * h / 64 + h : 0));
        Bytes line(w * bpp);
        for (size_t y = h; y-- > 0;) {
            const uint32_t* src = image->pixels + y * w;
            // Copies the low bytes of each little-endian pixel: at 24 bits that is blue, green and
            // red, without the alpha.
            for (size_t x = 0; x < w; ++x) std::memcpy(line.data() + x * bpp, src + x, bpp);
            if (rle) {
                encodeRunLengthLine(line.data(), w, bpp, out);
            } else {
                out.insert(out.end(), line.begin(), line.end());
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace tsumugi::image
