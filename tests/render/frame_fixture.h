// An engine with the sprite and render commands working in a folder of its own, for tests
// that compare presented frames (read back as the screen capture does) with pictures
// composed in the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "render/capture.h"
#include "render/device.h"
#include "script/commands.h"

namespace tsumugi::test {

using Picture = std::vector<uint32_t>;  // 0xRRGGBB, top row first
using PixelFn = std::function<uint32_t(int x, int y)>;

// The screen size the frame tests use.
constexpr int kW = 64, kH = 48;

inline int ch(uint32_t p, int shift) {
    return int(p >> shift & 0xFF);
}
inline uint32_t rgb(int r, int g, int b) {
    auto c = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

// Every channel of every pixel within the tolerance; names the first pixel that is not.
inline ::testing::AssertionResult samePicture(const Picture& actual, const Picture& expected,
                                              int tolerance = 2, int width = kW) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "size " << actual.size() << " vs " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        for (int s : {0, 8, 16})
            if (std::abs(ch(actual[i], s) - ch(expected[i], s)) > tolerance) {
                char text[80];
                std::snprintf(text, sizeof text, "pixel (%zu,%zu) %06X expected %06X", i % width,
                              i / width, actual[i], expected[i]);
                return ::testing::AssertionFailure() << text;
            }
    return ::testing::AssertionSuccess();
}

class FrameFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = (std::filesystem::temp_directory_path() /
               ("tsumugi_frames_" + std::to_string(::getpid()) + "_" + test->test_suite_name() +
                "_" + test->name()))
                  .string() +
              "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        engine = std::make_unique<Engine>();
        engine->dialogs.headless = true;
        engine->dataDirectory = dir;
        engine->userFolder = dir;
        registerRenderCommands(*engine);
        registerSpriteCommands(*engine);
    }
    void TearDown() override {
        releaseRenderer(*engine);
        engine.reset();
        std::filesystem::remove_all(dir);
    }

    void screen() {
        run("screen", std::to_string(kW) + "," + std::to_string(kH));
        ASSERT_FALSE(engine->quitRequested);
    }
    void run(const char* command, const std::string& args) {
        runOwnCommand(*engine, engine->commandTable.at(crc32(command)), args);
    }
    void writeImage(const std::string& name, int w, int h, const PixelFn& pixel) {
        ImageBuffer* image = createImage(w, h, 32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image->pixels[y * w + x] = pixel(x, y);
        ASSERT_EQ(saveImage((dir + name).c_str(), image, kSavePng, 32, 1, 0), 1);
        freeImage(&image);
    }
    // The frame target as the screen capture reads it (w, h 0: the screen's size).
    Picture captured(int w = 0, int h = 0, bool crop = false) {
        ImageBuffer* image = nullptr;
        captureScreen(*engine, &image, w, h, crop);
        Picture p;
        if (!image) return p;
        lastWidth = image->width;
        lastHeight = image->height;
        for (int i = 0; i < image->pixelCount; ++i) p.push_back(image->pixels[i] & 0xFFFFFF);
        freeImage(&image);
        return p;
    }

    std::unique_ptr<Engine> engine;
    std::string dir;
    int lastWidth = 0, lastHeight = 0;
};

}  // namespace tsumugi::test
