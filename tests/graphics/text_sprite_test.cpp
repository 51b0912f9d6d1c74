// Text sprites: one-line and log text sprites, re-rendering their stored text, text drawn
// onto a loaded image, and the refusals of bad numbers and missing states.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/text_sprites.h"
#include "render/device.h"
#include "render/renderer_state.h"
#include "sprite_fixture.h"
#include "text/font_state.h"

namespace tsumugi::test {
namespace {

using namespace platform;

// Drives the text sprite commands and compares the pictures, vertices and stored records they
// leave behind. `ssp_set` fixes font, size, style and colours; `ssp` or a log sprite then renders
// text into the pending state, and `draw3` moves it to the displayed one. A sprite's record keeps
// the text and settings it was made with, which is what a reset renders from. Most checks count
// coloured pixels in a region instead of comparing exact glyph shapes, so they don't hang on one
// font's outlines. The strings are Shift_JIS, two bytes per Japanese character.
constexpr char kMsGothic[] =
    "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
constexpr char kAIU[] = "\x82\xa0\x82\xa2\x82\xa4";          // あいう
constexpr char kKa[] = "\x82\xa9";                           // か

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// Makes a quoted string argument for a command line. Nothing inside the text is escaped, so it
// should hold no quote of its own.
std::string inQuotes(std::string_view text) {
    std::string s(1, '"');
    s += text;
    s += '"';
    return s;
}

class TextSpriteTest : public SpriteFixture {
  protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        registerCommands(engine);
    }
    void TearDown() override {
        // Sprites go before the renderer, as their tile textures belong to its device. The base
        // fixture is torn down last, since the engine is still in use here.
        for (int n = 0; n < kSpriteCount; ++n) markSpriteForDeletion(table(), n);
        commitSprites(engine);
        releaseRenderer(engine);
        SpriteFixture::TearDown();
    }
    // Mono glyphs in colour 1 with a 1-pixel edge in colour 3 (style 4), or plain (style 0).
    void textSettings(int size, int style, uint32_t glyph, uint32_t edge) {
        std::string args = inQuotes(kMsGothic);
        // The glyph colour is passed twice, for colours 1 and 2, so the edge lands in colour 3,
        // where the record is checked for it.
        for (uint32_t v : {uint32_t(size), uint32_t(style), glyph, glyph, edge})
            args += ", " + std::to_string(v);
        run("ssp_set", args);
    }
    void screen() {
        run("screen", "64, 48");
        ASSERT_TRUE(engine.renderer->device);
    }
    const SpriteRecord& record(int n) { return table().records[n]; }
    // Dereferences the layer unchecked, so call this after `ssp_set` has run.
    CString& layer() { return *engine.fonts->spriteTextLayer; }
};

// Counts the pixels of the colour inside a rectangle of a picture.
int countColour(const ImageBuffer& image, uint32_t rgb, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) {
            const uint32_t p = image.pixels[size_t(y) * image.width + x];
            if ((p >> 24) != 0 && (p & 0xFFFFFF) == rgb) ++count;
        }
    return count;
}

// Counts pixels with any alpha above 0, so half-transparent edge pixels of a glyph are included.
int countOpaque(const ImageBuffer& image, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x)
            if ((image.pixels[size_t(y) * image.width + x] >> 24) != 0) ++count;
    return count;
}

