// Tiling arithmetic, pixel converters, and upload into real textures of a headless device.
#include "render/device.h"
#include "render/renderer_state.h"
#include "render/tiles.h"
#include "sprite_fixture.h"

namespace tsumugi::test {
namespace {

using namespace platform;

// Checks how a picture is cut into texture tiles, how its pixels are packed for a texture format,
// and what then reaches a sprite's tile textures and vertices. The first tests call the arithmetic
// and the converters directly, with no device. The later ones run script commands through a
// fixture: `screen` creates the device, so texture settings must be in place before it, a load
// fills the pending state, and `draw3` makes that state the displayed one.
struct GridCase {
    const char* name;
    int width, height, cellWidth, cellHeight;
    TileRules rules;
    std::vector<int> columns, columnTextures, rows, rowTextures;
};

// An axis that must be split gets power-of-two textures even with that rule off: 2049 at limit
// 1024 becomes 1024 + 1024 + 1. An axis that fits in one tile is just rounded up to even, 999 to
// 1000, unless the rule is on, which gives 1024. Cells stay whole, so 1200 in cells of 300 splits
// at 900 and not at 1024.
TEST(TileGrid, FollowsTheLimitPowerOfTwoAndCellRules) {
    const GridCase kCases[] = {
        {"wide image, TextureMax 1024",
         2049,
         600,
         2049,
         600,
         {1024, 4096, 4096, false, false},
         {1024, 1024, 1},
         {1024, 1024, 1},
         {600},
         {600}},
        {"fits: rounded up to even",
         999,
         599,
         999,
         599,
         {1024, 4096, 4096, false, false},
         {999},
         {1000},
         {599},
         {600}},
        {"fits: power of two",
         999,
         300,
         999,
         300,
         {1024, 4096, 4096, true, false},
         {999},
         {1024},
         {300},
         {512}},
        {"exactly the limit",
         1024,
         8,
         1024,
         8,
         {1024, 4096, 4096, false, false},
         {1024},
         {1024},
         {8},
         {8}},
        {"cells never straddle tiles",
         1200,
         100,
         300,
         100,
         {1024, 4096, 4096, false, false},
         {900, 300},
         {1024, 512},
         {100},
         {100}},
        {"cell wider than the limit uses the device maximum",
         1200,
         10,
         600,
         10,
         {512, 2048, 2048, false, false},
         {1200},
         {1200},
         {10},
         {10}},
        {"no device: one tile", 5000, 3, 5000, 3, {}, {5000}, {5000}, {3}, {4}},
    };
    for (const GridCase& c : kCases) {
        const TileGrid g = computeTileGrid(c.rules, c.width, c.height, c.cellWidth, c.cellHeight);
        // A wrong count has to stop the test here, because the loops below index the expected
        // vectors by the grid's own counts.
        ASSERT_EQ(g.across, int(c.columns.size())) << c.name;
        ASSERT_EQ(g.down, int(c.rows.size())) << c.name;
        for (int i = 0; i < g.across; ++i) {
            EXPECT_EQ(g.columnPixels[i], c.columns[i]) << c.name << " column " << i;
            EXPECT_EQ(g.columnTexture[i], c.columnTextures[i]) << c.name << " column " << i;
        }
        for (int i = 0; i < g.down; ++i) {
            EXPECT_EQ(g.rowPixels[i], c.rows[i]) << c.name << " row " << i;
            EXPECT_EQ(g.rowTexture[i], c.rowTextures[i]) << c.name << " row " << i;
        }
    }
}

// With the square rule a 100 x 30 picture gets a 100 x 100 texture. At limit 16, 300 pixels need
// 19 tiles per axis, and 19 * 19 = 361 is over the bound; 256 pixels need 16, and 16 * 16 = 256 is
// still accepted.
TEST(TileGrid, SquareTexturesTakeTheLargerSideAndMoreThan256TilesAreTooMany) {
    SpriteState s;
    applyTileGrid(computeTileGrid({1024, 4096, 4096, false, true}, 100, 30, 100, 30), true, s);
    EXPECT_EQ(s.tileTexWidth[0], 100);
    EXPECT_EQ(s.tileTexHeight[0], 100);
    const TileGrid big = computeTileGrid({16, 4096, 4096, false, false}, 300, 300, 300, 300);
    EXPECT_EQ(big.across, 19);
    EXPECT_TRUE(big.tooMany());
    EXPECT_FALSE(computeTileGrid({16, 4096, 4096, false, false}, 256, 256, 256, 256).tooMany());
}

TEST(PixelConverters, PackChannelsByFormat) {
    const uint32_t source[2] = {0x80FF7F3F, 0x0F102030};
    uint16_t out16[2];
    ASSERT_TRUE(convertPixels(D3DFMT_A4R4G4B4, source, out16, 2));
    // The top four bits of each channel are kept without rounding: 80 FF 7F 3F gives 8, F, 7, 3.
    EXPECT_EQ(out16[0], 0x8F73);
    EXPECT_EQ(out16[1], 0x0123);
    ASSERT_TRUE(convertPixels(D3DFMT_R5G6B5, source, out16, 2));
    // Red FF >> 3 is 31, green 7F >> 2 is 31 and blue 3F >> 3 is 7, so 0xF800 | 0x03E0 | 7 =
    // 0xFBE7. Alpha is dropped.
    EXPECT_EQ(out16[0], 0xFBE7);
    EXPECT_EQ(out16[1], (0x10 >> 3) << 11 | (0x20 >> 2) << 5 | (0x30 >> 3));
    uint32_t out32[2];
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        ASSERT_TRUE(convertPixels(f, source, out32, 2));
        // The top byte is 0x0F, so this also shows that X8R8G8B8 output keeps it as it was instead
        // of forcing it to 0xFF.
        EXPECT_EQ(out32[1], source[1]);
    }
    EXPECT_FALSE(convertPixels(D3DFMT_D16, source, out32, 1));
}

// A headless device made by `screen`.
class SpriteDeviceTest : public SpriteFixture {
  protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        registerRenderCommands(engine);
    }
    void TearDown() override {
        // The sprites give up their textures before the renderer is released, and the base fixture
        // goes last because these steps still use the engine.
        for (int n = 0; n < kSpriteCount; ++n) markSpriteForDeletion(table(), n);
        commitSprites(engine);
        releaseRenderer(engine);
        SpriteFixture::TearDown();
    }
    void screen(int textureMax = 0) {
        // Must precede the command, so that the device is set up under this limit.
        engine.settings.TextureMax = textureMax;
        run("screen", "64, 48");
        ASSERT_TRUE(engine.renderer->device);
    }
    std::vector<uint32_t> readTexture(Texture* t, int w, int h) {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < h; ++y) {
            // Pitch counts bytes and may exceed w * 4, so the row address is computed on a byte
            // pointer before the cast.
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            pixels.insert(pixels.end(), row, row + w);
        }
        t->UnlockRect(0);
        return pixels;
    }
};

