// Fonts through FreeType and fontconfig: face-name aliases, opening failures and their
// messages, sizes, the baseline rule, fixed pitch, styles in rendered glyphs, the font
// list, and CString's textures, quads, reveal alpha and drawing on a headless device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform/gpu_fixture.h"
#include "core/engine.h"
#include "platform/fonts.h"
#include "platform/fs.h"
#include "render/renderer_state.h"
#include "text/cstring.h"
#include "text/font_state.h"

namespace tsumugi::test {
namespace {

namespace fs = std::filesystem;

// An absolute path, used to show that Create takes a font file as well as a face name; the tests
// using it need this font installed.
const char* const kIpaGothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
// The face name in Shift-JIS, spelled as byte escapes so that it doesn't depend on how this source
// is encoded.
const char kMsGothic[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

// An engine with headless boxes writing Information.txt into a private folder.
class FontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus test name gives each test its own folder, so test processes running in
        // parallel don't delete or read each other's Information.txt.
        root = fs::temp_directory_path() /
               ("tsumugi_font_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run with the same process id, whose messages could
        // otherwise satisfy a search in information().
        fs::remove_all(root);
        fs::create_directories(root);
        engine.dialogs.headless = true;
        // The trailing slash is needed because information() appends the file name directly to
        // userFolder.
        engine.userFolder = root.string() + "/";
        engine.dataDirectory = root.string() + "/";
    }
    void TearDown() override { fs::remove_all(root); }

    std::string information() {
        std::string text;
        platform::readWholeFile(engine.userFolder + "Information.txt", text);
        return text;
    }

    // Renders text with a fresh object into a w x h picture.
    std::vector<uint32_t> render(std::string_view text, int size, int style, int w, int h,
                                 uint32_t c1 = 0xFFFFFF, uint32_t c2 = 0xFFFFFF,
                                 uint32_t c3 = 0x000000) {
        // The capacity of 0 is enough here: renderString paints straight into the caller's buffer
        // and no character is added to the object.
        CString s(engine, fonts);
        EXPECT_EQ(s.Create(kMsGothic, size, style, 0, 0), 1);
        s.setColours(c1, c2, c3);
        // The fill has a non-zero alpha byte, 0xDE, so a pixel that renderString failed to clear
        // would count as ink in inkRows and fail the exact colour checks.
        std::vector<uint32_t> pixels(size_t(w) * h, 0xDEADBEEF);
        // The pitch and the last argument, the size of the whole buffer, are in bytes, hence the
        // factor 4 on each.
        s.renderString(pixels.data(), w * 4, text, pixels.size() * 4);
        return pixels;
    }

    fs::path root;
    Engine engine;
    FontState fonts;
};

// Rows [first, last] holding a pixel with alpha, or {-1, -1}.
std::pair<int, int> inkRows(const std::vector<uint32_t>& p, int w, int x0 = 0, int x1 = -1) {
    // A negative x1 stands for the full width; otherwise only columns x0 up to but not including
    // x1 are searched.
    if (x1 < 0) x1 = w;
    int first = -1, last = -1;
    for (size_t i = 0; i < p.size(); ++i) {
        const int x = int(i % size_t(w)), y = int(i / size_t(w));
        // Any non-zero alpha counts, so the faint rim of an antialiased glyph, its edge and its
        // shadow all extend the range.
        if (x < x0 || x >= x1 || !(p[i] >> 24)) continue;
        if (first < 0) first = y;
        // Pixels are visited row by row from the top, so the first hit fixes the first row and the
        // latest hit is the lowest one.
        last = y;
    }
    return {first, last};
}

TEST_F(FontTest, WindowsJapaneseFaceNamesResolveToInstalledIpaFonts) {
    // Each Windows name, in Japanese or Latin spelling, is paired with the family expected from
    // fontconfig; the last entry checks that a real family name maps to itself.
    const struct {
        const char* face;
        const char* family;
    } cases[] = {
        {kMsGothic, "IPAGothic"},
        {"MS Gothic", "IPAGothic"},
        {"\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9", "IPAMincho"},  // ＭＳ 明朝
        {"\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e",
         "IPAPGothic"},                                                  // ＭＳ Ｐゴシック
        {"\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9", "IPAPMincho"},  // ＭＳ Ｐ明朝
        {"\x83\x81\x83\x43\x83\x8a\x83\x49", "IPAPGothic"},              // メイリオ
        {"Meiryo", "IPAPGothic"},
        {"IPAGothic", "IPAGothic"},
    };
    for (const auto& c : cases) {
        platform::FontMatch match;
        ASSERT_TRUE(platform::matchFontFace(c.face, match)) << c.family;
        EXPECT_EQ(match.family, c.family);
        EXPECT_TRUE(fs::exists(match.file)) << match.file;
    }
    // An unknown face is substituted, as GDI does, by a font that has Japanese glyphs.
    CString s(engine, fonts);
    EXPECT_EQ(s.Create("No Such Face Anywhere", 24, 16, 1, 0), 1);
    std::vector<uint32_t> pixels(64 * 32, 0);
    s.renderString(pixels.data(), 64 * 4, "\x88\x9f", pixels.size() * 4);  // 亜
    EXPECT_GE(inkRows(pixels, 64).first, 0);
}

TEST_F(FontTest, FontFilesOpenByPathAndFailuresReportTheirMessage) {
    CString byPath(engine, fonts);
    EXPECT_EQ(byPath.Create(kIpaGothicFile, 20, 16, 4, 0), 1);

    // This file exists but holds no font data, so opening it gets past the file lookup and fails
    // on the format, giving a different message from a missing file.
    platform::writeFileAtomic(root.string() + "/notafont.ttf", std::string(4096, 'x'));
    // The expected messages carry the name exactly as passed to Create. They all differ, so an
    // entry written for an earlier case cannot satisfy a later one.
    const struct {
        std::string name;
        std::string message;
    } failures[] = {
        {"/no/such/folder/font.ttf", "FT_New_Face /no/such/folder/font.ttf"},
        {"missing.ttf", "FT_New_Face missing.ttf"},
        {"notafont.ttf", "FT_Err_Unknown_File_Format notafont.ttf"},
    };
    for (const auto& f : failures) {
        CString s(engine, fonts);
        EXPECT_EQ(s.Create(f.name, 20, 16, 4, 0), 0) << f.name;
        EXPECT_NE(information().find(f.message), std::string::npos) << information();
    }
    // A failed re-open keeps the previous font working.
    EXPECT_FALSE(byPath.setFont("/no/such/font.ttf", 20, 16));
    EXPECT_EQ(byPath.fontName(), kIpaGothicFile);
    std::vector<uint32_t> pixels(32 * 32, 0);
    byPath.renderString(pixels.data(), 32 * 4, "A", pixels.size() * 4);
    EXPECT_GE(inkRows(pixels, 32).first, 0);
}

TEST_F(FontTest, TextureSideIsThePowerOfTwoAtLeastFourAboveThePixelSize) {
    // Both sides of the limits are covered: 28 + 4 = 32 fits a side of 32, while 29 + 4 = 33 needs
    // 64; likewise 60 + 4 = 64 fits 64 and 61 + 4 = 65 needs 128.
    for (auto [size, side] : {std::pair{12, 16}, {28, 32}, {29, 64}, {60, 64}, {61, 128}}) {
        CString s(engine, fonts);
        ASSERT_EQ(s.Create(kMsGothic, size, 30, 1, 0), 1);
        EXPECT_EQ(s.textureSide(), side) << size;
    }
}

// The reference glyph's top lands within two rows of the top (after the edge) whatever the
// size, and every character of a line shares the baseline.
TEST_F(FontTest, ReferenceGlyphFixesTheBaselineForEveryCharacter) {
    for (int size : {12, 26, 29, 48}) {
        for (int style : {16, 16 | 4, 16 | 32}) {
            // Twice the size in height leaves room below the glyph, so a baseline set too low
            // shows as a large top row instead of being clipped away.
            const int w = size * 4, h = size * 2;
            const auto ref = render("\xe9\x8a", size, style, w, h);  // 驫
            const int top = inkRows(ref, w).first;
            EXPECT_GE(top, 0);
            EXPECT_LE(top, 2) << size << " style " << style;
        }
        // 'x' and 'a' sit on the same baseline, whether alone or after other characters.
        const int w = size * 6, h = size * 2;
        const auto line = render("xa\x88\x9f", size, 16, w, h);
        // At fixed pitch a single-byte character takes half the size, so 'x' lies in the columns
        // before size / 2 and 'a' in those up to size.
        const int xBottom = inkRows(line, w, 0, size / 2).second;
        const int aBottom = inkRows(line, w, size / 2, size).second;
        // One row of difference is allowed because the two letters have different outlines, and a
        // round bottom may reach slightly below a flat one.
        EXPECT_NEAR(xBottom, aBottom, 1) << size;
        const auto alone = render("a", size, 16, w, h);
        // The same letter must end on exactly the same row with or without neighbours, so no
        // tolerance is given.
        EXPECT_EQ(inkRows(alone, w).second, aBottom) << size;
    }
}

TEST_F(FontTest, MonoGlyphsHaveOnlyOpaqueColour1AndAntialiasedOnesPartialAlpha) {
    const int w = 96, h = 40;
    // The hex escape ends before 'g' because g is no hex digit; a letter from a to f there would
    // be swallowed into the byte.
    const auto mono = render("\x82\xa0g", 32, 0, w, h, 0x336699);  // あ g
    int opaque = 0;
    for (uint32_t p : mono) {
        ASSERT_TRUE(p == 0 || p == (0xFF000000u | 0x336699)) << std::hex << p;
        opaque += p != 0;
    }
    // Without this count an empty picture would pass the loop above, since 0 is an accepted pixel
    // value.
    EXPECT_GT(opaque, 20);
    const auto smooth = render("\x82\xa0g", 32, 16, w, h, 0x336699);
    EXPECT_TRUE(std::any_of(smooth.begin(), smooth.end(),
                            [](uint32_t p) { return (p >> 24) > 0 && (p >> 24) < 255; }));
}

// Mono glyphs with colour 1 red and colour 3 blue: the edge rings the glyph, the shadow
// falls down and right.
TEST_F(FontTest, EdgeSurroundsAndShadowFollowsTheGlyph) {
    const int w = 48, h = 48;
    const uint32_t glyphPixel = 0xFFFF0000, edgePixel = 0xFF0000FF;
    // Colours 1 and 2 are equal, so glyph pixels have a single value and can be told from the edge
    // by comparison.
    const auto edged = render("\x88\x9f", 32, 4, w, h, 0xFF0000, 0xFF0000, 0x0000FF);
    int edges = 0;
    // The outermost rows and columns are left out so that all eight neighbours of a tested pixel
    // lie inside the picture.
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const uint32_t p = edged[size_t(y) * w + x];
            edges += p == edgePixel;
            if (p != glyphPixel) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint32_t n = edged[size_t(y + dy) * w + x + dx];
                    EXPECT_TRUE(n == glyphPixel || n == edgePixel) << x + dx << "," << y + dy;
                }
        }
    EXPECT_GT(edges, 20);

