// An engine with the sprite commands and a temporary data directory for test pictures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "script/commands.h"

namespace tsumugi::test {

// Gives a test its own engine and scratch directory and drives the sprite code the way a script
// would. SetUp empties a directory named after the process and the test, points the engine at it
// and registers the sprite commands, so a picture from writeImage can be loaded by its bare name.
// A command passed to run leaves its effects in the sprite table, which the accessors read
// directly, or in the script variables, which the query helpers return. A fixture that overrides
// SetUp must call this one first.
class SpriteFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing::TempDir() + "sprites-" + std::to_string(::getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        engine.dialogs.headless = true;
        engine.dataDirectory = dir;
        engine.userFolder = dir;
        registerSpriteCommands(engine);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void run(const char* command, const std::string& args) {
        runOwnCommand(engine, engine.commandTable.at(crc32(command)), args);
    }
    // A query with one result, read from %0.
    int32_t query(const char* command, const std::string& args) {
        // The preset value marks a query that wrote nothing; otherwise the result of an earlier
        // query could pass for a fresh one. query2 has no such marker.
        engine.variables.ints[0] = -99999;
        run(command, args + ", %0");
        return engine.variables.ints[0];
    }
    std::pair<int32_t, int32_t> query2(const char* command, const std::string& args) {
        run(command, args + ", %0, %1");
        return {engine.variables.ints[0], engine.variables.ints[1]};
    }
    // Runs `body` and returns what it wrote to stderr (reports of headless boxes).
    template <class Fn>
    std::string errors(Fn&& body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }

    // A picture filled with one colour (optionally a transparent border), saved as PNG.
    void writeImage(const std::string& name, int width, int height, uint32_t colour,
                    int border = 0) {
        ImageBuffer* image = createImage(width, height, 32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool edge =
                    x < border || y < border || x >= width - border || y >= height - border;
                image->pixels[y * width + x] = edge ? 0 : colour;
            }
        // ASSERT_EQ returns from this helper alone, so the calling test still runs on after a
        // failed save.
        ASSERT_EQ(saveImage((dir + name).c_str(), image, kSavePng, 32, 1, 0), 1);
        freeImage(&image);
    }

    SpriteTable& table() { return engine.sprites; }
    // The reference needs an existing state: for a deleted sprite displayedState gives nullptr, so
    // tests of deletion call that function directly.
    SpriteState& displayed(int n) { return *displayedState(table(), n); }
    SpriteState& pending(int n) { return *pendingState(table(), n); }
    int32_t flags(int n) { return table().records[n].flags; }

    Engine engine;
    std::string dir;
};

}  // namespace tsumugi::test
