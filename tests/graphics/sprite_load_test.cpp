// Loading pictures into sprites: cut rectangles, cells, trimming, switching, masks, saving,
// and the decoded picture they share with the image cache.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "graphics/image_cache.h"
#include "sprite_fixture.h"

namespace tsumugi::test {
namespace {

using SpriteLoadTest = SpriteFixture;

// Checks what a load puts into a sprite, from the script command down to the pixels. A test writes
// small pictures, loads them by command and then reads queries, the pending state, or the
// displayed state once draw3 has committed the load. The later tests look at the image cache,
// whose decoded picture is shared with the sprites by reference count: an unchanged picture is the
// cached object itself, while cutting, trimming or filtering must produce a separate one. Two
// tests insert from a second thread, as the look-ahead does, and read the cache after joining it.
TEST_F(SpriteLoadTest, CutCentresOnMinusOneAndCellsDivideTheSize) {
    writeImage("a.png", 40, 20, 0xFFFFFFFF);
    run("sp_cut", "1, \"a.png\", 0, 0x11, -1, 4, 20, 10");
    EXPECT_EQ(query2("sp_giwh", "1"), std::make_pair(20, 10));
    // The cell value 0x11 stands for two columns and two rows, each nibble being the count less
    // one, so the 20 x 10 cut gives cells of 10 x 5.
    EXPECT_EQ(query2("sp_gsz", "1"), std::make_pair(10, 5));
    EXPECT_EQ(query2("sp_gixy", "1"), std::make_pair(10, 4));  // (40 - 20) >> 1
    EXPECT_EQ(query("sp_gcl", "1"), 0x11);
    run("sp", "2, \"a.png\"");  // sp clears the cut
    EXPECT_EQ(query2("sp_giwh", "2"), std::make_pair(40, 20));
}

TEST_F(SpriteLoadTest, TheCurrentCellSelectsItsPartOfTheImage) {
    writeImage("cells.png", 16, 10, 0xFFFFFFFF);
    run("sp", "1, \"cells.png\", 0, 0x10");  // two columns of 8 x 10
    run("sp_l", "1, 1");
    run("draw3", "");
    EXPECT_EQ(query("sp_gl", "1"), 1);
    // Cell 1 is the right-hand one of two columns. It is 8 wide and centred on the sprite's
    // position, so x runs from -4 to 4 while u covers the right half of the texture, 0.5 to 1.0.
    const SpriteVertex* v = &displayed(1).vertices[0];
    EXPECT_EQ(v[0].x, -4.0f);
    EXPECT_EQ(v[0].u0, 0.5f);
    EXPECT_EQ(v[3].x, 4.0f);
    EXPECT_EQ(v[3].u0, 1.0f);
    run("sp", "2, \"cells.png\"");
    run("sp_l", "2, 1");  // no cell grid: ignored
    EXPECT_EQ(flags(2), kSpriteNewImage);
}

TEST_F(SpriteLoadTest, TrimFlagsCropTransparentBorders) {
    writeImage("framed.png", 20, 12, 0xFF0000FF, 3);
    struct Case {
        // The border of 3 leaves an opaque box of 14 x 6. Bit 0x080 trims the height, 12 - 2 * 3 =
        // 6, bit 0x100 trims the width, 20 - 2 * 3 = 14, and 0x180 does both.
        int flags;
        int width, height;
    } const kCases[] = {{0x000, 20, 12}, {0x080, 20, 6}, {0x100, 14, 12}, {0x180, 14, 6}};
    for (const Case& c : kCases) {
        run("sp", "1, \"framed.png\", " + std::to_string(c.flags));
        EXPECT_EQ(query2("sp_giwh", "1"), std::make_pair(c.width, c.height)) << c.flags;
    }
}

TEST_F(SpriteLoadTest, OpaqueBoxIsReportedWithTheImageSize) {
    writeImage("framed.png", 20, 12, 0xFF0000FF, 3);
    run("sp", "1, \"framed.png\"");
    run("sp_gowh", "1, %0, %1, %2, %3, %4, %5");
    const int32_t* v = engine.variables.ints;
    // The six results are the box's left and top, its width and height, then the full image size:
    // 20 - 2 * 3 = 14 and 12 - 2 * 3 = 6.
    EXPECT_EQ((std::vector<int32_t>(v, v + 6)), (std::vector<int32_t>{3, 3, 14, 6, 20, 12}));
}

TEST_F(SpriteLoadTest, SwitchNeedsTheSameCellSize) {
    writeImage("a.png", 16, 10, 0xFFFFFFFF);
    writeImage("b.png", 16, 10, 0xFF000000);
    writeImage("big.png", 32, 10, 0xFF000000);
    run("sp", "1, \"a.png\"");
    // At this point a.png is still pending, and the message ends in ２. After the commit the same
    // refusal ends in １, so the two texts tell which state the new size was compared with.
    std::string err = errors([&] { run("sp_st", "1, \"big.png\""); });
    EXPECT_NE(err.find("1 切り替え前の画像サイズと違います２"), std::string::npos) << err;
    run("draw3", "");
    err = errors([&] { run("sp_st", "1, \"big.png\""); });
    EXPECT_NE(err.find("1 切り替え前の画像サイズと違います１"), std::string::npos) << err;
    // The refused switch must not leave a pending change behind, or the next commit would act on
    // it.
    EXPECT_EQ(flags(1), 0);

    // The part after the question mark is not part of the file name: it goes to subName, and sp_gn
    // gives back b.png without it.
    run("sp_st", "1, \"b.png?pose2\"");
    EXPECT_EQ(table().records[1].textFont[0], kKindSwitchedNamed);
    EXPECT_STREQ(table().records[1].subName, "pose2");
    run("draw3", "");
    run("sp_gn", "1, $0");
    EXPECT_EQ(engine.variables.strings[0], "b.png");
    EXPECT_EQ(displayed(1).pixelCopy->pixels[0], 0xFF000000u);
}

TEST_F(SpriteLoadTest, MaskNameIsKeptUntilTheNextImage) {
    writeImage("a.png", 16, 10, 0xFFFFFFFF);
    writeImage("m.png", 8, 5, 0xFF808080);
    run("sp", "1, \"a.png\"");
    run("draw3", "");
    run("sp_mask", "1, \"m.png\", 1, 300, 10, 0, 0");
    run("draw3", "");
    run("sp_gm", "1, $0");
    EXPECT_EQ(engine.variables.strings[0], "m.png");
    // The softness argument 10 is held as 9, while the progress 300 is stored as given.
    EXPECT_EQ(displayed(1).maskSoftness, 9);
    EXPECT_EQ(displayed(1).maskProgress, 300);
    run("sp", "1, \"a.png\"");
    run("sp_gm", "1, $0");
    EXPECT_EQ(engine.variables.strings[0], "");
}

TEST_F(SpriteLoadTest, SavedSpriteDecodesToItsPixels) {
    writeImage("a.png", 16, 10, 0xFF336699);
    run("sp", "1, \"a.png\"");
    const std::string out = dir + "out.png";
    // No draw3 comes before the save, so the picture written is the pending one. The arguments
    // after the path are format, compression or quality, depth and option.
    run("sp_sv", "1, \"" + out + "\", 1, 9, 0, 0");
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ImageBuffer* image = loadImage(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->pixels[0], 0xFF336699u);
    freeImage(&image);
}

TEST_F(SpriteLoadTest, SaveArgumentsOutOfRangeAreReportedAndReplaced) {
    writeImage("a.png", 4, 4, 0xFF336699);
    run("sp", "1, \"a.png\"");
    struct Case {
        const char* args;
        const char* message;
    } const kCases[] = {
        {"1, 9, 12, 0", "対応していない深度です"},
        {"1, 10, 0, 0", "対応していない圧縮値です"},
        {"1, 9, 0, 2", "対応していないPNG-OPです"},
        {"2, 101, 0, 0", "対応していない品質値です"},
        {"2, 90, 0, 3", "-FMT: 対応していないJPEG-OPです"},
    };
    for (const Case& c : kCases) {
        const std::string out = dir + "x.img";
        // Without this the file saved by the previous row would satisfy the existence check below.
        std::filesystem::remove(out);
        const std::string err = errors([&] { run("sp_sv", "1, \"" + out + "\", " + c.args); });
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << "\n" << err;
        EXPECT_TRUE(std::filesystem::exists(out)) << c.args;  // saved with the replacement
    }
}

TEST_F(SpriteLoadTest, FiltersAreAppliedInTheirFixedOrder) {
    writeImage("a.png", 8, 8, 0xFF204060);
    // The filters are set on the still empty number because they take effect while a picture is
    // being loaded.
    run("sp_neg", "1, 1");
    run("sp_gray", "1, 1");
    run("sp", "1, \"a.png\"");
    const uint32_t p = pending(1).pixelCopy->pixels[0];
    // negative first (0xDFBF9F), then grey: all three channels equal
    EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF);
    // A grey averaged from 0xDF, 0xBF and 0x9F lies above 0x80, one from the unfiltered 0x20, 0x40
    // and 0x60 lies below it. Equal channels alone would not show that the negative was applied.
    EXPECT_GT(p & 0xFF, 0x80u);
    run("spg", "2, 8, 8, 0");
    run("sp_neg", "2, 1");  // render-texture sprites take no filters
    EXPECT_EQ(table().records[2].negative, 0);
}

}  // namespace
}  // namespace tsumugi::test

