// Whole frames of a message window, composed through the real commands and compared with
// reference pictures (see golden_picture.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/engine.h"
#include "core/hash.h"
#include "golden_picture.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "render/capture.h"
#include "render/device.h"
#include "script/commands.h"
#include "text/layout.h"

namespace tsumugi::test {
namespace {

namespace fs = std::filesystem;

// Builds a small scene with script commands, shows one line of text in full, captures the frame
// and compares it with a stored picture. Each test sets the scene first, then the font and window
// values, then creates the window and passes the result of showLine to compareWithGolden. The
// engine and its temporary folder last for one test.
class MessageGoldenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep the folders of parallel runs apart.
        dir = (fs::temp_directory_path() /
               ("tsumugi_msg_golden_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string() +
              "/";
        fs::create_directories(dir);
        engine = std::make_unique<Engine>();
        engine->dialogs.headless = true;
        engine->dataDirectory = engine->userFolder = dir;
        engine->clock.reset(true);
        registerCommands(*engine);
    }
    void TearDown() override {
        // The renderer is released while the engine that owns it still exists, and the folder goes
        // last.
        releaseRenderer(*engine);
        engine.reset();
        fs::remove_all(dir);
    }
    void run(const char* command, const std::string& args = {}) {
        runOwnCommand(*engine, engine->commandTable.at(crc32(command)), args);
    }

    // A dark panel behind the text, so the edge, shadow and gradient all show.
    void windowScene(int width, int height) {
        ImageBuffer* panel = createImage(width, height, 32);
        for (int i = 0; i < panel->pixelCount; ++i) panel->pixels[i] = 0xFF203048;
        // The panel goes through a file because the sp command loads its picture by name from the
        // data folder. A failed ASSERT here leaves this helper but not the calling test.
        ASSERT_EQ(saveImage((dir + "panel.png").c_str(), panel, kSavePng, 32, 1, 0), 1);
        freeImage(&panel);
        run("screen", std::to_string(width) + "," + std::to_string(height));
        ASSERT_FALSE(engine->quitRequested);
        run("sp", "900, \"panel.png\"");
        run("sp_cxy", "900, 0, 0");
        run("sp_xy", "900, 0, 0");
        run("setWindowVisible", "3");
    }

    // Shows `line` at once and returns the frame.
    ImageBuffer* showLine(std::string_view line) {
        // The line is laid out first, formatMessDraw then prepares its reveal, and speed 0 lets
        // setMessDraw finish it in one call. Without that the captured frame could show part of
        // the text. The caller owns the returned image.
        EXPECT_TRUE(layoutText(*engine, line, 1, 1));
        run("formatMessDraw");
        run("setMessSpeed", "0");
        run("setMessDraw", "%0");
        run("draw");
        ImageBuffer* image = nullptr;
        captureScreen(*engine, &image, 0, 0, false);
        return image;
    }

    void compareWithGolden(ImageBuffer* image, const char* name) {
        ASSERT_NE(image, nullptr);
        // EXPECT rather than ASSERT, so the image is freed on a mismatch too.
        EXPECT_TRUE(likeGolden(*image, name, 3));
        freeImage(&image);
    }

    std::unique_ptr<Engine> engine;
    std::string dir;
};

TEST_F(MessageGoldenTest, Style30TextWithRuby) {
    windowScene(240, 96);
    // White to amber from top to bottom, a dark brown edge and shadow.
    run("setFontColor", std::to_string(0xFFFFFF));
    run("setFontColor2", std::to_string(0xFFB050));
    run("setFontColor3", std::to_string(0x402010));
    run("setMessXY", "8, 4");
    // Eleven characters do not fit nine columns, so the picture also covers a line break. Ruby is
    // half size, 12 pixels: two characters over one of 24 fill it exactly, while five over three
    // take 60 of 72 pixels and have to be spread.
    run("setMessWH", "9, 3, 24, 24, 0, 14");
    run("setMessCreate", "64, 32");
    // 「{糸/いと}を紡ぐ、{三日間/みっかかん}。」 — ruby of equal and of unequal length.
    compareWithGolden(showLine("\x81\x75{\x8e\x85/\x82\xa2\x82\xc6}\x82\xf0\x96\x61\x82\xae\x81\x41"
                               "{\x8e\x4f\x93\xfa\x8a\xd4/\x82\xdd\x82\xc1\x82\xa9\x82\xa9\x82\xf1}"
                               "\x81\x42\x81\x76"),
                      "message_style30_ruby.png");
}

TEST_F(MessageGoldenTest, MonochromeStyleWithoutEdge) {
    windowScene(160, 48);
    run("setFontStyle", "0, -1");
    run("setMessXY", "8, 8");
    // Six columns of 24 pixels hold the four characters on one line, so this picture shows the
    // plain glyphs without wrapping or ruby.
    run("setMessWH", "6, 1, 24, 24, 0, 2");
    run("setMessCreate", "16, 8");
    compareWithGolden(showLine("\x8e\x85\x82\xf0\x96\x61\x82\xae"),  // 糸を紡ぐ
                      "message_style0.png");
}

}  // namespace
}  // namespace tsumugi::test
