// The luma weights: grey = truncate(0.298912 R + 0.586611 G + 0.114477 B + 0.5), summed in
// double precision from three 256-entry product tables. The tables are constant and built
// once on first use (thread-safe static initialisation).
#pragma once

#include <array>
#include <cstdint>

namespace tsumugi::image {

struct LumaTables {
    std::array<double, 256> red;
    std::array<double, 256> green;
    std::array<double, 256> blue;
};

const LumaTables& lumaTables();

inline uint8_t lumaOf(const LumaTables& t, uint32_t pixel) {
    const double sum =
        t.red[(pixel >> 16) & 0xFF] + t.green[(pixel >> 8) & 0xFF] + t.blue[pixel & 0xFF] + 0.5;
    return static_cast<uint8_t>(sum);
}

inline uint8_t lumaOf(uint32_t pixel) {
    return lumaOf(lumaTables(), pixel);
}

}  // namespace tsumugi::image
