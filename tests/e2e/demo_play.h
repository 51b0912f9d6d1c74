// Playing the bundled demo headless from a scripted input file, and comparing its
// screenshots at a quarter size (small enough to keep, fine enough to show a missing
// sprite, a moved window or text that is not there).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game_runner.h"
#include "golden_picture.h"
#include "image/codec.h"
#include "image/image_buffer.h"

namespace tsumugi::test {

// The player's data (settings, read record, saves) goes to userDir, never to the home folder.
inline RunResult playDemo(const std::string& route, const std::string& shots,
                          const std::string& userDir) {
    return runCommand(binaryPath("tsumugi") + " '" + binaryPath("demo-game") +
                      "' --headless --virtual-clock --transcript --max-ms 600000 --input '" +
                      TSUMUGI_TEST_SOURCE_DIR + "/../demo/input/" + route + ".txt' --shots '" +
                      shots + "' --user-dir '" + userDir + "'");
}

// Each 4 x 4 block averaged.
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

// The share (0..1) of quarter-size pixels of two screenshots that differ by more than 8 in
// a channel; 1 when either cannot be read or their sizes differ.
inline double shotDifference(const std::string& first, const std::string& second) {
    ImageBuffer* a = readPicture(first);
    ImageBuffer* b = readPicture(second);
    double share = 1;
    if (a && b && a->width == b->width && a->height == b->height) {
        ImageBuffer* qa = quarter(*a);
        ImageBuffer* qb = quarter(*b);
        int differing = 0;
        for (int i = 0; i < qa->pixelCount; ++i)
            for (int c = 0; c < 24; c += 8)
                if (std::abs(int(qa->pixels[i] >> c & 0xFF) - int(qb->pixels[i] >> c & 0xFF)) > 8) {
                    ++differing;
                    break;
                }
        share = double(differing) / qa->pixelCount;
        freeImage(&qa);
        freeImage(&qb);
    }
    if (a) freeImage(&a);
    if (b) freeImage(&b);
    return share;
}

// A screenshot against its reference picture in tests/fixtures/golden/demo (kept at a
// quarter of the screen's size).
inline void expectLikeGolden(const std::string& shot, const std::string& name) {
    ImageBuffer* full = readPicture(shot);
    ASSERT_NE(full, nullptr) << "no shot " << shot;
    ImageBuffer* small = quarter(*full);
    freeImage(&full);
    EXPECT_TRUE(likeGolden(*small, "demo/" + name, 8));
    freeImage(&small);
}

}  // namespace tsumugi::test
