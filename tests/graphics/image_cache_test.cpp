/*
 * Checks that loadImageFile keeps decoded pictures in engine.imageCache and that the lookahead
 * fills the same cache before a script line asks for them. Entries are found by the crc64 of the
 * name as the caller gave it, and currentSize counts four bytes per pixel against capacity. Each
 * test runs on its own engine and folder, writes small PNG files, loads them and then inspects the
 * cache. Capacity calculation and pattern expansion are plain functions, tested without the
 * fixture.
 */
#include "graphics/image_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/engine.h"
#include "graphics/lookahead.h"
#include "image/codec.h"
#include "script/tokenizer.h"

namespace tsumugi {
namespace {

namespace fs = std::filesystem;

struct CacheTest : testing::Test {
    Engine engine;
    std::string dir;

    void SetUp() override {
        // The test's name is part of the folder, so tests do not see each other's pictures. The
        // final "/" matters because file names are simply appended to dir.
        dir = testing::TempDir() + "image-cache-" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        // Nothing is removed after a test, so leftovers from an earlier run must go first; an old
        // picture could make a load succeed that should fail.
        fs::remove_all(dir);
        fs::create_directories(dir + "bg");
        engine.dialogs.headless = true;
        engine.dataDirectory = dir;
        engine.userFolder = dir;
        engine.imageCache.capacity = 1 << 20;
    }

    // A width x 10 picture filled with one colour, written as PNG.
    void writeImage(const std::string& name, int width, uint32_t colour) {
        ImageBuffer* image = createImage(width, 10, 32);
        for (int i = 0; i < image->pixelCount; ++i) image->pixels[i] = colour;
        ASSERT_EQ(saveImage((dir + name).c_str(), image, kSavePng, 32, 1, 0), 1);
        freeImage(&image);
    }
};

TEST_F(CacheTest, SecondLoadComesFromTheCacheAsAnIndependentCopy) {
    writeImage("bg/a.png", 16, 0xFF112233);
    ImageBuffer* first = loadImageFile(engine, "bg/a.png", true);
    ASSERT_NE(first, nullptr);
    first->pixels[0] = 0;  // the caller may change its copy freely
    fs::remove(dir + "bg/a.png");  // a second decode would now fail
    ImageBuffer* second = loadImageFile(engine, "bg/a.png", true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pixels[0], 0xFF112233u);
    // 16 x 10 pixels of 4 bytes are 640. The second load must not add its own copy to the count.
    EXPECT_EQ(engine.imageCache.currentSize, 16u * 10 * 4);
    freeImage(&first);
    freeImage(&second);
}

TEST_F(CacheTest, CapacityZeroOrBypassCachesNothing) {
    writeImage("a.png", 16, 0xFF000000);
    for (const bool useCache : {true, false}) {
        // The first round asks for caching but has no room, the second has room but bypasses the
        // cache. Either condition alone must keep the entries empty.
        engine.imageCache.capacity = useCache ? 0 : 1 << 20;
        ImageBuffer* image = loadImageFile(engine, "a.png", useCache);
        ASSERT_NE(image, nullptr);
        freeImage(&image);
        EXPECT_TRUE(engine.imageCache.entries.empty());
    }
}

TEST_F(CacheTest, LeastRecentlyUsedIsEvictedFirst) {
    engine.imageCache.capacity = 3 * 100 * 10 * 4;  // room for three 100x10 images
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) writeImage(name, 100, 0xFFFFFFFF);
    // a, b and c fill the 12000 bytes exactly. Loading a again is a hit that makes it the most
    // recent, so b is the oldest when d needs its 4000 bytes.
    for (const char* name : {"a.png", "b.png", "c.png", "a.png", "d.png"}) {
        ImageBuffer* image = loadImageFile(engine, name, true);
        freeImage(&image);
    }
    const ImageCache& cache = engine.imageCache;
    EXPECT_EQ(cache.entries.size(), 3u);
    EXPECT_TRUE(cache.entries.count(crc64("a.png")));
    EXPECT_FALSE(cache.entries.count(crc64("b.png")));
    EXPECT_EQ(cache.currentSize, 3u * 100 * 10 * 4);
    cacheClear(engine.imageCache);
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_TRUE(cache.lru.empty());
    EXPECT_EQ(cache.currentSize, 0u);
}

TEST_F(CacheTest, AnImageLargerThanTheCapacityEvictsEverythingThenItself) {
    engine.imageCache.capacity = 200 * 10 * 4;
    writeImage("small.png", 10, 0xFFFFFFFF);
    writeImage("huge.png", 400, 0xFFFFFFFF);
    // The capacity is 8000 bytes. small takes 400, then huge with 16000 pushes it out and does not
    // fit either, so the last load decodes small again into an empty cache.
    for (const char* name : {"small.png", "huge.png", "small.png"}) {
        ImageBuffer* image = loadImageFile(engine, name, true);
        freeImage(&image);
    }
    ASSERT_EQ(engine.imageCache.entries.size(), 1u);
    EXPECT_TRUE(engine.imageCache.entries.count(crc64("small.png")));
}

TEST_F(CacheTest, MissingOrCorruptFilesGiveNull) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadImageFile(engine, "none.png", true), nullptr);
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // the load.
    std::ofstream(dir + "bad.png") << "not a picture";
    EXPECT_EQ(loadImageFile(engine, "bad.png", true), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad.png"), std::string::npos);
}

