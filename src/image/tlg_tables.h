// The TLG lookup tables, built once on first use (thread-safe static initialisation, so
// two loader threads starting a decode together build them once).
#pragma once

#include <array>
#include <cstdint>

namespace tsumugi::image::tlg {

constexpr int kGolombRows = 4;
constexpr int kGolombSum = 1024;

struct Tables {
    // Bits of the remainder for counter n (row) and running sum a (column).
    std::array<std::array<uint8_t, kGolombSum>, kGolombRows> golomb;
    // 1-based position of the lowest set bit of i; 0 for i = 0.
    std::array<uint8_t, 4096> lowestBit;
};

const Tables& tables();

// The ring of the filter-type table: 8-byte groups of four i's and four j's.
void fillFilterRing(uint8_t* ring);

}  // namespace tsumugi::image::tlg
