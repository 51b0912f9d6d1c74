// What the TLG6 decoder and encoder share: the block geometry, the order in which a block
// row's residuals are stored, the colour transforms and the predictors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tsumugi::image::tlg {

constexpr size_t kTlg6HeaderBytes = 31;
constexpr int kBlock = 8;
constexpr uint32_t kMaxBitLength = (1u << 30) - 1;

// Index of pixel (x, line) of block `block` in a block row `lines` high. Blocks follow each
// other (all but the last are 8 wide); odd blocks store their lines bottom to top, and odd
// image lines run right to left (block rows start on even lines).
inline size_t residualIndex(size_t block, size_t blockWidth, size_t lines, size_t line, size_t x) {
    const size_t slot = (block & 1) ? lines - 1 - line : line;
    const size_t column = (line & 1) ? blockWidth - 1 - x : x;
    return block * kBlock * lines + slot * blockWidth + column;
}

// Undoes colour transform `t` on a residual's blue, green and red (bytes modulo 256).
inline uint32_t applyTransform(int t, uint32_t v) {
    uint8_t b = static_cast<uint8_t>(v), g = static_cast<uint8_t>(v >> 8),
            r = static_cast<uint8_t>(v >> 16);
    switch (t) {
        case 1:
            b += g;
            r += g;
            break;
        case 2:
            g += b;
            r += g;
            break;
        case 3:
            g += r;
            b += g;
            break;
        case 4:
            b += r;
            g += b;
            r += g;
            break;
        case 5:
            b += r;
            g += b;
            break;
        case 6:
            b += g;
            break;
        case 7:
            g += b;
            break;
        case 8:
            r += g;
            break;
        case 9:
            r += b;
            g += r;
            b += g;
            break;
        case 10:
            b += r;
            g += r;
            break;
        case 11:
            g += b;
            r += b;
            break;
        case 12:
            r += b;
            g += r;
            break;
        case 13:
            b += g;
            r += b;
            g += r;
            break;
        case 14:
            g += r;
            b += g;
            r += b;
            break;
        case 15:
            g += 2 * b;
            r += 2 * b;
            break;
        default:
            break;
    }
    return (v & 0xFF000000u) | b | (g << 8) | (static_cast<uint32_t>(r) << 16);
}

// The inverse of applyTransform: the steps undone in reverse order.
inline uint32_t forwardTransform(int t, uint32_t v) {
    uint8_t b = static_cast<uint8_t>(v), g = static_cast<uint8_t>(v >> 8),
            r = static_cast<uint8_t>(v >> 16);
    switch (t) {
        case 1:
            r -= g;
            b -= g;
            break;
        case 2:
            r -= g;
            g -= b;
            break;
        case 3:
            b -= g;
            g -= r;
            break;
        case 4:
            r -= g;
            g -= b;
            b -= r;
            break;
        case 5:
            g -= b;
            b -= r;
            break;
        case 6:
            b -= g;
            break;
        case 7:
            g -= b;
            break;
        case 8:
            r -= g;
            break;
        case 9:
            b -= g;
            g -= r;
            r -= b;
            break;
        case 10:
            g -= r;
            b -= r;
            break;
        case 11:
            r -= b;
            g -= b;
            break;
        case 12:
            g -= r;
            r -= b;
            break;
        case 13:
            g -= r;
            r -= b;
            b -= g;
            break;
        case 14:
            r -= b;
            b -= g;
            g -= r;
            break;
        case 15:
            r -= 2 * b;
            g -= 2 * b;
            break;
        default:
            break;
    }
    return (v & 0xFF000000u) | b | (g << 8) | (static_cast<uint32_t>(r) << 16);
}

inline uint8_t medByte(uint8_t a, uint8_t b, uint8_t c) {
    const uint8_t hi = std::max(a, b), lo = std::min(a, b);
    if (c >= hi) return lo;
    if (c <= lo) return hi;
    return static_cast<uint8_t>(a + b - c);
}

// Prediction of all four bytes from left a, above b and upper-left c.
inline uint32_t predict(bool average, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const uint8_t x = static_cast<uint8_t>(a >> s), y = static_cast<uint8_t>(b >> s);
        const uint8_t p = average ? static_cast<uint8_t>((x + y + 1) >> 1)
                                  : medByte(x, y, static_cast<uint8_t>(c >> s));
        out |= static_cast<uint32_t>(p) << s;
    }
    return out;
}

inline uint32_t addBytes(uint32_t x, uint32_t y) {
    return (((x & 0x00FF00FFu) + (y & 0x00FF00FFu)) & 0x00FF00FFu) |
           (((x & 0xFF00FF00u) + (y & 0xFF00FF00u)) & 0xFF00FF00u);
}

inline uint32_t subBytes(uint32_t x, uint32_t y) {
    return (((x | 0xFF00FF00u) - (y & 0x00FF00FFu)) & 0x00FF00FFu) |
           (((x | 0x00FF00FFu) - (y & 0xFF00FF00u)) & 0xFF00FF00u);
}

}  // namespace tsumugi::image::tlg
