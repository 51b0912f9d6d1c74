/*
 * Fills three product tables, one double per byte value and channel, so a grey value costs three
 * lookups instead of three multiplications.
 */
#include "image/luma.h"

namespace tsumugi::image {

namespace {

LumaTables buildLumaTables() {
    LumaTables t{};
    for (int i = 0; i < 256; ++i) {
        t.red[i] = 0.298912 * i;
        t.green[i] = 0.586611 * i;
        t.blue[i] = 0.114477 * i;
    }
    return t;
}

}  // namespace

const LumaTables& lumaTables() {
    static const LumaTables tables = buildLumaTables();
    return tables;
}

}  // namespace tsumugi::image
