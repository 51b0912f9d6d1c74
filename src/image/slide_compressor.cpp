/*
 * Packs bytes into literals and back-references to a 4096-byte ring, and unpacks them again. The
 * compressor indexes each ring position under its two-byte key, in lists running from newest to
 * oldest; encode searches them through findMatch and feeds each consumed byte to put, which
 * updates ring and index together. slideExpand repeats the same ring writes, so both sides must
 * start from equal ring contents and write position and handle the blocks in the same order.
 */
#include "image/slide_compressor.h"

#include <algorithm>
#include <cstring>

namespace tsumugi::image {

bool slideExpand(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, uint8_t* ring,
                 uint32_t& position) {
    size_t i = 0;
    size_t o = 0;
    uint32_t r = position & (kSlideRing - 1);
    unsigned flags = 0;
    while (o < outSize) {
        flags >>= 1;
        // The ones set above the flag byte count the items: bit 8 stays set for seven shifts and
        // clears on the eighth, which loads the next flag byte.
        if (!(flags & 0x100)) {
            if (i >= inSize) return false;
            flags = in[i++] | 0xFF00u;
        }
        if (!(flags & 1)) {
            if (i >= inSize) return false;
            out[o++] = ring[r] = in[i++];
            r = (r + 1) & (kSlideRing - 1);
            continue;
        }
        if (inSize - i < 2) return false;
        // Bytes 0x34 0x52 give position 0x234 and length 5 + 3 = 8.
        uint32_t from = in[i] | ((in[i + 1] & 0x0Fu) << 8);
        size_t length = (in[i + 1] >> 4) + 3u;
        i += 2;
        if (length == 18) {
            if (i >= inSize) return false;
            length += in[i++];
        }
        if (length > outSize - o) return false;
        // Copied byte by byte because the source may run into bytes written by this same loop: a
        // reference to the position just before r repeats one byte.
        for (size_t k = 0; k < length; ++k) {
            out[o++] = ring[r] = ring[from];
            from = (from + 1) & (kSlideRing - 1);
            r = (r + 1) & (kSlideRing - 1);
        }
    }
    // Stored only on success; after a failure the ring and output may already be partly written.
    position = r;
    return true;
}

SlideCompressor::SlideCompressor(const uint8_t* initialRing) : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (initialRing) {
        std::memcpy(s.text.data(), initialRing, kSlideRing);
    } else {
        std::memset(s.text.data(), 0, kSlideRing);
    }
    std::memcpy(s.text.data() + kSlideRing, s.text.data(), kSlideMaxMatch);
    s.head.fill(-1);
    s.position = 0;
    // Each position must be in a list from the start, because put unlinks positions before it
    // links them.
    for (int p = 0; p < static_cast<int>(kSlideRing); ++p) link(p);
}

SlideCompressor::~SlideCompressor() = default;

std::unique_ptr<SlideCompressor::State> SlideCompressor::newState() const {
    return std::make_unique<State>();
}

void SlideCompressor::store(State& state) const {
    state = *state_;
}
void SlideCompressor::restore(const State& state) {
    *state_ = state;
}

void SlideCompressor::link(int p) {
    State& s = *state_;
    const uint16_t k = static_cast<uint16_t>(s.text[p] | (s.text[(p + 1) & (kSlideRing - 1)] << 8));
    s.key[p] = k;
    s.older[p] = s.head[k];
    s.newer[p] = -1;
    if (s.head[k] >= 0) s.newer[s.head[k]] = static_cast<int16_t>(p);
    s.head[k] = static_cast<int16_t>(p);
}

// Uses the stored key to find the list when p is its newest entry; otherwise the newer neighbour
// is joined to the older one.
void SlideCompressor::unlink(int p) {
    State& s = *state_;
    if (s.newer[p] >= 0) {
        s.older[s.newer[p]] = s.older[p];
    } else {
        s.head[s.key[p]] = s.older[p];
    }
    if (s.older[p] >= 0) s.newer[s.older[p]] = s.newer[p];
}

void SlideCompressor::put(uint8_t byte) {
    State& s = *state_;
    const int r = static_cast<int>(s.position);
    const int before = (r - 1) & static_cast<int>(kSlideRing - 1);
    // The byte at r is part of two keys, its own and that of the position before, so both leave
    // the index before the byte changes and return after it.
    unlink(before);
    unlink(r);
    s.text[r] = byte;
    if (r < static_cast<int>(kSlideMaxMatch)) s.text[kSlideRing + r] = byte;
    link(before);
    link(r);
    s.position = (s.position + 1) & (kSlideRing - 1);
}

// The longest earlier occurrence of the next bytes (the first found among equals).
int SlideCompressor::findMatch(const uint8_t* in, size_t remaining, int& matchPosition) const {
    const State& s = *state_;
    if (remaining < 4) return 0;
    // The final input byte is never covered by a match; with 4 bytes remaining the limit is 3, the
    // shortest length encode accepts.
    const int limit = static_cast<int>(std::min(remaining - 1, kSlideMaxMatch));
    const int r = static_cast<int>(s.position);
    const int before = (r - 1) & static_cast<int>(kSlideRing - 1);
    int best = 0;
    for (int c = s.head[in[0] | (in[1] << 8)]; c >= 0; c = s.older[c]) {
        // These two slots have keys that depend on the byte about to be overwritten.
        if (c == r || c == before) continue;
        // A match may not reach the write position: with r = 10 and c = 4090 at most 16 bytes
        // count.
        const int reach = std::min(limit, (r - c) & static_cast<int>(kSlideRing - 1));
        const uint8_t* text = s.text.data() + c;
        int length = 0;
        while (length < reach && text[length] == in[length]) ++length;
        if (length > best) {
            best = length;
            matchPosition = c;
            if (best == limit) break;
        }
    }
    return best;
}

size_t SlideCompressor::encode(const uint8_t* in, size_t size, uint8_t* out) {
    size_t o = 0;
    size_t flagAt = 0;
    unsigned item = 0;
    size_t i = 0;
    while (i < size) {
        if (item % 8 == 0) {
            flagAt = o++;
            out[flagAt] = 0;
        }
        int from = 0;
        const int length = findMatch(in + i, size - i, from);
        if (length >= 3) {
            out[flagAt] |= static_cast<uint8_t>(1u << (item % 8));
            out[o++] = static_cast<uint8_t>(from);
            // Nibble 15 is reserved for the long form, so 17 is the longest two-byte match. Length
            // 20 at 0x234 becomes 34 F2 02.
            if (length < 18) {
                out[o++] = static_cast<uint8_t>(((from >> 8) & 0x0F) | ((length - 3) << 4));
            } else {
                out[o++] = static_cast<uint8_t>(((from >> 8) & 0x0F) | 0xF0);
                out[o++] = static_cast<uint8_t>(length - 18);
            }
            for (int k = 0; k < length; ++k) put(in[i + k]);
            i += static_cast<size_t>(length);
        } else {
            out[o++] = in[i];
            put(in[i++]);
        }
        ++item;
    }
    return o;
}

}  // namespace tsumugi::image