TEST(CacheCapacity, FollowsTheAvailableMemoryWhenAutomatic) {
    constexpr uint64_t MiB = 1 << 20;
    // Without the automatic mode the setting in MiB is taken as it is, even with 0 bytes
    // available.
    EXPECT_EQ(cacheCapacityFor(100, false, 0), 100 * MiB);
    EXPECT_EQ(cacheCapacityFor(100, true, 2048 * MiB), 512 * MiB);
    EXPECT_EQ(cacheCapacityFor(100, true, 600 * MiB), 256 * MiB);
    // With little memory the setting counts as well: 300 gives 300 - 192 = 108 MiB, while 100 with
    // the same memory gives 0.
    EXPECT_EQ(cacheCapacityFor(300, true, 300 * MiB), 108 * MiB);
    EXPECT_EQ(cacheCapacityFor(100, true, 300 * MiB), 0u);  // no wrap-around below 192 MiB
    EXPECT_EQ(cacheCapacityFor(100, true, 100 * MiB), 0u);
}

TEST(Lookahead, PatternsTakeTheArgumentsWithoutQuotes) {
    EXPECT_EQ(expandLookaheadPattern("image/bg/%1.png", {"forest"}), "image/bg/forest.png");
    EXPECT_EQ(expandLookaheadPattern("%2", {"10", "a.png"}), "a.png");
    // A number without a matching argument becomes empty text, and a "%" not followed by a digit
    // stays as it is.
    EXPECT_EQ(expandLookaheadPattern("%3x%%", {"a"}), "x%%");
}

TEST_F(CacheTest, LookaheadDecodesTheImagesOfComingLines) {
    writeImage("bg/forest.png", 32, 0xFF00FF00);
    // Patterns are looked up by the crc32 of the command name. The "cal" line has no pattern, and
    // the picture "missing" has no file; neither may keep forest.png from being loaded.
    engine.lookahead.commandPatterns[crc32("bg")] = "bg/%1.png";
    std::vector<ScriptLine>& lines = engine.slots[2].lines;
    for (const char* text : {"cal %0 = 1", "bg \"forest\"", "bg \"missing\""})
        tokenizeLine(text, lines, TokenizerTables{});
    engine.slots[2].id = 99;
    // The lookahead reads from the current script position, so slot and line must be set, and the
    // lines be in place, before it is built.
    engine.position.slot = 2;
    engine.position.line = 0;
    buildLookahead(engine);
    // The picture may not be ready when buildLookahead returns, so the test polls. The ten seconds
    // merely limit how long a failure takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cacheContains(engine.imageCache, crc64("bg/forest.png"), ImageCache::kMain) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asked again because the loop also ends when the deadline passes.
    EXPECT_TRUE(cacheContains(engine.imageCache, crc64("bg/forest.png"), ImageCache::kMain));
    stopLookahead(engine);
    EXPECT_EQ(engine.lookahead.runState.load(), -1);
}

}  // namespace
}  // namespace tsumugi