    const auto shadowed = render("\x88\x9f", 32, 2, w, h, 0xFF0000, 0xFF0000, 0x0000FF);
    // The same glyph without a shadow serves as the map of glyph pixels; the two pictures can be
    // compared at equal coordinates because the shadow doesn't shift the glyph.
    const auto plain = render("\x88\x9f", 32, 0, w, h, 0xFF0000, 0xFF0000, 0x0000FF);
    for (int y = 0; y + 2 < h; ++y)
        for (int x = 0; x + 2 < w; ++x) {
            if (plain[size_t(y) * w + x] != glyphPixel) continue;
            // Where the glyph has no pixel, its shadow two down and right is showing.
            const size_t i = size_t(y + 2) * w + x + 2;
            // The glyph is painted over its own shadow, so the shadow colour can be expected only
            // where the plain picture is empty.
            if (plain[i] == 0) {
                EXPECT_EQ(shadowed[i], edgePixel) << x << "," << y;
            }
            EXPECT_EQ(shadowed[size_t(y) * w + x], glyphPixel);
        }
}

TEST_F(FontTest, GradientGoesFromColour1AtTheTopToColour2AtTheBottom) {
    const int w = 48, h = 48;
    const auto p = render("\x88\x9f", 32, 8, w, h, 0xFF0000, 0x0000FF);  // mono, gradient
    const auto [top, bottom] = inkRows(p, w);
    // Ensures enough height for the colours to differ clearly, and also stops on an empty picture,
    // where both rows are -1.
    ASSERT_LT(top + 10, bottom);
    // Returns the first painted pixel of a row. Mono rendering gives the pixels of a row one
    // colour, so any of them will do.
    auto rowColour = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (p[size_t(y) * w + x]) return p[size_t(y) * w + x];
        return 0u;
    };
    // Only the dominance of red or blue is checked, as the first and last inked rows need not be
    // the ends of the gradient.
    EXPECT_GT(rowColour(top) >> 16 & 0xFF, rowColour(top) & 0xFF);
    EXPECT_LT(rowColour(bottom) >> 16 & 0xFF, rowColour(bottom) & 0xFF);
}

