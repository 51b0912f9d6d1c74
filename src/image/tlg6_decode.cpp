// TLG6 decoding: the LZSS-coded filter-type table, then per block row of 8 lines and per
// colour an adaptive Golomb stream of residuals, rebuilt line by line with the block's
// colour transform and predictor.
//
// Streams are copied into a zero-padded buffer, so the bit reader's 64-bit fetches never
// leave it; every step checks that the reading position stays inside the stream.
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "image/codec_util.h"
#include "image/slide_compressor.h"
#include "image/tlg6_common.h"
#include "image/tlg_internal.h"
#include "image/tlg_tables.h"

namespace tsumugi::image::tlg {

namespace {

// Rebuilds TLG6 pixels from their packed streams. decode6 checks the header and derives the block
// counts; decodeBody expands the filter table, then for each block row lets decodeStream merge the
// colours into one shared residual buffer before rebuildLine turns it into pixels. Colour 0 must
// come first because it clears the buffer's old entries, and lines go top down because each is
// predicted from the finished one above. Corrupt, thrown by the bit reader or stream decoder, ends
// in decodeBody, which frees the image.
constexpr size_t kPadding = 16;

struct Corrupt : std::runtime_error {
    Corrupt() : std::runtime_error("corrupt TLG6 data") {}
};

class BitReader {
  public:
    BitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    // The bits from the current position to the end of the 64-bit word at the current byte.
    uint64_t peek() const {
        // At least 57 bits are left after the shift, enough for the up to 39 extra bits of a run
        // length.
        uint64_t word;
        std::memcpy(&word, bytes_ + byte_, 8);
        return word >> bit_;
    }
    uint32_t peek32() const { return static_cast<uint32_t>(le32(bytes_ + byte_) >> bit_); }
    void skip(size_t bits) {
        bit_ += bits;
        byte_ += bit_ >> 3;
        bit_ &= 7;
        if (byte_ > size_) throw Corrupt();
    }
    // Bits up to and including the next 1-bit.
    size_t countToOne(const Tables& t) {
        size_t count = 0;
        for (;;) {
            // Looks at 12 bits at a time; an entry of 0 means no 1-bit among them. Fourteen zeros
            // and a 1 count 12 + 3 = 15. If nothing but zeros is left, skip throws once the end of
            // the stream is passed.
            const uint8_t b = t.lowestBit[peek32() & 4095];
            if (b) {
                skip(b);
                return count + b;
            }
            count += 12;
            skip(12);
        }
    }
    uint8_t byteAt(size_t offset) const { return bytes_[byte_ + offset]; }
    void jumpBytes(size_t n) {
        byte_ += n;
        bit_ = 0;
        if (byte_ > size_) throw Corrupt();
    }

