// TLG6 encoding: per 8x8 block, the predictor and colour transform whose residuals promise
// the shortest Golomb code; then per block row and colour one adaptive Golomb stream.
#include <cstring>
#include <new>
#include <vector>

#include "image/codec_util.h"
#include "image/luma.h"
#include "image/slide_compressor.h"
#include "image/tlg6_common.h"
#include "image/tlg_internal.h"
#include "image/tlg_tables.h"

namespace tsumugi::image::tlg {

namespace {

// Packs bits and builds a TLG6 image with them. encode6 copies the pixels into a Source, lets
// chooseFilter try the filters on each block, lays the winning residuals out in stream order and
// hands each colour of a block row to encodeStream, which writes through BitWriter. Prediction
// reads source pixels instead of decoded ones; the two agree because nothing is lost. Bits fill
// each byte from the lowest upward, as the decoder's reader expects. The streams gather in a
// separate body, since the header and filter table that precede it are known last.
class BitWriter {
  public:
    void put(uint64_t value, size_t count) {  // count <= 32
        for (size_t i = 0; i < count; ++i) putBit((value >> i) & 1);
    }
    void putBit(unsigned bit) {
        if ((bits_ & 7) == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(1u << (bits_ & 7));
        ++bits_;
    }
    void zeros(size_t count) {
        for (size_t i = 0; i < count; ++i) putBit(0);
    }
    size_t bitOffset() const { return bits_ & 7; }
    size_t bits() const { return bits_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    void clear() {
        bytes_.clear();
        bits_ = 0;
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// Golomb code of v under the adaptive state (a, n); the same rule decides the decoder's
// escape: a count that does not end inside the 32-bit word at the current byte is given
// as a byte 4 bytes ahead.
void putValue(BitWriter& out, const Tables& t, uint32_t v, int& a, int& n) {
    const int bits = t.golomb[n][a];
    const uint32_t count = v >> bits;
    // The closing 1 must fall within the 32 bits that start at the current byte: from bit offset 3
    // a count of 28 still fits, at bit 31, while 29 takes the escape. The zeros then end on a byte
    // boundary 4 bytes on, where the count fits a byte, as codes go up to 254.
    if (out.bitOffset() + count >= 32) {
        out.zeros(32 - out.bitOffset());
        out.put(count, 8);
    } else {
        out.zeros(count);
        out.putBit(1);
    }
    out.put(v & ((1u << bits) - 1), static_cast<size_t>(bits));
    // Must match the update in decodeStream step for step; a difference would select other code
    // lengths for the values that follow.
    a += static_cast<int>(v >> 1);
    if (--n < 0) {
        a >>= 1;
        n = kGolombRows - 1;
    }
}

void putRunLength(BitWriter& out, size_t length) {
    // A length of 5 gives k = 2: two zeros, a 1, then 5 - 4 = 1 in two bits. The length must be at
    // least 1, which encodeStream's runs ensure.
    int k = 0;
    while ((length >> (k + 1)) != 0) ++k;  // k = floor(log2 length)
    out.zeros(static_cast<size_t>(k));
    out.putBit(1);
    out.put(length - (size_t{1} << k), static_cast<size_t>(k));
}

uint32_t codeOf(uint8_t value) {
    // Maps -1, 1, -2, 2 to 0, 1, 2, 3, so small changes of either sign get small codes; -128 gives
    // the largest, 254. Zero must not be passed, as it has no code.
    const int e = static_cast<int8_t>(value);
    return e > 0 ? static_cast<uint32_t>(2 * e - 1) : static_cast<uint32_t>(-2 * e - 2);
}

void encodeStream(BitWriter& out, const Tables& t, const uint8_t* values, size_t count) {
    // Reads the first value at once, so count must be at least 1. Each run is as long as possible,
    // which is why runs alternate and one opening bit is enough.
    bool zero = values[0] == 0;
    out.putBit(zero ? 0 : 1);
    int a = 0;
    int n = kGolombRows - 1;
    size_t i = 0;
    while (i < count) {
        size_t end = i;
        while (end < count && (values[end] == 0) == zero) ++end;
        putRunLength(out, end - i);
        if (!zero) {
            for (; i < end; ++i) putValue(out, t, codeOf(values[i]), a, n);
        }
        i = end;
        zero = !zero;
    }
}

// A quick estimate of one channel's code length, from a fresh adaptive state.
size_t estimateBits(const Tables& t, const uint32_t* residuals, size_t count, int shift) {
    size_t bits = 0;
    int a = 0;
    int n = kGolombRows - 1;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t value = static_cast<uint8_t>(residuals[i] >> shift);
        if (value == 0) {
            // A zero is charged one flat bit; real run lengths and the escape of putValue are left
            // out of the estimate.
            ++bits;
            continue;
        }
        const uint32_t v = codeOf(value);
        const int k = t.golomb[n][a];
        // Unary part, closing 1 and k low bits: v = 5 with k = 1 costs 2 + 1 + 1 = 4.
        bits += (v >> k) + 1 + static_cast<size_t>(k);
        a += static_cast<int>(v >> 1);
        if (--n < 0) {
            a >>= 1;
            n = kGolombRows - 1;
        }
    }
    return bits;
}

struct Source {
    std::vector<uint32_t> pixels;  // what the decoder rebuilds, before grey replication
    size_t width, height;
    // The same edge value as in decodeBody; a mismatch would shift the predictions along the
    // borders.
    uint32_t start;
    int colours;
    uint32_t at(size_t x, size_t y) const { return pixels[y * width + x]; }
};

Source makeSource(const ImageBuffer* image, int colours) {
    Source s{{},
             static_cast<size_t>(image->width),
             static_cast<size_t>(image->height),
             colours == 3 ? 0xFF000000u : 0,
             colours};
    s.pixels.resize(s.width * s.height);
    const LumaTables& luma = lumaTables();
    for (size_t i = 0; i < s.pixels.size(); ++i) {
        const uint32_t p = image->pixels[i];
        // Alpha is forced to 255 for three colours because the decoder rebuilds it so and no
        // stream carries it.
        s.pixels[i] = colours == 1 ? lumaOf(luma, p) : colours == 3 ? (p | 0xFF000000u) : p;
    }
    return s;
}

// Residuals of one block for one predictor, in image order (line by line).
void blockResiduals(const Source& s, size_t x0, size_t y0, size_t w, size_t h, bool average,
                    uint32_t* out) {
    for (size_t line = 0; line < h; ++line) {
        const size_t y = y0 + line;
        for (size_t x = x0; x < x0 + w; ++x) {
            // Neighbours may belong to the block to the left or above. Past the image edge the
            // start value stands in, as it does in rebuildLine and in decodeBody's zeroRow.
            const uint32_t left = x ? s.at(x - 1, y) : s.start;
            const uint32_t up = y ? s.at(x, y - 1) : s.start;
            const uint32_t upLeft = x && y ? s.at(x - 1, y - 1) : s.start;
            *out++ = subBytes(s.at(x, y), predict(average, left, up, upLeft));
        }
    }
}

// Chooses the block's filter byte and leaves its transformed residuals in `best`.
uint8_t chooseFilter(const Tables& t, const Source& s, size_t x0, size_t y0, size_t w, size_t h,
                     uint32_t* best) {
    const size_t count = w * h;
    // The colour transforms leave alpha alone, so it is not counted, not even when the two
    // predictors are compared.
    const int channels = s.colours == 1 ? 1 : 3;
    uint32_t raw[kBlock * kBlock];
    uint32_t trial[kBlock * kBlock];
    size_t bestBits[2] = {SIZE_MAX, SIZE_MAX};
    int bestTransform[2] = {0, 0};
    for (int average = 0; average < 2; ++average) {
        blockResiduals(s, x0, y0, w, h, average != 0, raw);
        const int transforms = s.colours == 1 ? 1 : 16;
        for (int tr = 0; tr < transforms; ++tr) {
            for (size_t i = 0; i < count; ++i) trial[i] = forwardTransform(tr, raw[i]);
            size_t bits = 0;
            for (int c = 0; c < channels; ++c) bits += estimateBits(t, trial, count, 8 * c);
            if (bits < bestBits[average]) {
                bestBits[average] = bits;
                bestTransform[average] = tr;
            }
        }
    }
    const int average = bestBits[1] <= bestBits[0] ? 1 : 0;
    // raw still holds the averaging predictor's residuals from the last pass, so the winner's are
    // worked out again.
    blockResiduals(s, x0, y0, w, h, average != 0, raw);
    for (size_t i = 0; i < count; ++i) best[i] = forwardTransform(bestTransform[average], raw[i]);
    return static_cast<uint8_t>((bestTransform[average] << 1) | average);
}

}  // namespace

bool encode6(const ImageBuffer* image, int colours, Bytes& out) {
    if (colours > 4) {
        consoleLine("SaveTLG6: Unsupported Color Type");
        return false;
    }
    try {
        const Tables& t = tables();
        const Source s = makeSource(image, colours);
        const size_t xBlocks = (s.width - 1) / kBlock + 1;
        const size_t yBlocks = (s.height - 1) / kBlock + 1;
        std::vector<uint8_t> filters(xBlocks * yBlocks);
        Bytes body;
        BitWriter bits;
        std::vector<uint32_t> residuals(s.width * kBlock);
        std::vector<uint8_t> channel(s.width * kBlock);
        uint32_t block[kBlock * kBlock];
        size_t maxBits = 0;
        for (size_t by = 0; by < yBlocks; ++by) {
            const size_t y0 = by * kBlock;
            const size_t lines = std::min<size_t>(kBlock, s.height - y0);
            for (size_t bx = 0; bx < xBlocks; ++bx) {
                const size_t x0 = bx * kBlock;
                const size_t w = std::min<size_t>(kBlock, s.width - x0);
                filters[by * xBlocks + bx] = chooseFilter(t, s, x0, y0, w, lines, block);
                for (size_t line = 0; line < lines; ++line) {
                    for (size_t x = 0; x < w; ++x) {
                        residuals[residualIndex(bx, w, lines, line, x)] = block[line * w + x];
                    }
                }
            }
            const size_t count = s.width * lines;
            for (int c = 0; c < colours; ++c) {
                for (size_t i = 0; i < count; ++i) {
                    channel[i] = static_cast<uint8_t>(residuals[i] >> (8 * c));
                }
                bits.clear();
                encodeStream(bits, t, channel.data(), count);
                // The decoder takes the top two bits of the stored word as a separate field, so
                // the length must fit in 30.
                if (bits.bits() > kMaxBitLength) {
                    consoleLine("SaveTLG6: Too large bit length (given image may be too large)");
                    return false;
                }
                maxBits = std::max(maxBits, bits.bits());
                uint8_t header[4];
                putLe32(header, static_cast<uint32_t>(bits.bits()));
                body.insert(body.end(), header, header + 4);
                body.insert(body.end(), bits.bytes().begin(), bits.bytes().end());
            }
        }
        std::vector<uint8_t> ring(kSlideRing);
        fillFilterRing(ring.data());
        SlideCompressor compressor(ring.data());
        std::vector<uint8_t> packedFilters(SlideCompressor::bound(filters.size()));
        packedFilters.resize(
            compressor.encode(filters.data(), filters.size(), packedFilters.data()));

        // out is untouched until here, so a stream that is too long leaves it as it was.
        const size_t startAt = out.size();
        out.resize(startAt + kTlg6HeaderBytes);
        // h points into out and may dangle once the inserts below grow it, so the header is
        // completed first.
        uint8_t* h = out.data() + startAt;
        std::memcpy(h, kTlg6Mark, kMarkBytes);
        h[11] = static_cast<uint8_t>(colours);
        h[12] = h[13] = h[14] = 0;
        putLe32(h + 15, static_cast<uint32_t>(s.width));
        putLe32(h + 19, static_cast<uint32_t>(s.height));
        putLe32(h + 23, static_cast<uint32_t>(maxBits));
        putLe32(h + 27, static_cast<uint32_t>(packedFilters.size()));
        out.insert(out.end(), packedFilters.begin(), packedFilters.end());
        out.insert(out.end(), body.begin(), body.end());
        return true;
    } catch (const std::bad_alloc&) {
        consoleLine("SaveTLG6: Insufficient memory");
        return false;
    }
}

}  // namespace tsumugi::image::tlg