TEST_F(FontTest, FixedPitchAdvancesByHalfOrFullSizeUnlessTheListSaysProportional) {
    const char* const proportional = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
    CString s(engine, fonts);
    // Before any font list every font is fixed pitch.
    ASSERT_EQ(s.Create(proportional, 24, 16, 8, 0), 1);
    EXPECT_TRUE(s.fixedPitch());
    // A trail byte of 0 marks a single-byte character. The positions may all be 0 because only the
    // advances are examined.
    for (const char* c : {"i", "W", " "}) s.addCharacter(0, 0, uint8_t(c[0]), 0);
    s.addCharacter(0, 0, 0x88, 0x9f);  // 亜
    s.addCharacter(0, 0, 0x81, 0x40);  // full-width space
    EXPECT_EQ(s.advance(0), 12);
    EXPECT_EQ(s.advance(1), 12);
    EXPECT_EQ(s.advance(2), 12);
    EXPECT_EQ(s.advance(3), 24);
    EXPECT_EQ(s.advance(4), 24);

    // Fills the pitch map in the shared FontState; p and g are created after it, so their pitch
    // follows the list.
    ASSERT_GT(fillFontList(fonts, 0), 0);
    CString p(engine, fonts);
    ASSERT_EQ(p.Create(proportional, 24, 16, 8, 0), 1);
    EXPECT_FALSE(p.fixedPitch());
    p.addCharacter(0, 0, 'i', 0);
    p.addCharacter(0, 0, 'W', 0);
    p.addCharacter(0, 0, ' ', 0);
    // Proportional advances come from the glyphs, so 'i' is narrower than 'W', where both were 12
    // at fixed pitch.
    EXPECT_LT(p.advance(0), p.advance(1));
    EXPECT_EQ(p.advance(2), 12);  // spaces are never rendered: half the size
    CString g(engine, fonts);
    ASSERT_EQ(g.Create(kMsGothic, 24, 16, 1, 0), 1);
    EXPECT_TRUE(g.fixedPitch());
}