  private:
    const uint8_t* bytes_;
    size_t size_;  // stream bytes; padding follows
    size_t byte_ = 0;
    size_t bit_ = 0;
};

// Decodes `count` values into byte `colour` of consecutive 4-byte entries.
void decodeStream(const Tables& t, BitReader& in, uint32_t* entries, size_t count, int colour,
                  bool clear) {
    const int shift = 8 * colour;
    // The first colour overwrites the whole entry and so drops residuals of the previous block
    // row; later ones replace just their own byte.
    const uint32_t keep = clear ? 0 : ~(0xFFu << shift);
    const auto store = [&](size_t i, uint8_t v) {
        entries[i] = (entries[i] & keep) | (static_cast<uint32_t>(v) << shift);
    };
    // The first bit says whether the stream opens with a run of zeros (0) or of other values (1);
    // after that the runs simply alternate.
    bool zero = (in.peek32() & 1) == 0;
    in.skip(1);
    int a = 0;
    int n = kGolombRows - 1;
    size_t i = 0;
    while (i < count) {
        const size_t k = in.countToOne(t);
        if (k > 40) throw Corrupt();
        // k - 1 zeros and a 1 give the power of two, the next k - 1 bits the rest: k = 3 and extra
        // bits of 1 make 4 + 1 = 5. The limit on k keeps the shift within 64 bits.
        const uint64_t run =
            (uint64_t{1} << (k - 1)) + (in.peek() & ((uint64_t{1} << (k - 1)) - 1));
        in.skip(k - 1);
        if (run > count - i) throw Corrupt();
        const size_t end = i + static_cast<size_t>(run);
        if (zero) {
            for (; i < end; ++i) store(i, 0);
        } else {
            for (; i < end; ++i) {
                if (a >= kGolombSum) throw Corrupt();
                const int bits = t.golomb[n][a];
                uint32_t c;
                if (in.peek32()) {
                    c = static_cast<uint32_t>(in.countToOne(t) - 1);
                } else {  // a count too long for the word: its value sits 4 bytes ahead
                    c = in.byteAt(4);
                    in.jumpBytes(5);
                }
                const uint32_t v = (c << bits) + (in.peek32() & ((1u << bits) - 1));
                in.skip(bits);
                // Odd codes are positive and even ones negative: 5 gives 3, 4 gives -3, 0 gives
                // -1. Zero has no code, since zeros travel as run lengths.
                const uint8_t value = (v & 1) ? static_cast<uint8_t>((v >> 1) + 1)
                                              : static_cast<uint8_t>(-static_cast<int>(v >> 1) - 1);
                store(i, value);
                a += static_cast<int>(v >> 1);
                // After every kGolombRows values the sum is halved, so older values weigh less.
                // The state runs on across zero runs and must step exactly as in putValue.
                if (--n < 0) {
                    a >>= 1;
                    n = kGolombRows - 1;
                }
            }
        }
        zero = !zero;
    }
}

struct Geometry {
    int colours;
    size_t width, height, xBlocks, yBlocks;
};

void rebuildLine(const Geometry& g, const uint8_t* filters, const uint32_t* residuals, size_t lines,
                 size_t line, const uint32_t* above, uint32_t start, uint32_t* out) {
    // Left and upper-left restart at the fixed value on each line but carry over block borders
    // within it.
    uint32_t left = start;
    uint32_t upLeft = start;
    for (size_t block = 0; block < g.xBlocks; ++block) {
        const uint8_t filter = filters[block];
        const size_t x0 = block * kBlock;
        const size_t blockWidth = std::min<size_t>(kBlock, g.width - x0);
        for (size_t x = 0; x < blockWidth; ++x) {
            const uint32_t up = above[x0 + x];
            uint32_t r = residuals[residualIndex(block, blockWidth, lines, line, x)];
            r = applyTransform(filter >> 1, r);
            // The low bit picks the predictor and the bits above it the transform: filter 5 is
            // averaging with transform 2.
            const uint32_t pixel = addBytes(r, predict(filter & 1, left, up, upLeft));
            out[x0 + x] = pixel;
            left = pixel;
            upLeft = up;
        }
    }
}

ImageBuffer* decodeBody(const uint8_t* d, size_t size, const Geometry& g) {
    const Tables& t = tables();
    const size_t tableBytes = le32(d + 27);
    if (tableBytes > size - kTlg6HeaderBytes) return nullptr;
    std::vector<uint8_t> filters(g.xBlocks * g.yBlocks);
    std::vector<uint8_t> ring(kSlideRing);
    // The ring must hold the same starting bytes as in encode6, or matches into it would copy
    // wrong filters.
    fillFilterRing(ring.data());
    uint32_t ringPosition = 0;
    if (!slideExpand(d + kTlg6HeaderBytes, tableBytes, filters.data(), filters.size(), ring.data(),
                     ringPosition)) {
        return nullptr;
    }
    ImageBuffer* image =
        createImage(static_cast<int32_t>(g.width), static_cast<int32_t>(g.height), 8 * g.colours);
    if (!image) return nullptr;
    // With three colours no alpha is stored; starting from 255 with zero residuals, both
    // predictors keep it at 255.
    const uint32_t start = g.colours == 3 ? 0xFF000000u : 0;
    std::vector<uint32_t> zeroRow(g.width, start);
    std::vector<uint32_t> residuals(g.width * kBlock);
    std::vector<uint8_t> stream;
    size_t at = kTlg6HeaderBytes + tableBytes;
    try {
        for (size_t y0 = 0; y0 < g.height; y0 += kBlock) {
            const size_t lines = std::min<size_t>(kBlock, g.height - y0);
            const size_t count = g.width * lines;
            for (int c = 0; c < g.colours; ++c) {
                if (size - at < 4) throw Corrupt();
                const uint32_t header = le32(d + at);
                at += 4;
                // The top two bits are a separate field, and a stream is decoded when they are 0.
                // The length is in bits and rounds up to bytes: 17 bits take 3 bytes.
                const size_t bits = header & 0x3FFFFFFFu;
                const size_t bytes = bits ? (bits - 1) / 8 + 1 : 0;
                if (bytes > size - at) throw Corrupt();
                if ((header >> 30) == 0 && bytes > 0) {
                    stream.assign(d + at, d + at + bytes);
                    stream.resize(bytes + kPadding, 0);
                    BitReader in(stream.data(), bytes);
                    decodeStream(t, in, residuals.data(), count, c, c == 0);
                }
                at += bytes;
            }
            const uint8_t* rowFilters = filters.data() + (y0 / kBlock) * g.xBlocks;
            for (size_t line = 0; line < lines; ++line) {
                const size_t y = y0 + line;
                uint32_t* out = image->pixels + y * g.width;
                const uint32_t* above = y ? out - g.width : zeroRow.data();
                rebuildLine(g, rowFilters, residuals.data(), lines, line, above, start, out);
            }
        }
        if (g.colours == 1) {
            for (int32_t i = 0; i < image->pixelCount; ++i) {
                image->pixels[i] = greyPixel(static_cast<uint8_t>(image->pixels[i]));
            }
        }
    } catch (const std::exception&) {
        freeImage(&image);
    }
    return image;
}

}  // namespace

ImageBuffer* decode6(const uint8_t* d, size_t size) {
    if (size < kTlg6HeaderBytes) return nullptr;
    const int colours = d[11];
    if (colours != 1 && colours != 3 && colours != 4) return nullptr;
    if (d[12] != 0 || d[13] != 0 || d[14] != 0) return nullptr;
    const uint32_t width = le32(d + 15);
    const uint32_t height = le32(d + 19);
    if (width > INT32_MAX || height > INT32_MAX || !plausibleSize(width, height, size)) {
        return nullptr;
    }
    const Geometry g{colours, width, height, (width - 1) / kBlock + 1, (height - 1) / kBlock + 1};
    try {
        return decodeBody(d, size, g);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace tsumugi::image::tlg
