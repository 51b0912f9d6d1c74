/*
 * Decodes a cursor, icon or animated cursor held in memory into one 32-bit picture with a hot
 * spot. readCursorFile looks at the signature: an animated file goes through readAnimated, which
 * finds the first icon chunk, and both kinds end in readIconDirectory. That chooses one entry and
 * passes its bytes to readPng or readBitmap. Lengths are compared before le16 and le32 are used,
 * as these check nothing. A failure sets the error text and leaves the picture reset.
 */
#include "shell/cursor_file.h"

#include <algorithm>

#include "image/codec.h"
#include "image/image_buffer.h"

namespace tsumugi {
namespace {

constexpr int kMaxSide = 256;  // the format's own limit (a 0 byte means 256)
constexpr int kMaxAniDepth = 4;

uint32_t le16(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t le32(std::string_view b, size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

bool fail(std::string& error, const char* why) {
    error = why;
    return false;
}

// Bytes per row of a bitmap of `bits` per pixel, padded to four bytes.
size_t stride(int width, int bits) {
    // A 1-bit row of 33 pixels rounds up to two 32-bit units, so 8 bytes.
    return (size_t(width) * size_t(bits) + 31) / 32 * 4;
}

// A BITMAPINFOHEADER image: colour rows, then the 1-bit AND mask, both bottom-up.
bool readBitmap(std::string_view b, int width, int height, CursorPicture& out, std::string& error) {
    if (b.size() < 40) return fail(error, "truncated bitmap header");
    const uint32_t headerSize = le32(b, 0);
    const int32_t w = int32_t(le32(b, 4));
    // The header counts colour rows and mask rows together: 64 here means a picture 32 pixels
    // high.
    const int32_t doubledH = int32_t(le32(b, 8));
    const int bits = int(le16(b, 14));
    const uint32_t compression = le32(b, 16);
    uint32_t colours = le32(b, 32);
    if (headerSize < 40 || headerSize > b.size()) return fail(error, "bad bitmap header size");
    if (w <= 0 || w > kMaxSide || doubledH <= 0 || doubledH > 2 * kMaxSide || doubledH % 2)
        return fail(error, "bad bitmap size");
    if (compression != 0) return fail(error, "compressed cursor bitmaps are not supported");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return fail(error, "unsupported bits per pixel");
    const int h = doubledH / 2;
    (void)width;
    (void)height;  // the directory's sizes may lie; the bitmap's own are used
    // Zero or an impossible count means the full palette, for example 16 colours at 4 bits.
    if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
    if (bits > 8) colours = 0;
    size_t at = headerSize;
    // The offset is already known to lie within the data, so subtracting it cannot wrap; the later
    // length checks depend on the same order.
    if (b.size() - at < size_t(colours) * 4) return fail(error, "truncated palette");
    const size_t palette = at;
    at += size_t(colours) * 4;
    const size_t colourStride = stride(w, bits), maskStride = stride(w, 1);
    const size_t colourBytes = colourStride * size_t(h);
    if (b.size() - at < colourBytes) return fail(error, "truncated colour rows");
    const size_t colourAt = at;
    const size_t maskAt = at + colourBytes;
    // A missing or short mask is accepted, and the picture is then opaque.
    const bool hasMask = b.size() - maskAt >= maskStride * size_t(h);
    out.width = w;
    out.height = h;
    out.pixels.assign(size_t(w) * size_t(h), 0);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so output row 0 comes from the last stored row.
        const size_t row = colourAt + size_t(h - 1 - y) * colourStride;
        for (int x = 0; x < w; ++x) {
            uint32_t p = 0;
            if (bits == 32) {
                p = le32(b, row + size_t(x) * 4);
                anyAlpha = anyAlpha || (p >> 24) != 0;
            } else if (bits == 24) {
                const size_t i = row + size_t(x) * 3;
                p = le16(b, i) | uint32_t(uint8_t(b[i + 2])) << 16;
            } else {
                const size_t bit = size_t(x) * size_t(bits);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const int shift = 8 - bits - int(bit % 8);
                const uint32_t index = (uint8_t(b[row + bit / 8]) >> shift) & ((1u << bits) - 1);
                // An index beyond a shortened palette stays black instead of reading past it.
                if (index < colours) p = le32(b, palette + index * 4) & 0xFFFFFF;
            }
            out.pixels[size_t(y) * w + x] = p;
        }
    }
    if (anyAlpha) return true;  // 32-bit with alpha: the mask is only for old systems
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool transparent = false;
            if (hasMask) {
                const size_t row = maskAt + size_t(h - 1 - y) * maskStride;
                transparent = (uint8_t(b[row + size_t(x) / 8]) >> (7 - x % 8)) & 1;
            }
            uint32_t& p = out.pixels[size_t(y) * w + x];
            // A masked pixel loses its colour as well as its alpha; the others become fully
            // opaque.
            p = transparent ? 0 : (p & 0xFFFFFF) | 0xFF000000u;
        }
    return true;
}

bool readPng(std::string_view b, CursorPicture& out, std::string& error) {
    ImageBuffer* image = loadImage(b.data(), uint32_t(b.size()));
    if (!image) return fail(error, "unreadable PNG image");
    const bool ok = image->width > 0 && image->height > 0 && image->width <= kMaxSide &&
                    image->height <= kMaxSide;
    if (ok) {
        out.width = image->width;
        out.height = image->height;
        // The pixels are copied because the decoded image is freed below, on success and failure
        // alike.
        out.pixels.assign(image->pixels, image->pixels + size_t(image->width) * image->height);
    }
    freeImage(&image);
    return ok || fail(error, "bad PNG image size");
}

bool readIconDirectory(std::string_view b, CursorPicture& out, std::string& error) {
    if (b.size() < 6) return fail(error, "truncated header");
    const uint32_t type = le16(b, 2), count = le16(b, 4);
    if (le16(b, 0) != 0 || (type != 1 && type != 2)) return fail(error, "not a cursor file");
    if (count == 0) return fail(error, "no image");
    if (b.size() - 6 < size_t(count) * 16) return fail(error, "truncated directory");
    // The largest image: the sharpest picture the system can scale down if it must.
    size_t best = 0;
    int bestArea = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = 6 + size_t(i) * 16;
        const int w = uint8_t(b[e]) ? uint8_t(b[e]) : 256;
        const int h = uint8_t(b[e + 1]) ? uint8_t(b[e + 1]) : 256;
        // Among entries of equal area the first one wins.
        if (w * h > bestArea) {
            bestArea = w * h;
            best = e;
        }
    }
    const uint32_t size = le32(b, best + 8), offset = le32(b, best + 12);
    // Compared by subtraction because offset plus size could overflow 32 bits.
    if (offset > b.size() || size > b.size() - offset) return fail(error, "image outside the file");
    const std::string_view image = b.substr(offset, size);
    const bool ok = image.size() >= 8 && image.substr(0, 8) == "\x89PNG\r\n\x1a\n"
                        ? readPng(image, out, error)
                        : readBitmap(image, uint8_t(b[best]), uint8_t(b[best + 1]), out, error);
    if (!ok) return false;
    // Only cursors carry a hot spot in these fields. It is kept inside the picture: 40 in a
    // 32-pixel width becomes 31.
    if (type == 2) {
        out.hotX = std::min(int(le16(b, best + 4)), out.width - 1);
        out.hotY = std::min(int(le16(b, best + 6)), out.height - 1);
    }
    return true;
}

// RIFF "ACON": the first "icon" chunk, inside LIST "fram", is a whole cursor file.
bool readAnimated(std::string_view b, CursorPicture& out, std::string& error, int depth) {
    // Bounds the recursion that nested lists would otherwise drive.
    if (depth > kMaxAniDepth) return fail(error, "lists nested too deep");
    size_t at = 0;
    while (b.size() - at >= 8) {
        const std::string_view id = b.substr(at, 4);
        const uint32_t size = le32(b, at + 4);
        at += 8;
        if (size > b.size() - at) return fail(error, "chunk outside the file");
        const std::string_view body = b.substr(at, size);
        if (id == "icon") return readIconDirectory(body, out, error);
        // The first "fram" list decides the result; chunks after it are not searched.
        if (id == "LIST" && body.size() >= 4 && body.substr(0, 4) == "fram")
            return readAnimated(body.substr(4), out, error, depth + 1);
        // Chunks are padded to an even length, so a body of 5 bytes advances by 6.
        at += size + (size & 1);
        // Without this stop, a missing padding byte would make the unsigned subtraction in the
        // loop condition wrap.
        if (at > b.size()) break;
    }
    return fail(error, "no frame");
}

}  // namespace

bool readCursorFile(std::string_view bytes, CursorPicture& out, std::string& error) {
    out = {};
    bool ok = false;
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "ACON") {
        // A RIFF size that lies is cut to the file.
        const size_t size = std::min<size_t>(le32(bytes, 4), bytes.size() - 8);
        // The RIFF size includes the four bytes of "ACON", so the chunks start at byte 12 and take
        // size - 4 bytes.
        ok = size >= 4 ? readAnimated(bytes.substr(12, size - 4), out, error, 0)
                       : fail(error, "truncated header");
    } else {
        ok = readIconDirectory(bytes, out, error);
    }
    // Discards dimensions or pixels that a reader stored before it failed.
    if (!ok) out = {};
    return ok;
}

}  // namespace tsumugi