TEST_F(FontTest, FontListHoldsInstalledFamiliesWithTheirPitch) {
    const int all = fillFontList(fonts, 0);
    ASSERT_GT(all, 0);
    EXPECT_EQ(size_t(all), fonts.fontList.size());
    // Checked before the subscript below, which would insert a zero entry for an absent name.
    ASSERT_TRUE(fonts.pitchMap.count("IPAGothic"));
    EXPECT_TRUE(fonts.pitchMap["IPAGothic"] & platform::kFixedPitch);
    // The family is listed under its Japanese name too, with the name in Shift-JIS.
    EXPECT_TRUE(fonts.pitchMap.count("IPA\x83\x53\x83\x56\x83\x62\x83\x4e"));  // IPAゴシック
    // Filter 2 keeps fixed-pitch fonts only. The list is replaced, not extended: proportional
    // names left from the first call would fail the loop below.
    const int fixedOnly = fillFontList(fonts, 2);
    EXPECT_LT(fixedOnly, all);
    for (const EString& name : fonts.fontList)
        EXPECT_TRUE(fonts.pitchMap[name] & platform::kFixedPitch) << name;
}

TEST_F(FontTest, CharactersBeyondTheCapacityAreRefused) {
    CString s(engine, fonts);
    ASSERT_EQ(s.Create(kMsGothic, 16, 30, 2, 0), 1);
    EXPECT_EQ(s.addCharacter(0, 0, 'a', 0), 0);
    EXPECT_EQ(s.addCharacter(16, 0, 'b', 0), 1);
    // With a capacity of 2 the indices are 0 and 1; a third character gets -1 and leaves count
    // alone, and after clear() numbering starts at 0 again.
    EXPECT_EQ(s.addCharacter(32, 0, 'c', 0), -1);
    EXPECT_EQ(s.count, 2);
    s.clear();
    EXPECT_EQ(s.addCharacter(0, 0, 'c', 0), 0);
}

