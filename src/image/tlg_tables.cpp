/*
 * Builds the lookup tables once, on the first call of tables(), and returns the same object from
 * then on. fillFilterRing is independent of them and writes into the caller's buffer.
 */
#include "image/tlg_tables.h"

namespace tsumugi::image::tlg {

namespace {

// Each row sums to kGolombSum (1024), so buildTables fills a golomb row exactly; a changed count
// needs another to balance it.
constexpr int kRepeats[kGolombRows][9] = {
    {3, 7, 15, 27, 63, 108, 223, 448, 130},
    {3, 5, 13, 24, 51, 95, 192, 384, 257},
    {2, 5, 12, 21, 39, 86, 155, 320, 384},
    {2, 3, 9, 18, 33, 61, 129, 258, 511},
};

Tables buildTables() {
    Tables t{};
    for (int n = 0; n < kGolombRows; ++n) {
        int a = 0;
        for (int bits = 0; bits < 9; ++bits) {
            for (int i = 0; i < kRepeats[n][bits]; ++i)
                t.golomb[n][a++] = static_cast<uint8_t>(bits);
        }
    }
    // Starts at 1 because the search below would find no set bit in 0. For i = 12 (binary 1100) it
    // stops at position 3.
    for (int i = 1; i < 4096; ++i) {
        int position = 1;
        while (!(i & (1 << (position - 1)))) ++position;
        t.lowestBit[i] = static_cast<uint8_t>(position);
    }
    return t;
}

}  // namespace

const Tables& tables() {
    static const Tables built = buildTables();
    return built;
}

// Writes 32 * 16 * 8 = 4096 bytes, so the buffer must hold at least that many.
void fillFilterRing(uint8_t* ring) {
    uint8_t* p = ring;
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 16; ++j) {
            for (int k = 0; k < 4; ++k) *p++ = static_cast<uint8_t>(i);
            for (int k = 0; k < 4; ++k) *p++ = static_cast<uint8_t>(j);
        }
    }
}

}  // namespace tsumugi::image::tlg