TEST_F(SpriteDeviceTest, UploadZeroesTheColumnsAndRowsBeyondThePicture) {
    screen();
    TexturePtr t;
    ASSERT_EQ(
        engine.renderer->device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
        D3D_OK);
    // Filling the texture with ones first makes any texel the second upload fails to clear show
    // up.
    const std::vector<uint32_t> full(16, 0xFFFFFFFF);
    ASSERT_EQ(writeTexture2(t.get(), 0, full.data(), 4, 4), 1);
    const uint32_t picture[3 * 5] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Takes 3 x 2 pixels starting at (1, 1) of a picture whose rows are 5 long: 7 8 9, then 12 13
    // 14. The fourth column and the last two rows must become 0.
    ASSERT_EQ(writeTexture3(t.get(), 0, picture, 1, 1, 3, 2, 5), 1);
    EXPECT_EQ(readTexture(t.get(), 4, 4),
              (std::vector<uint32_t>{7, 8, 9, 0, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SpriteDeviceTest, TilesGetTexturesAndVerticesCoverOnlyTheImage) {
    engine.settings.TexturePow2 = 1;
    screen(16);
    writeImage("a.png", 20, 10, 0xFF112233);
    run("sp", "1, \"a.png\"");
    const SpriteState& s = pending(1);
    ASSERT_EQ(s.tileCount, 2);
    EXPECT_EQ(s.tilePixelWidth[1], 4);
    EXPECT_EQ(s.tileTexWidth[1], 4);
    ASSERT_TRUE(s.tileTexture[0] && s.tileTexture[1]);
    EXPECT_FALSE(displayed(1).tileTexture[0]);  // nothing shows before the commit
    // Texel 3 of tile 1 is image column 19, the last one: tile 0 holds columns 0 to 15.
    EXPECT_EQ(readTexture(s.tileTexture[1].get(), 4, 1)[3], 0xFF112233u);
    // Tile 0: 16 x 10 pixels in a 16 x 16 texture, left edge at -width/2.
    const SpriteVertex* v = &s.vertices[0];
    // Vertices come four to a tile, with 0 the top left and 3 the bottom right. The right edge is
    // -10 + 16 = 6, and v stops at 10/16 so that the empty rows of the texture are not drawn.
    EXPECT_EQ(v[0].x, -10.0f);
    EXPECT_EQ(v[0].y, -5.0f);
    EXPECT_EQ(v[3].x, 6.0f);
    EXPECT_EQ(v[3].u0, 1.0f);
    EXPECT_EQ(v[3].v0, 10.0f / 16);
    EXPECT_EQ(s.vertices[4].x, 6.0f);  // tile 1 continues where tile 0 ends
    run("draw3", "");
    EXPECT_TRUE(displayed(1).tileTexture[1]);
    EXPECT_TRUE(pending(1).tileTexture[1]);  // the pending state draws the same image
}

TEST_F(SpriteDeviceTest, TooManyTilesFailAndLeaveTheSpriteEmpty) {
    screen(16);
    writeImage("huge.png", 300, 300, 0xFFFFFFFF);
    const std::string err = errors([&] { run("sp", "1, \"huge.png\""); });
    EXPECT_NE(err.find("Sprite Size Over 19,19"), std::string::npos) << err;
    EXPECT_EQ(query("sp_exist", "1"), 0);
}

// The frame number counts presents. `draw` presents at once, `draw2` does so here once `fresh` has
// run, and `draw3` leaves the count alone.
TEST_F(SpriteDeviceTest, Draw2PresentsOnlyAfterFresh) {
    screen();
    run("draw", "");
    EXPECT_EQ(engine.renderer->frameNumber, 1u);
    run("draw2", "");
    EXPECT_EQ(engine.renderer->frameNumber, 1u);
    run("fresh", "");
    run("draw2", "");
    EXPECT_EQ(engine.renderer->frameNumber, 2u);
    run("draw3", "");
    EXPECT_EQ(engine.renderer->frameNumber, 2u);
}

TEST_F(SpriteDeviceTest, RenderTextureSpritesOwnATargetOfTheirSize) {
    screen();
    run("spg", "5, 32, 16, 0");
    run("draw3", "");
    const SpriteState& s = displayed(5);
    ASSERT_NE(renderSurfaceOf(s), nullptr);
    EXPECT_NE(tileTextureOf(s, 0), nullptr);
    EXPECT_EQ(query2("sp_gsz", "5"), std::make_pair(32, 16));
    EXPECT_EQ(s.resolutionMode, kAtScriptResolution);
}

}  // namespace
}  // namespace tsumugi::test
