// Screenshots of the demo compared with the reference pictures in
// tests/fixtures/golden/demo, which are kept at a quarter of the screen's size.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "golden_picture.h"
#include "image/image_buffer.h"

namespace tsumugi::test {

// Each 4 x 4 block averaged: small enough to keep in the repository, fine enough to show
// a missing sprite, a moved window or text that is not there.
inline ImageBuffer* quarter(const ImageBuffer& full) {
    const int w = full.width / 4, h = full.height / 4;
    ImageBuffer* small = createImage(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx) {
                    const uint32_t p = full.pixels[(y * 4 + dy) * full.width + x * 4 + dx];
                    for (int c = 0; c < 3; ++c) sum[c] += int(p >> (c * 8) & 0xFF);
                }
            small->pixels[y * w + x] = 0xFF000000u | uint32_t(sum[2] / 16) << 16 |
                                       uint32_t(sum[1] / 16) << 8 | uint32_t(sum[0] / 16);
        }
    return small;
}

inline void expectLikeGolden(const std::string& shot, const std::string& name) {
    ImageBuffer* full = readPicture(shot);
    ASSERT_NE(full, nullptr) << "no shot " << shot;
    ImageBuffer* small = quarter(*full);
    freeImage(&full);
    EXPECT_TRUE(likeGolden(*small, "demo/" + name, 8));
    freeImage(&small);
}

}  // namespace tsumugi::test