TEST_F(FontTest, PeriodAndCommaAddPointWaitPauses) {
    engine.settings.PointWait = 3;
    CString s(engine, fonts);
    ASSERT_EQ(s.Create(kMsGothic, 16, 30, 4, 0), 1);
    s.addCharacter(0, 0, 0x82, 0xa0);
    s.addCharacter(16, 0, 0x81, 0x42);  // 。
    // Two characters leave three entries, as many as PointWait, so the list is not simply one
    // entry per character.
    EXPECT_EQ(s.pauses, (std::vector<int>{1, 1, 1}));
}

// CString on a headless device: textures, quads, alpha and drawing.
class CStringDeviceTest : public GpuFixture {
  protected:
    void SetUp() override {
        GpuFixture::SetUp();
        engine.dialogs.headless = true;
        // The reveal test expects exact alpha values, so time must advance by just the amounts
        // passed to sleep().
        engine.clock.reset(true);
        engine.renderer = std::make_unique<RendererState>();
        engine.renderer->screen.renderScale = 1.0;
        // The fixture created the device, but CString reaches it through the engine, so ownership
        // moves there for the length of the test.
        engine.renderer->device = std::move(device);
    }
    void TearDown() override {
        // The device goes back before the fixture's own teardown runs; a test that takes it out of
        // the engine must therefore put it back first.
        device = std::move(engine.renderer->device);
        GpuFixture::TearDown();
    }

    // The texture of character i as 16- or 32-bit words.
    template <class Word>
    std::vector<Word> texels(const CString& s, int i) {
        // Word must match the texture's format: uint32_t for colour mode 0, uint16_t for colour
        // mode 1.
        platform::Texture* t = s.texture(i);
        platform::D3DLOCKED_RECT locked;
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, platform::D3DLOCK_READONLY), platform::D3D_OK);
        const int side = s.textureSide();
        std::vector<Word> out;
        for (int y = 0; y < side; ++y) {
            // Pitch is in bytes and may exceed the width of a row, so rows are found by byte
            // offset before the cast to Word.
            const Word* row = reinterpret_cast<const Word*>(static_cast<uint8_t*>(locked.pBits) +
                                                            y * locked.Pitch);
            out.insert(out.end(), row, row + side);
        }
        t->UnlockRect(0);
        return out;
    }

    Engine engine;
    FontState fonts;
};