TEST_F(TextSpriteTest, OneLineSpriteHasTheTextBoxGlyphPixelsAndTextFields) {
    textSettings(26, 4, kRed, kBlue);
    run("ssp", "5, " + inQuotes(kAIU) + ", 0x20");

    const SpriteState& p = pending(5);
    // Three characters are 6 bytes, and 6 * 26 / 2 = 78.
    EXPECT_EQ(p.width, 78);  // half the size per byte
    EXPECT_EQ(p.height, 26);
    EXPECT_EQ(p.loadFlags, 0x20);
    // Gives 18, so the picture is 26 + 18 = 44 high while the text box stays 26. The box sets the
    // sprite's size and anchor; the picture just has room to spare for decorations.
    const int margin = 2 * 1 + 16;  // edge 1, no bold, no shadow
    EXPECT_GE(p.imageWidth, 78 + margin);
    EXPECT_EQ(p.imageHeight, 26 + margin);
    // The whole picture is drawn, anchored at the centre of the text box.
    EXPECT_FLOAT_EQ(p.vertices[0].x, -39.0f);
    EXPECT_FLOAT_EQ(p.vertices[1].x - p.vertices[0].x, float(p.imageWidth));
    EXPECT_FLOAT_EQ(p.vertices[2].y - p.vertices[0].y, float(p.imageHeight));

    ASSERT_TRUE(p.pixelCopy);
    const ImageBuffer& picture = *p.pixelCopy;
    // The three windows span x 0 to 83, a little beyond the 78 of the text box, which leaves room
    // for the edge around the last glyph.
    for (int i = 0; i < 3; ++i) {  // every character leaves glyph and edge pixels in its cell
        EXPECT_GT(countColour(picture, kRed, i * 28, 0, i * 28 + 28, 30), 10) << i;
        EXPECT_GT(countColour(picture, kBlue, i * 28, 0, i * 28 + 28, 30), 10) << i;
    }
    // The margin below the text must stay fully transparent.
    EXPECT_EQ(countOpaque(picture, 0, 31, picture.width, picture.height), 0);

    const SpriteRecord& r = record(5);
    EXPECT_STREQ(r.fileName, kAIU);
    EXPECT_STREQ(r.textFont, kMsGothic);
    EXPECT_EQ(r.textSize, 26);
    EXPECT_EQ(r.textStyle, 4);
    EXPECT_EQ(uint32_t(r.textColour1), kRed);
    EXPECT_EQ(uint32_t(r.textColour3), kBlue);

    // The size query has to follow the commit, and it reports the text box, not the larger
    // picture.
    run("draw3", "");
    EXPECT_EQ(query2("sp_gsz", "5"), std::make_pair(78, 26));
    writeImage("plain.png", 4, 4, 0xFF808080);
    run("sp", "5, \"plain.png\", 0");  // an image load makes it an image sprite again
    EXPECT_EQ(record(5).textSize, 0);
}

TEST_F(TextSpriteTest, ResetRendersTheStoredTextWithTheCurrentColours) {
    textSettings(26, 4, kRed, kBlue);
    run("ssp", "1, " + inQuotes(kAIU) + ", 0");
    run("draw3", "");
    textSettings(26, 4, kGreen, kBlue);
    run("ssp_reset", "1");

    // No `draw3` follows the reset, yet the displayed picture is already green: a reset acts on
    // the displayed state directly.
    const ImageBuffer& picture = *displayed(1).pixelCopy;
    EXPECT_EQ(countColour(picture, kRed, 0, 0, picture.width, picture.height), 0);
    EXPECT_GT(countColour(picture, kGreen, 0, 0, picture.width, picture.height), 30);
    EXPECT_EQ(record(1).textColour1, int32_t(kRed));  // the record keeps what it was made with
}

// Texts of 128 bytes or more are shown but not stored: a reset renders the text before.
TEST_F(TextSpriteTest, LongTextIsShownButResetRendersTheStoredOne) {
    textSettings(16, 0, kRed, kBlue);
    run("ssp", "2, \"A\", 0");
    run("draw3", "");
    const std::string longText(128, 'W');
    run("ssp", "2, " + inQuotes(longText) + ", 0");
    // One-byte characters take half the size each: 128 * 8 = 1024 pixels.
    EXPECT_EQ(pending(2).width, 128 * 16 / 2);
    EXPECT_GT(countOpaque(*pending(2).pixelCopy, 1000, 0, 1024, 20), 0);  // the far end shows
    // The text is one byte too long to be stored, so the record still names the one before.
    EXPECT_STREQ(record(2).fileName, "A");
    run("draw3", "");

    run("ssp_reset", "2");
    const ImageBuffer& picture = *displayed(2).pixelCopy;
    // Builds the expected picture with the same layer, which still has the settings of size 16.
    // The buffer starts as zeros and has the picture's exact dimensions, so the two can be
    // compared pixel by pixel. The row length and the buffer size are passed in bytes.
    std::vector<uint32_t> expected(size_t(picture.pixelCount));
    layer().renderString(expected.data(), picture.width * 4, "A", expected.size() * 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), picture.pixels));
    // Keeps the comparison from passing on two empty pictures.
    EXPECT_GT(countOpaque(picture, 0, 0, 16, 20), 0);
}

