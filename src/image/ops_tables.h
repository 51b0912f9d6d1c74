// Lookup tables of the image operations: rounded divisions and the 23 per-channel blend
// tables (the luma weights live in image/luma.h). Built once, on first use or by
// buildImageTables at start-up, and constant afterwards, so any thread may read them.
#pragma once

#include <cstdint>

namespace tsumugi {

// Blend tables, indexed [destination value][source value].
enum BlendTableId : int {
    kTableInverseWeight,
    kTableWeight,
    kTableUnion,
    kTableAdd,
    kTableLinearBurn,
    kTableColourDodge,
    kTableColourBurn,
    kTableSource,
    kTableSubtract,
    kTableMultiply,
    kTableDivide,
    kTableScreen,
    kTableDarken,
    kTableLighten,
    kTableDifference,
    kTableExclusion,
    kTableOverlay,
    kTableHardLight,
    kTableSoftLight,
    kTableVividLight,
    kTableLinearLight,
    kTablePinLight,
    kTableHardMix,
    kBlendTableCount
};

using BlendTable = uint8_t[256][256];

struct ImageTables {
    uint16_t divide255[256][256];  // [a][b] = round(b * 255 / a); 0 for a = 0
    uint16_t divide256[256][256];  // [a][b] = round((b << 8) / a); 0 for a = 0
    uint16_t reciprocal[256];      // [a] = round(65535 / a); 0 for a = 0
    BlendTable blend[kBlendTableCount];
};

const ImageTables& imageTables();

// One blend table's value computed directly (the tables are filled from it).
uint8_t blendTableValue(BlendTableId table, int j, int k);

}  // namespace tsumugi
