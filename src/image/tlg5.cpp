// TLG5: per-row delta coding (each byte is its change from the pixel above, minus the same
// change of the left neighbour, with blue and red taken relative to green), cut into
// blocks of rows whose colour planes are each LZSS-coded or stored.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "image/codec_util.h"
#include "image/luma.h"
#include "image/slide_compressor.h"
#include "image/tlg_internal.h"

namespace tsumugi::image::tlg {

namespace {

// Turns TLG5 bytes into pixels and back. decode5 unpacks the colour planes of one block into
// planeBytes, and rebuildRow then sums them up row by row from the top, since each row needs the
// finished one above. encode5 goes the other way: deltaPlanes fills the planes and SlideCompressor
// packs them. Both sides carry one LZSS dictionary through planes and blocks in file order, so
// that order must not change.
constexpr size_t kHeaderBytes = 24;
constexpr uint32_t kEncodeBlockHeight = 4;

void rebuildRow(const uint8_t* const planes[4], int colours, size_t width, const uint32_t* above,
                uint32_t* row) {
    uint8_t b = 0, g = 0, r = 0, a = 0;
    for (size_t x = 0; x < width; ++x) {
        const uint32_t up = above ? above[x] : 0;
        if (colours == 1) {
            // The running sum is the change from the pixel above, so with 10 and 20 above, deltas
            // 3 and 2 give sums 3 and 5 and pixels 13 and 25. The cast keeps just the low byte of
            // the pixel above.
            g = static_cast<uint8_t>(g + planes[0][x]);
            row[x] = greyPixel(static_cast<uint8_t>(up + g));
            continue;
        }
        const uint8_t gd = planes[1][x];
        g = static_cast<uint8_t>(g + gd);
        // Blue and red were stored less the green delta, so it is added back: a blue change of 5
        // beside a green change of 3 is stored as 2. Sums wrap modulo 256, as the encoder's
        // differences do.
        b = static_cast<uint8_t>(b + planes[0][x] + gd);
        r = static_cast<uint8_t>(r + planes[2][x] + gd);
        const uint8_t pb = static_cast<uint8_t>(up + b);
        const uint8_t pg = static_cast<uint8_t>((up >> 8) + g);
        const uint8_t pr = static_cast<uint8_t>((up >> 16) + r);
        uint8_t pa = 0xFF;
        if (colours == 4) {
            a = static_cast<uint8_t>(a + planes[3][x]);
            pa = static_cast<uint8_t>((up >> 24) + a);
        }
        row[x] = pb | (pg << 8) | (pr << 16) | (static_cast<uint32_t>(pa) << 24);
    }
}

}  // namespace

ImageBuffer* decode5(const uint8_t* d, size_t size) {
    if (size < kHeaderBytes) return nullptr;
    const int colours = d[11];
    if (colours != 1 && colours != 3 && colours != 4) return nullptr;
    const uint32_t width = le32(d + 12);
    const uint32_t height = le32(d + 16);
    const uint32_t blockHeight = le32(d + 20);
    // A zero block height would divide by zero below, and createImage is given signed 32-bit
    // sizes.
    if (blockHeight == 0 || width > INT32_MAX || height > INT32_MAX ||
        !plausibleSize(width, height, size)) {
        return nullptr;
    }
    // Rounds up: 10 rows in blocks of 4 make 9 / 4 + 1 = 3 blocks. The table of one 4-byte size
    // per block is skipped unread, because each plane carries its own length.
    const size_t blocks = (height - 1) / blockHeight + 1;
    size_t at = kHeaderBytes + 4 * blocks;
    if (at > size) return nullptr;
    const size_t rowsPerBlock = std::min(blockHeight, height);
    ImageBuffer* image =
        createImage(static_cast<int32_t>(width), static_cast<int32_t>(height), 8 * colours);
    if (!image) return nullptr;
    try {
        std::vector<uint8_t> planeBytes(static_cast<size_t>(colours) * width * rowsPerBlock);
        std::vector<uint8_t> ring(kSlideRing, 0);
        uint32_t ringPosition = 0;
        for (size_t y0 = 0; y0 < height; y0 += blockHeight) {
            const size_t rows = std::min<size_t>(blockHeight, height - y0);
            const size_t expected = width * rows;
            for (int c = 0; c < colours; ++c) {
                if (size - at < 5) throw std::out_of_range("tlg5");
                const uint8_t mark = d[at];
                const size_t length = le32(d + at + 1);
                at += 5;
                if (length > size - at) throw std::out_of_range("tlg5");
                uint8_t* plane = planeBytes.data() + c * width * rowsPerBlock;
                if (mark == 0) {
                    if (!slideExpand(d + at, length, plane, expected, ring.data(), ringPosition)) {
                        throw std::out_of_range("tlg5");
                    }
                } else {
                    // A stored plane may be longer than needed; the surplus is passed over when at
                    // moves on by length.
                    if (length < expected) throw std::out_of_range("tlg5");
                    std::memcpy(plane, d + at, expected);
                }
                at += length;
            }
            for (size_t row = 0; row < rows; ++row) {
                const uint8_t* planes[4] = {};
                for (int c = 0; c < colours; ++c) {
                    planes[c] = planeBytes.data() + c * width * rowsPerBlock + row * width;
                }
                const size_t y = y0 + row;
                uint32_t* out = image->pixels + y * width;
                // The test is on y, not row: the first row of a later block builds on the last row
                // of the block before it.
                rebuildRow(planes, colours, width, y ? out - width : nullptr, out);
            }
        }
    } catch (const std::exception&) {
        freeImage(&image);
    }
    return image;
}

namespace {

// The bytes each colour stores for one pixel: the channel deltas, blue and red relative to
// green. For grey the single byte is the luma delta.
void deltaPlanes(const ImageBuffer* image, int colours, size_t y0, size_t rows,
                 std::vector<uint8_t>* planes) {
    const size_t w = static_cast<size_t>(image->width);
    const LumaTables& luma = lumaTables();
    const auto value = [&](size_t x, size_t y) -> uint32_t {
        const uint32_t p = image->pixels[y * w + x];
        return colours == 1 ? lumaOf(luma, p) : p;
    };
    for (size_t row = 0; row < rows; ++row) {
        const size_t y = y0 + row;
        for (size_t x = 0; x < w; ++x) {
            const uint32_t here = value(x, y);
            // Neighbours outside the image count as 0, matching the zero sums and the null row
            // above in rebuildRow.
            const uint32_t up = y ? value(x, y - 1) : 0;
            const uint32_t left = x ? value(x - 1, y) : 0;
            const uint32_t leftUp = x && y ? value(x - 1, y - 1) : 0;
            uint8_t v[4];
            for (int c = 0; c < 4; ++c) {
                const int s = 8 * c;
                // Trace for one channel: here 25, up 20, left 13 and leftUp 10 give (25 - 20) -
                // (13 - 10) = 2. Higher channels still present after the shift fall away in the
                // cast.
                v[c] =
                    static_cast<uint8_t>(((here >> s) - (up >> s)) - ((left >> s) - (leftUp >> s)));
            }
            const size_t i = row * w + x;
            if (colours == 1) {
                planes[0][i] = v[0];
                continue;
            }
            planes[0][i] = static_cast<uint8_t>(v[0] - v[1]);
            planes[1][i] = v[1];
            planes[2][i] = static_cast<uint8_t>(v[2] - v[1]);
            if (colours == 4) planes[3][i] = v[3];
        }
    }
}

}  // namespace

// Appends to out; the header and block size table are reserved first, and each size is filled in
// once its block is written. Needs at least one row, as h - 1 is unsigned.
bool encode5(const ImageBuffer* image, int colours, Bytes& out) {
    const size_t w = static_cast<size_t>(image->width);
    const size_t h = static_cast<size_t>(image->height);
    const size_t blocks = (h - 1) / kEncodeBlockHeight + 1;
    const size_t start = out.size();
    out.insert(out.end(), kTlg5Mark, kTlg5Mark + kMarkBytes);
    out.push_back(static_cast<uint8_t>(colours));
    out.resize(start + kHeaderBytes + 4 * blocks);
    putLe32(out.data() + start + 12, static_cast<uint32_t>(w));
    putLe32(out.data() + start + 16, static_cast<uint32_t>(h));
    putLe32(out.data() + start + 20, kEncodeBlockHeight);
    SlideCompressor compressor;
    auto saved = compressor.newState();
    std::vector<uint8_t> planes[4];
    for (auto& plane : planes) plane.resize(w * kEncodeBlockHeight);
    std::vector<uint8_t> packed(SlideCompressor::bound(w * kEncodeBlockHeight));
    for (size_t b = 0; b < blocks; ++b) {
        const size_t y0 = b * kEncodeBlockHeight;
        const size_t rows = std::min<size_t>(kEncodeBlockHeight, h - y0);
        const size_t count = w * rows;
        const size_t blockStart = out.size();
        deltaPlanes(image, colours, y0, rows, planes);
        for (int c = 0; c < colours; ++c) {
            compressor.store(*saved);
            const size_t length = compressor.encode(planes[c].data(), count, packed.data());
            const bool compressed = length < count;
            // The decoder does not run stored planes through its ring, so the dictionary must go
            // back too; otherwise later matches would point at bytes the decoder never had. Equal
            // length counts as not compressed.
            if (!compressed) compressor.restore(*saved);
            out.push_back(compressed ? 0 : 1);
            uint8_t sizeBytes[4];
            putLe32(sizeBytes, static_cast<uint32_t>(compressed ? length : count));
            out.insert(out.end(), sizeBytes, sizeBytes + 4);
            const uint8_t* body = compressed ? packed.data() : planes[c].data();
            out.insert(out.end(), body, body + (compressed ? length : count));
        }
        // Counts the 5-byte plane heads as well. The address is worked out afresh because
        // inserting into out may have moved its storage.
        putLe32(out.data() + start + kHeaderBytes + 4 * b,
                static_cast<uint32_t>(out.size() - blockStart));
    }
    return true;
}

}  // namespace tsumugi::image::tlg