TEST_F(CStringDeviceTest, GlyphTexturesAre32BitOr16BitByColourMode) {
    CString wide(engine, fonts), narrow(engine, fonts);
    // The last argument chooses the texture format: 0 gives 32 bits per pixel, 1 gives 16. The
    // side is 32 for both, as 20 + 4 = 24 rounds up to it.
    ASSERT_EQ(wide.Create(kMsGothic, 20, 16, 2, 0), 1);
    ASSERT_EQ(narrow.Create(kMsGothic, 20, 16, 2, 1), 1);
    wide.addCharacter(0, 0, 0x88, 0x9f);
    narrow.addCharacter(0, 0, 0x88, 0x9f);
    platform::D3DSURFACE_DESC desc;
    wide.texture(0)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, platform::D3DFMT_A8R8G8B8);
    EXPECT_EQ(int(desc.Width), 32);
    narrow.texture(0)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, platform::D3DFMT_A4R4G4B4);

    // The 16-bit texture is the 32-bit one with 4 bits per channel, alpha on top.
    const auto w32 = texels<uint32_t>(wide, 0);
    const auto w16 = texels<uint16_t>(narrow, 0);
    int partial = 0;
    for (size_t i = 0; i < w32.size(); ++i) {
        const uint32_t p = w32[i];
        // Each channel keeps its top four bits, cut off and not rounded: 0x8FFFFFFF, for example,
        // becomes 0x8FFF.
        const uint16_t expected =
            uint16_t((p >> 28) << 12 | (p >> 20 & 0xF) << 8 | (p >> 8 & 0xF0) | (p >> 4 & 0xF));
        ASSERT_EQ(w16[i], expected) << i;
        // Counts texels with alpha from 1 to 14, so the comparison is known to have covered more
        // than fully clear and fully opaque ones.
        partial += (w16[i] >> 12) > 0 && (w16[i] >> 12) < 15;
    }
    EXPECT_GT(partial, 0);
}

TEST_F(CStringDeviceTest, ColourChangesApplyOnlyToCharactersAddedLater) {
    CString s(engine, fonts);
    // Style 0 is mono, without edge or gradient, so a glyph's texture contains a single non-zero
    // colour and the lists below have one entry.
    ASSERT_EQ(s.Create(kMsGothic, 20, 0, 2, 0), 1);
    s.setColours(0xFF0000, 0xFF0000, 0);
    s.addCharacter(0, 0, 0x88, 0x9f);
    s.setColours(0x00FF00, 0x00FF00, 0);
    s.addCharacter(20, 0, 0x88, 0x9f);
    auto colours = [&](int i) {
        std::vector<uint32_t> found;
        for (uint32_t p : texels<uint32_t>(s, i))
            if (p && std::find(found.begin(), found.end(), p) == found.end()) found.push_back(p);
        return found;
    };
    EXPECT_EQ(colours(0), std::vector<uint32_t>{0xFFFF0000});
    EXPECT_EQ(colours(1), std::vector<uint32_t>{0xFF00FF00});
}

TEST_F(CStringDeviceTest, QuadsFollowPositionWindowOffsetAndMove) {
    CString s(engine, fonts);
    ASSERT_EQ(s.Create(kMsGothic, 28, 4, 4, 0), 1);  // 1-pixel edge, 32-pixel textures
    s.setWindowPosition(8, 16);
    s.addCharacter(10, 20, 'A', 0);
    const GlyphQuad& q = s.quad(0);
    // Position 10 plus window 8 is 18; the half pixel is Direct3D 9's offset between texel and
    // pixel centres, and the edge takes one more, giving 16.5.
    EXPECT_FLOAT_EQ(q.v[0].x, 18 - 0.5f - 1);
    EXPECT_FLOAT_EQ(q.v[0].y, 36 - 0.5f - 1);
    // Corner 3 is diagonally opposite corner 0, and the quad spans the whole 32-pixel texture, not
    // just the glyph.
    EXPECT_FLOAT_EQ(q.v[3].x, q.v[0].x + 32);
    EXPECT_FLOAT_EQ(q.v[3].y, q.v[0].y + 32);
    s.move(3, -2);
    // Moving shifts the existing quad: 18 + 3 = 21 and 36 - 2 = 34. The vertical offset then adds
    // to that, 34 + 5 = 39.
    EXPECT_FLOAT_EQ(s.quad(0).v[0].x, 21 - 0.5f - 1);
    EXPECT_FLOAT_EQ(s.quad(0).v[0].y, 34 - 0.5f - 1);
    s.setOffsetY(5);
    EXPECT_FLOAT_EQ(s.quad(0).v[0].y, 39 - 0.5f - 1);
    int x = 0, y = 0;
    s.lastPosition(x, y);
    // The result is the stored position plus a full font size, even for the half-width 'A', and
    // ignores the window position, the move and the offset.
    EXPECT_EQ(x, 10 + 28);
    EXPECT_EQ(y, 20);
}