// `lines` is the count passed to the call. The cases with 0 leave it to the breaks in the text:
// one line feed or form feed makes two lines. With 2 the box is two lines high even if the text
// fills one.
struct LogCase {
    const char* name;
    std::string text;
    int lines;
    int boxHeight;
    bool secondLineStartsWithKa;  // the character on line 2 is か, at column 0
};

TEST_F(TextSpriteTest, LogSpriteWrapsAtTheLogColumnsAndBreaksAtLineFeeds) {
    textSettings(26, 0, kRed, kBlue);
    engine.backlog.layout.columns = 5;  // as stored
    engine.backlog.layout.pitch = 0;
    engine.backlog.layout.lineSpacing = 2;
    // Two copies make six characters, 12 bytes; the cases cut this to 10 bytes, which is five
    // whole characters. An odd cut would split one.
    const std::string five = std::string(kAIU) + kAIU;  // あいうあい: the five columns
    // The box height is 2 * (26 + 2) = 56, from size 26 and line spacing 2, and the second line
    // starts at y = 28.
    const LogCase kCases[] = {
        {"six characters wrap", five.substr(0, 10) + kKa, 2, 56, true},
        {"line feed counts a line", std::string(kAIU) + "\n" + kKa, 0, 56, true},
        {"form feed counts a line", std::string(kAIU) + "\f" + kKa, 0, 56, true},
        {"five characters fit", five.substr(0, 10), 2, 56, false},
    };
    for (const LogCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(makeLogTextSprite(engine, 3, c.text, 0, c.lines));
        const SpriteState& p = pending(3);
        EXPECT_EQ(p.width, 5 * 26);
        EXPECT_EQ(p.height, c.boxHeight);
        const ImageBuffer& picture = *p.pixelCopy;
        EXPECT_GT(countOpaque(picture, 0, 0, 26, 26), 10);
        // Compares two truth values, so the case that fits on one line also proves that nothing
        // was drawn on the second.
        EXPECT_EQ(countOpaque(picture, 0, 28, 26, 54) > 10, c.secondLineStartsWithKa);
        // Right of the first cell the second line must be empty, so a wrapped text carries over
        // one character and no more.
        EXPECT_EQ(countOpaque(picture, 26, 28, picture.width, picture.height), 0);
    }
}