namespace tsumugi::test {
namespace {

// Adds nothing to the fixture; TEST_F takes the suite name from the class, so the test is listed
// under this name.
class SpriteJumpModeTest : public SpriteFixture {};

// While a saved position is rebuilt no file is read, yet the sprite exists for the
// commands and queries that follow.
TEST_F(SpriteJumpModeTest, LoadsRecordTheSpriteWithoutReadingFiles) {
    engine.jumpMode = true;
    const std::string err = errors([&] {
        run("sp", "3, \"not/there.png\"");
        // With no file to measure, the size has to come from the command: the 40 and 20 given here
        // are what sp_giwh returns below.
        run("sp_st", "4, \"also/missing.png\", 0, 40, 20, 0, 0");
    });
    EXPECT_EQ(err, "");
    run("draw3", "");
    EXPECT_EQ(query("sp_exist", "3"), 2);
    EXPECT_EQ(query2("sp_giwh", "4"), std::make_pair(40, 20));
    engine.variables.strings[0].clear();
    run("sp_gn", "3, $0");
    EXPECT_EQ(engine.variables.strings[0], "not/there.png");
}

}  // namespace
}  // namespace tsumugi::test

namespace tsumugi::test {
namespace {

// The image cache and the sprites hold one decoded picture; a load that changes the picture
// works on a copy of its own.
class SpriteCacheTest : public SpriteFixture {
  protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        // One mebibyte, against 16 * 10 * 4 = 640 bytes for a typical picture here, so nothing is
        // evicted unless a test lowers the limit.
        engine.imageCache.capacity = 1 << 20;
    }
    // Looks in the map directly and takes no lock, so it must not run while a look-ahead thread is
    // inserting. The pointer is borrowed: it lives as long as the entry or some sprite holds the
    // image. Null means that no entry has this key.
    const ImageBuffer* cached(const char* name) {
        const auto it = engine.imageCache.entries.find(crc64(name));
        return it == engine.imageCache.entries.end() ? nullptr : it->second.image.get();
    }
    // Returns a copy, so a snapshot taken before a load can be compared with the buffer
    // afterwards.
    static std::vector<uint32_t> pixelsOf(const ImageBuffer& image) {
        return {image.pixels, image.pixels + image.pixelCount};
    }
};

TEST_F(SpriteCacheTest, SpritesShowingAPictureAsDecodedHoldTheCachedImage) {
    writeImage("a.png", 16, 10, 0xFF112233);
    run("sp", "1, \"a.png\"");  // a miss
    run("sp", "2, \"a.png\"");  // a hit
    // The name part after the question mark does not enter the cache key, so this switch finds the
    // entry that the plain name created.
    run("sp_st", "3, \"a.png?b\", 0, 16, 10, 0, 0");
    const ImageBuffer* image = cached("a.png");
    ASSERT_NE(image, nullptr);
    for (int n : {1, 2, 3}) EXPECT_EQ(pending(n).pixelCopy.get(), image) << n;
    // Three sprites hold the picture, but it is counted once, at four bytes a pixel: 640.
    EXPECT_EQ(engine.imageCache.currentSize, 16u * 10 * 4);
}

TEST_F(SpriteCacheTest, LoadsThatChangeThePictureLeaveTheCachedImageAlone) {
    writeImage("a.png", 16, 10, 0xFF204060, 2);
    writeImage("m.png", 8, 5, 0xFF808080);
    run("sp", "1, \"a.png\"");
    const ImageBuffer* image = cached("a.png");
    ASSERT_NE(image, nullptr);
    const std::vector<uint32_t> before = pixelsOf(*image);
    struct Case {
        int sprite;
        const char* filter;  // set on the record before the load, or null
        const char* load;
        std::string args;
    } const kCases[] = {
        {2, nullptr, "sp_cut", "2, \"a.png\", 0, 0, 0, 0, 8, 5"},
        {3, nullptr, "sp", "3, \"a.png\", 0x180"},  // trimmed
        {4, "sp_neg", "sp", "4, \"a.png\""},
        {5, "sp_mosaic", "sp", "5, \"a.png\""},
        {6, "sp_gray", "sp_st", "6, \"a.png\", 0, 16, 10, 0, 0"},
    };
    for (const Case& c : kCases) {
        // The filter has to be on the record before the load, which is when it is read.
        if (c.filter) run(c.filter, std::to_string(c.sprite) + ", 1");
        run(c.load, c.args);
        ASSERT_TRUE(pending(c.sprite).pixelCopy) << c.args;
        // Three things are checked: the sprite has another buffer, the entry still holds the old
        // one, and that one kept its size and pixels. The last catches a load that works in place
        // and copies afterwards.
        EXPECT_NE(pending(c.sprite).pixelCopy.get(), image) << c.args;
        EXPECT_EQ(cached("a.png"), image) << c.args;
        EXPECT_EQ(image->width, 16);
        EXPECT_EQ(image->height, 10);
        EXPECT_EQ(pixelsOf(*image), before) << c.args;
    }
    run("sp_mask", "1, \"m.png\", 0, 0, 1, 0, 0");  // resized to the sprite's 16 x 10
    ASSERT_NE(cached("m.png"), nullptr);
    // The mask was enlarged from 8 x 5 for the sprite. A width of 16 here would mean that the
    // cached picture itself had been resized.
    EXPECT_EQ(cached("m.png")->width, 8);
    EXPECT_EQ(pending(1).pixelCopy.get(), image);
}

TEST_F(SpriteCacheTest, AnEvictedImageStaysWithTheSpriteThatShowsIt) {
    engine.imageCache.capacity = 16 * 10 * 4;  // room for one picture
    writeImage("a.png", 16, 10, 0xFF112233);
    writeImage("b.png", 16, 10, 0xFF445566);
    run("sp", "1, \"a.png\"");
    run("sp", "2, \"b.png\"");  // evicts a.png; a freed block of its size would be reused here
    ASSERT_EQ(cached("a.png"), nullptr);
    // The evicted a.png now lives through the sprite's shared reference alone, and the commit has
    // to carry that reference over to the displayed state.
    run("draw3", "");
    EXPECT_EQ(pixelsOf(*displayed(1).pixelCopy), std::vector<uint32_t>(160, 0xFF112233));
    EXPECT_EQ(pixelsOf(*displayed(2).pixelCopy), std::vector<uint32_t>(160, 0xFF445566));
}

// The look-ahead may insert a key that the main side has just inserted and shows.
TEST_F(SpriteCacheTest, TheLookaheadReplacingAShownEntryLeavesTheSpriteAlone) {
    writeImage("a.png", 16, 10, 0xFF112233);
    run("sp", "1, \"a.png\"");
    // Holding a reference keeps the old buffer allocated, so a new image cannot turn up at the
    // same address and make the pointer comparisons below meaningless.
    const std::shared_ptr<const ImageBuffer> shown = pending(1).pixelCopy;
    ImageBuffer* decodedAhead = createImage(16, 10, 32);
    // Black differs from the colour in the file, so the pixels tell which of the two pictures a
    // sprite shows.
    std::fill_n(decodedAhead->pixels, decodedAhead->pixelCount, 0xFF000000u);
    // The insertion runs on a thread of its own because it plays the look-ahead's side. Joining at
    // once means the checks below read the cache with no one else writing.
    std::thread([&] {
        cacheInsert(engine.imageCache, crc64("a.png"), shareImage(decodedAhead),
                    ImageCache::kLookahead);
    }).join();
    EXPECT_EQ(cached("a.png"), decodedAhead);
    // The replaced entry's 640 bytes must be taken off again; merely adding the new ones would
    // give 1280.
    EXPECT_EQ(engine.imageCache.currentSize, 16u * 10 * 4);
    EXPECT_EQ(pending(1).pixelCopy, shown);
    EXPECT_EQ(pixelsOf(*shown), std::vector<uint32_t>(160, 0xFF112233));
    run("sp", "2, \"a.png\"");
    EXPECT_EQ(pending(2).pixelCopy.get(), decodedAhead);
}

// Both sides at once: the look-ahead keeps replacing the entry that sprites load from.
TEST_F(SpriteCacheTest, SpritesLoadWhileTheLookaheadReplacesTheEntry) {
    writeImage("a.png", 16, 10, 0xFF112233);
    std::atomic<bool> stop{false};
    std::thread lookahead([&] {
        while (!stop.load()) {
            ImageBuffer* image = createImage(16, 10, 32);
            // The same colour as in the file, so the loading side expects the same pixels
            // whichever picture it happens to get.
            std::fill_n(image->pixels, image->pixelCount, 0xFF112233u);
            cacheInsert(engine.imageCache, crc64("a.png"), shareImage(image),
                        ImageCache::kLookahead);
        }
    });
    for (int i = 0; i < 300; ++i) {
        // Sprites 0 to 3 take turns. From the fifth load on, a sprite also lets go of an earlier
        // picture while the other thread may be replacing the entry.
        run("sp", std::to_string(i % 4) + ", \"a.png\"");
        ASSERT_EQ(pixelsOf(*pending(i % 4).pixelCopy), std::vector<uint32_t>(160, 0xFF112233));
    }
    // The flag has to be set before the join, since the thread loops until it sees it.
    stop.store(true);
    lookahead.join();
    // Read after the join. However many replacements took place, the total must be back at a
    // single picture; a drift would show additions and removals that do not balance.
    EXPECT_EQ(engine.imageCache.currentSize, 16u * 10 * 4);
}

// The image writer rewrites the extension in the name tag of what it saves.
TEST_F(SpriteCacheTest, SavingASpriteLeavesTheCachedNameTagAlone) {
    ImageBuffer* tagged = createImage(4, 4, 32);
    std::fill_n(tagged->pixels, tagged->pixelCount, 0xFF336699u);
    std::strcpy(tagged->name, "face.png");
    ASSERT_EQ(saveImage((dir + "a.png").c_str(), tagged, kSavePng, 32, 1, 0), 1);
    freeImage(&tagged);
    run("sp", "1, \"a.png\"");
    ASSERT_NE(cached("a.png"), nullptr);
    ASSERT_STREQ(cached("a.png")->name, "face.png");
    const std::string out = dir + "out.tlg";
    // Format 3 writes a TLG file, so the extension in the tag has to change from png to tlg. The
    // saved file must carry the new tag while the cached picture, which the sprite shares, keeps
    // the old one.
    run("sp_sv", "1, \"" + out + "\", 3, 0, 32, 0");
    EXPECT_STREQ(cached("a.png")->name, "face.png");
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ImageBuffer* saved = loadImage(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->name, "face.tlg");
    freeImage(&saved);
}

}  // namespace
}  // namespace tsumugi::test
