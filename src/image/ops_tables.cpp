/*
 * Precomputes the lookup tables that let blending code replace divisions and per-mode arithmetic
 * with array reads. A single ImageTables is filled on first use, with each blend entry coming from
 * blendTableValue, and later calls get the same object. Nothing here writes to it after that. An
 * explicit build function creates it ahead of time, together with the luma tables.
 */
#include "image/ops_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "image/image_ops.h"
#include "image/luma.h"

namespace tsumugi {
namespace {

// Burns with 2k in the lower half and dodges with 2 * (255 - k) in the upper. j = 100, k = 200
// gives 25500 / 110 = 231; j = 200, k = 100 gives -14025 / 200 + 255 = 185. The k = 255 and k = 0
// cases avoid dividing by zero.
int vividLight(int j, int k) {
    if (k > 127) return k == 255 ? 255 : std::min(j * 255 / (2 * (255 - k)), 255);
    return k == 0 ? 0 : std::max((j * 255 - 65025) / (2 * k) + 255, 0);
}

// Overlay and hard light share these formulas and differ only in which operand sets `upper`. For
// 200 and 100, the upper branch gives 600 - 156 - 255 = 189 and the lower gives 156.
int overlayValue(int j, int k, bool upper) {
    return upper ? 2 * (j + k) - 2 * j * k / 255 - 255 : 2 * j * k / 255;
}

// Rounds to nearest for non-negative numerators. A zero denominator gives 0, so row 0 of the
// division tables is all zeros.
int roundedDivide(int numerator, int denominator) {
    return denominator == 0 ? 0 : (numerator + denominator / 2) / denominator;
}

std::unique_ptr<ImageTables> buildTables() {
    auto t = std::make_unique<ImageTables>();
    for (int i = 0; i < 256; ++i) {
        t->reciprocal[i] = static_cast<uint16_t>(roundedDivide(65535, i));
        for (int b = 0; b < 256; ++b) {
            // The divisor is the first index. Quotients are not limited to 255: the largest, at
            // divisor 1, are 65025 here and 65280 in divide256, which both fit in 16 bits.
            t->divide255[i][b] = static_cast<uint16_t>(roundedDivide(b * 255, i));
            t->divide256[i][b] = static_cast<uint16_t>(roundedDivide(b << 8, i));
        }
    }
    for (int id = 0; id < kBlendTableCount; ++id)
        for (int j = 0; j < 256; ++j)
            for (int k = 0; k < 256; ++k)
                t->blend[id][j][k] = blendTableValue(static_cast<BlendTableId>(id), j, k);
    return t;
}

}  // namespace

// Computes one entry for operands in 0..255. Divisions truncate, and the k = 0 or k = 255 tests
// guard the divisors.
uint8_t blendTableValue(BlendTableId table, int j, int k) {
    int v = 0;
    switch (table) {
        case kTableInverseWeight:
            v = (255 - j) * k / 255;
            break;
        case kTableWeight:
            v = j * k / 255;
            break;
        case kTableUnion:
            // Coverage of two layers combined: 128 and 128 give 63 + 128 = 191.
            v = (255 - j) * k / 255 + j;
            break;
        case kTableAdd:
            v = std::min(j + k, 255);
            break;
        case kTableLinearBurn:
            v = std::max(j + k - 255, 0);
            break;
        case kTableColourDodge:
            v = k == 255 ? 255 : std::min(j * 255 / (255 - k), 255);
            break;
        case kTableColourBurn:
            v = k == 0 ? 0 : std::max((j * 255 - 65025) / k + 255, 0);
            break;
        case kTableSource:
            v = k;
            break;
        case kTableSubtract:
            v = std::max(j - k, 0);
            break;
        case kTableMultiply:
            v = j * k / 255;
            break;
        case kTableDivide:
            v = k == 0 ? j : std::min(j * 255 / k, 255);
            break;
        case kTableScreen:
            v = j + k - j * k / 255;
            break;
        case kTableDarken:
            v = std::min(j, k);
            break;
        case kTableLighten:
            v = std::max(j, k);
            break;
        case kTableDifference:
            v = std::abs(j - k);
            break;
        case kTableExclusion:
            v = j + k - 2 * j * k / 255;
            break;
        case kTableOverlay:
            v = overlayValue(j, k, j > 127);
            break;
        case kTableHardLight:
            v = overlayValue(j, k, k >= 128);
            break;
        case kTableSoftLight: {
            // The exponent falls from 2.0 at k = 0 to 0.5 at k = 255, so low k darkens and high k
            // brightens: j = 64, k = 255 gives 127.
            const double exponent = k > 127 ? 127.5 / k : 2.0 - k / 127.5;
            v = static_cast<int>(std::pow(j / 255.0, exponent) * 255.0);
            break;
        }
        case kTableVividLight:
            v = vividLight(j, k);
            break;
        case kTableLinearLight:
            v = std::clamp(j + 2 * k - 255, 0, 255);
            break;
        case kTablePinLight:
            v = k > 127 ? std::max(j, 2 * k - 255) : std::min(j, 2 * k);
            break;
        case kTableHardMix:
            v = vividLight(j, k) >= 128 ? 255 : 0;
            break;
        case kBlendTableCount:
            break;
    }
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

const ImageTables& imageTables() {
    // Function-local statics are initialised exactly once, even with concurrent callers.
    static const std::unique_ptr<ImageTables> tables = buildTables();
    return *tables;
}

// Optional for correctness, since imageTables builds on demand; calling it early moves the cost
// away from the first blend.
void buildImageTables() {
    (void)image::lumaTables();
    (void)imageTables();
}

}  // namespace tsumugi