TEST_F(TextSpriteTest, DrawChangesOnlyThePendingTilesAndShowsOnlyTheLastText) {
    screen();
    textSettings(16, 0, kRed, kBlue);
    writeImage("grey.png", 64, 32, 0xFF808080);
    run("sp", "4, \"grey.png\", 0");
    run("draw3", "");
    // Reads one texel of tile 0, which is enough for this 64 x 32 picture. Alpha is masked off so
    // that colours compare as plain RGB.
    const auto texel = [&](const SpriteState& s, int x, int y) {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(s.tileTexture[0]->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const uint32_t v = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
        s.tileTexture[0]->UnlockRect(0);
        return v & 0xFFFFFF;
    };
    // The red pixels of a glyph inside the 16 x 16 square at (x, 8).
    const auto redIn = [&](const SpriteState& s, int x) {
        int n = 0;
        for (int y = 8; y < 24; ++y)
            for (int dx = 0; dx < 16; ++dx) n += texel(s, x + dx, y) == kRed;
        return n;
    };

    run("ssp_draw", "4, " + inQuotes(kKa) + ", 4, 8");
    EXPECT_GT(redIn(pending(4), 4), 10);
    EXPECT_EQ(redIn(displayed(4), 4), 0);
    // The kept pixels stay free of text, so the next draw can start again from the plain image.
    EXPECT_EQ(countColour(*pending(4).pixelCopy, kRed, 0, 0, 64, 32), 0);

    run("ssp_draw", "4, " + inQuotes(kKa) + ", 40, 8");
    // The second draw wiped the first text: texts do not pile up between commits.
    EXPECT_EQ(redIn(pending(4), 4), 0);
    EXPECT_GT(redIn(pending(4), 40), 10);
    EXPECT_EQ(texel(pending(4), 2, 2), 0x808080u);
}

TEST_F(TextSpriteTest, BadNumbersAndMissingStatesAreRefused) {
    // Sprite 7 thus has a state but no kept pixels, while sprite 3 below has no state at all.
    // `ssp_draw` refuses both with the same message.
    run("spg", "7, 16, 16, 0");  // a render texture keeps no pixels to draw on
    const struct {
        const char* command;
        const char* args;
        const char* message;
    } kCases[] = {
        {"ssp", "1000, \"a\", 0", "1000 スプライト番号が不正です"},
        {"ssp", "-1, \"a\", 0", "-1 スプライト番号が不正です"},
        {"logsp", "1000, \"a\", 0, 0", "1000 スプライト番号が不正です"},
        {"ssp_draw", "-5, \"a\", 0, 0", "-5 スプライト番号が不正です"},
        {"ssp_reset", "1000", "1000 スプライト番号が不正です"},
        {"logsp_reset", "-1", "-1 スプライト番号が不正です"},
        {"ssp_reset", "3", "3 画像が読み込まれていません"},
        {"logsp_reset", "3", "3 画像が読み込まれていません"},
        {"ssp_draw", "3, \"a\", 0, 0", "3 画像が読み込まれていません"},
        {"ssp_draw", "7, \"a\", 0, 0", "7 画像が読み込まれていません"},
    };
    for (const auto& c : kCases) {
        const std::string err = errors([&] { run(c.command, c.args); });
        EXPECT_NE(err.find(c.message), std::string::npos) << c.command << " " << c.args << "\n"
                                                          << err;
    }
    // The refused commands must not have created a state for sprite 3 as a side effect.
    EXPECT_EQ(displayedState(table(), 3), nullptr);
}

TEST_F(TextSpriteTest, SettingsSurviveTheMessageWindowAndRefuseLongFontNames) {
    textSettings(40, 0, kRed, kBlue);  // before the message window exists
    ASSERT_NE(engine.fonts->spriteTextLayer, nullptr);
    // Creating the window must not reset the layers set up before it. The ruby layer follows at
    // half the text size, 40 / 2 = 20.
    run("setMessCreate", "10, 10");
    EXPECT_EQ(layer().pixelSize(), 40);
    EXPECT_EQ(engine.fonts->spriteRubyLayer->pixelSize(), 20);

    // A 32-character name is refused as a whole: the size 20 in the same command is not taken over
    // either, so 40 and the old font remain.
    const std::string err =
        errors([&] { run("ssp_set", inQuotes(std::string(32, 'x')) + ", 20, 0, 0, 0, 0"); });
    EXPECT_NE(err.find("フォント名が長すぎます"), std::string::npos) << err;
    EXPECT_EQ(engine.specialSprites.text.size, 40);
    EXPECT_STREQ(engine.specialSprites.text.fontName, kMsGothic);
}

TEST_F(TextSpriteTest, JumpModeRecordsTheSpriteWithoutPixels) {
    engine.jumpMode = true;
    run("ssp", "6, " + inQuotes(kAIU) + ", 0");
    EXPECT_EQ(pending(6).imageWidth, 1);
    EXPECT_FALSE(pending(6).pixelCopy);
    EXPECT_STREQ(record(6).fileName, kAIU);
    EXPECT_NE(record(6).textSize, 0);
    EXPECT_EQ(query("sp_exist", "6"), 2);
}

}  // namespace
}  // namespace tsumugi::test
