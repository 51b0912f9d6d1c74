// LZSS over a 4096-byte ring, as TLG uses it. Items come in groups of 8 behind a flag byte
// (least significant bit first): 0 a literal byte, 1 a reference lo, hi (position = lo +
// (hi & 15) * 256, length = (hi >> 4) + 3; a nibble of 15 adds a byte x: length 18 + x).
// Every produced byte also enters the ring at the write position, which carries over
// between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tsumugi::image {

constexpr size_t kSlideRing = 4096;
constexpr size_t kSlideMaxMatch = 273;

// Expands items until `outSize` bytes are produced; false when the input ends first or a
// reference would run past the output.
bool slideExpand(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, uint8_t* ring,
                 uint32_t& position);

class SlideCompressor {
  public:
    // The ring starts as `initialRing` (4096 bytes) or zeros, write position 0.
    explicit SlideCompressor(const uint8_t* initialRing = nullptr);

    // Worst-case output size for `size` input bytes.
    static size_t bound(size_t size) { return size + size / 8 + 2; }
    // Compresses `in` into `out` (at least bound(size) bytes); returns the bytes written.
    size_t encode(const uint8_t* in, size_t size, uint8_t* out);

    struct State;
    void store(State& state) const;
    void restore(const State& state);
    std::unique_ptr<State> newState() const;

    ~SlideCompressor();

  private:
    void link(int position);
    void unlink(int position);
    void put(uint8_t byte);
    int findMatch(const uint8_t* in, size_t remaining, int& matchPosition) const;

    std::unique_ptr<State> state_;
};

struct SlideCompressor::State {
    // The ring plus a copy of its first bytes after its end, so matches compare unwrapped.
    std::array<uint8_t, kSlideRing + kSlideMaxMatch> text;
    std::array<int16_t, 65536> head;  // most recent position per two-byte key, -1 none
    std::array<int16_t, kSlideRing> newer;
    std::array<int16_t, kSlideRing> older;
    std::array<uint16_t, kSlideRing> key;
    uint32_t position;
};

}  // namespace tsumugi::image