TEST_F(CStringDeviceTest, RevealAlphaGrowsWithTimeUntilOpaque) {
    CString s(engine, fonts);
    ASSERT_EQ(s.Create(kMsGothic, 16, 30, 3, 0), 1);
    for (int i = 0; i < 3; ++i) s.addCharacter(i * 16, 0, 'a', 0);
    // Starts all three characters at alpha 0, so whatever alpha they show later comes from the
    // reveal.
    s.setColourFrom(0, 0x00FFFFFF);
    // The first two characters begin to fade here, the third only at the call after the sleep,
    // which is why their alphas differ below.
    s.setVisible(2);
    engine.clock.sleep(100);
    s.setVisible(3);
    // Alpha grows by one per unit of clock time: 100 after sleep(100), while the character shown
    // just now is still at 0.
    EXPECT_EQ(s.quad(0).v[0].diffuse, 100u << 24 | 0xFFFFFF);
    EXPECT_EQ(s.quad(2).v[0].diffuse, 0x00FFFFFFu);
    EXPECT_EQ(s.fadeIndex, 0);
    engine.clock.sleep(200);
    s.setVisible(3);
    EXPECT_EQ(s.quad(0).v[3].diffuse, 0xFFFFFFFFu);
    // Characters 0 and 1 have had 300 units and stop at 255; the third has had 200, so fadeIndex
    // now points at it as the first one still fading.
    EXPECT_EQ(s.fadeIndex, 2);
    EXPECT_EQ(s.quad(2).v[0].diffuse, 200u << 24 | 0xFFFFFF);
}

TEST_F(CStringDeviceTest, DrawShowsTheVisibleGlyphsOnly) {
    engine.renderer->device.reset();  // the old device goes before its window
    open(64, 32);
    engine.renderer->device = std::move(device);
    CString s(engine, fonts);
    ASSERT_EQ(s.Create(kMsGothic, 24, 0, 2, 0), 1);
    s.setColours(0xFF0000, 0xFF0000, 0);
    s.addCharacter(0, 0, 0x81, 0xa1);  // ■ fills most of its cell
    s.addCharacter(32, 0, 0x81, 0xa1);
    // Full alpha from the start, so the first glyph is drawn opaque without waiting for a reveal.
    s.setColourFrom(0, 0xFFFFFFFF);
    s.visible = 1;
    platform::Device& d = *engine.renderer->device;
    d.Clear(0, nullptr, platform::D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(d.BeginScene(), platform::D3D_OK);
    s.draw();
    d.EndScene();
    // Reading back uses the fixture's device, so it is lent for that call and then returned, as
    // TearDown takes it from the engine.
    device = std::move(engine.renderer->device);
    const auto pixels = readBack(backBuffer.get());
    engine.renderer->device = std::move(device);
    // Column 12 is the middle of the first 24-pixel cell; column 44 is 32 + 12, the middle of the
    // second, which stays at the black clear colour because visible is 1.
    EXPECT_TRUE(nearColour(pixels[size_t(12) * 64 + 12], 0xFF0000, 2));
    EXPECT_TRUE(nearColour(pixels[size_t(12) * 64 + 44], 0x000000, 2));
}

}  // namespace
}  // namespace tsumugi::test
