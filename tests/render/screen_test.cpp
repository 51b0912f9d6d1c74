// `screen` headless: cleared frames written as PNG, the capability log, the fall-backs and
// the lost/reset protocol through the renderer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/engine.h"
#include "core/hash.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "platform/fs.h"
#include "render/device.h"
#include "script/commands.h"
#include "shell/shell_state.h"

namespace tsumugi::test {
namespace {

namespace fs = std::filesystem;

// Runs the screen command against a headless engine and checks what it leaves behind: numbered PNG
// frames, the text log, rewritten settings and renderer state. Each test changes settings or
// injected adapter faults first, then opens the screen, presents cleared frames and reads pixels
// back from disk. The renderer object exists before the screen is opened and stays usable after a
// release, which lets a test set faults early and open several screens on one engine. The last two
// tests need no engine and check plain functions.
class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and neighbouring tests out of each
        // other's files; leftovers under the same name are removed first.
        root = fs::temp_directory_path() /
               ("tsumugi_screen_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "frames");
        engine = std::make_unique<Engine>();
        engine->dialogs.headless = true;
        engine->userFolder = (root / "user/").string();
        engine->options.framesDir = (root / "frames/").string();
        // Without this the command table has no entry for screen and the lookup in the helper
        // below throws.
        registerRenderCommands(*engine);
    }
    void TearDown() override {
        // The release needs a live engine, so it comes before the reset, and the directory goes
        // last.
        releaseRenderer(*engine);
        engine.reset();
        fs::remove_all(root);
    }

    // Success is judged by the quit flag alone. The flag is not cleared here, so a quit requested
    // earlier in the same test also gives false.
    bool screen(std::string_view args) {
        runOwnCommand(*engine, engine->commandTable.at(crc32("screen")), args);
        return !engine->quitRequested;
    }

    std::string information() {
        std::string text;
        // The result is ignored: an unreadable log shows up as a failed search in the calling
        // test.
        platform::readWholeFile(engine->userFolder + "Information.txt", text);
        return text;
    }

    // Frames are numbered from 1. The alpha byte is masked off, so callers compare plain RGB. A
    // picture that cannot be decoded gives 0 and leaves width and height untouched, which is why
    // the expected colours are non-zero and the callers start their sizes at 0.
    uint32_t framePixel(int number, int x, int y, int* width = nullptr, int* height = nullptr) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%06d.png", number);
        std::string bytes;
        EXPECT_TRUE(platform::readWholeFile((root / "frames" / name).string(), bytes)) << name;
        ImageBuffer* image = loadImage(bytes.data(), uint32_t(bytes.size()));
        if (!image) return 0;
        if (width) *width = image->width;
        if (height) *height = image->height;
        const uint32_t p = image->pixels[y * image->width + x];
        // The pixel has been copied by now; the buffer must not be read after this.
        freeImage(&image);
        return p & 0xFFFFFF;
    }

    fs::path root;
    std::unique_ptr<Engine> engine;
};

TEST_F(ScreenTest, ClearedFramesAreWrittenAtTheBackBufferSize) {
    // With 0 the frame keeps the render size, so the PNG must be 64 x 48.
    engine->settings.Interpolation = 0;
    ASSERT_TRUE(screen("64,48"));
    EXPECT_EQ(presentClearFrame(*engine, 0xFF102030), 1);
    EXPECT_EQ(presentClearFrame(*engine, 0xFFC08040), 1);
    int w = 0, h = 0;
    EXPECT_EQ(framePixel(1, 0, 0, &w, &h), 0x102030u);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // The last pixel of the second frame shows that the clear reaches the far corner and that each
    // present gets its own file.
    EXPECT_EQ(framePixel(2, 63, 47), 0xC08040u);
}

// The offscreen display of a headless run is as large as the game: its frames are never
// shrunk to a made-up monitor size, whatever the scaling filter.
TEST_F(ScreenTest, HeadlessFramesKeepTheGameSize) {
    struct Case {
        const char* screen;
        int width, height;
    };
    for (const Case c : {Case{"1280,720", 1280, 720}, Case{"2560,1440", 2560, 1440}}) {
        SCOPED_TRACE(c.screen);
        // Both the renderer and the shell state are replaced, so the second case opens its own
        // window and cannot inherit the size of the first.
        releaseRenderer(*engine);
        engine->shell = std::make_unique<ShellState>();
        // Taken before the frame is presented, so the file to read is before + 1 whatever the
        // counter held after the release.
        const uint32_t before = engine->renderer->frameNumber;
        ASSERT_TRUE(screen(c.screen));
        EXPECT_EQ(engine->shell->window->clientWidth(), c.width);
        presentClearFrame(*engine, 0xFF204060);
        int w = 0, h = 0;
        // Reading the bottom-right pixel would go wrong if the frame were smaller than the game.
        EXPECT_EQ(framePixel(int(before) + 1, c.width - 1, c.height - 1, &w, &h), 0x204060u);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST_F(ScreenTest, OnlyTheChosenFramesAreWritten) {
    // The list picks frame numbers to write. Numbering runs on through the skipped frames, so the
    // second present still becomes frame000002.png.
    engine->options.framesAt = {2};
    ASSERT_TRUE(screen("32,24"));
    for (int i = 0; i < 3; ++i) presentClearFrame(*engine, 0xFF0000FF);
    EXPECT_FALSE(fs::exists(root / "frames/frame000001.png"));
    EXPECT_TRUE(fs::exists(root / "frames/frame000002.png"));
    EXPECT_FALSE(fs::exists(root / "frames/frame000003.png"));
}

TEST_F(ScreenTest, ScaledPresentersFillTheLargerWindow) {
    engine->settings.WindowWidth = 128;  // a 2x window over a 64 x 48 render size
    // One value for each way of presenting: 2 goes through the sampler, 6 through a shader.
    for (int interpolation : {2, 6}) {
        SCOPED_TRACE(interpolation);
        releaseRenderer(*engine);
        engine->settings.Interpolation = interpolation;
        ASSERT_TRUE(screen("64,48"));
        EXPECT_EQ(engine->renderer->presenter,
                  interpolation == 2 ? Presenter::Sampler : Presenter::Shader);
        const uint32_t before = engine->renderer->frameNumber;
        presentClearFrame(*engine, 0xFF336699);
        int w = 0, h = 0;
        // The far corner of the 128 x 96 window: the height follows from the width, 48 * 128 / 64
        // = 96. A picture left at 64 x 48 would miss it.
        EXPECT_EQ(framePixel(int(before) + 1, 127, 95, &w, &h), 0x336699u);
        EXPECT_EQ(w, 128);
        EXPECT_EQ(h, 96);
    }
}

TEST_F(ScreenTest, CapabilityLogIsAppended) {
    ASSERT_TRUE(screen("64,48"));
    const std::string log = information();
    // Each fragment is searched for on its own, so their order in the log is not checked. The
    // settings lines hold the defaults, so changing a default in Settings means changing these
    // strings.
    for (const char* line :
         {"GetAdapterIdentifier\n\tDescription ",
          "CheckDeviceType\n\tScreenColor D3DFMT_X8R8G8B8\n", "\tDeviceType D3DDEVTYPE_HAL\n",
          "\tCaps\n\t\tD3DCAPS_READ_SCANLINE 0\n", "\t\tD3DPBLENDCAPS_BLENDFACTOR 1\n",
          "\tPixelShaderVersion 3.0\n",
          "D3DDEVTYPE_HAL D3DCREATE_HARDWARE_VERTEXPROCESSING D3D_OK\n",
          "FullScreen0 FullMode3 WindowWidth0 VSyncWait1\n",
          "Interpolation2 TextureMax0 ColorMode0 ColorBlend1\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The shader is there although the log shows Interpolation 2, so its creation does not depend
    // on the chosen filter.
    EXPECT_TRUE(engine->renderer->g_pLanczos2Shader);
}

TEST_F(ScreenTest, FallBacksReplaceTheSettings) {
    // The first function sets up settings and faults before the screen opens; the second looks at
    // what opening it left. The fall-back is written into the settings themselves, so later code
    // reads the value really in use.
    struct Case {
        const char* name;
        std::function<void(Engine&)> arrange;
        std::function<void(Engine&)> check;
    };
    const Case cases[] = {
        {"16-bit unavailable on a 32-bit desktop",
         [](Engine& e) {
             e.settings.ColorMode = 1;
             e.renderer->faults.noR5G6B5 = true;
         },
         [](Engine& e) {
             EXPECT_EQ(e.settings.ColorMode, 0);
             EXPECT_EQ(e.renderer->textureFormat, platform::D3DFMT_A8R8G8B8);
         }},
        {"16-bit available", [](Engine& e) { e.settings.ColorMode = 1; },
         [](Engine& e) { EXPECT_EQ(e.renderer->backBufferFormat, platform::D3DFMT_R5G6B5); }},
        {"Lanczos2 on pixel shader 2",
         [](Engine& e) {
             e.settings.Interpolation = 7;
             e.renderer->faults.pixelShaderMajor = 2;
         },
         [](Engine& e) {
             // Only the Lanczos2 shader is lost at version 2; the cubic one is still created, but
             // the filter drops straight to 2 and not to 6.
             EXPECT_EQ(e.settings.Interpolation, 2);
             EXPECT_FALSE(e.renderer->g_pLanczos2Shader);
             EXPECT_TRUE(e.renderer->g_pCubicShader);
         }},
        {"pixel shaders off",
         [](Engine& e) {
             e.settings.PixelShader = 0;
             e.settings.Interpolation = 5;
         },
         [](Engine& e) {
             // With shaders switched off, a filter that needs one falls back to the sampler value
             // 2.
             EXPECT_EQ(e.settings.Interpolation, 2);
             EXPECT_FALSE(e.renderer->g_pQuadShader);
         }},
        {"raster pacing unavailable", [](Engine& e) { e.settings.VSyncWait = 2; },
         [](Engine& e) { EXPECT_EQ(e.settings.VSyncWait, 1); }},
        {"power-of-two textures", [](Engine& e) { e.renderer->faults.pow2Only = true; },
         [](Engine& e) {
             // The limit shows up both in the setting and in the renderer's tile size, and mipmaps
             // are turned off with it.
             EXPECT_EQ(e.settings.TextureMax, 256);
             EXPECT_EQ(e.renderer->tileLimit, 256);
             EXPECT_EQ(e.settings.MipMap, 0);
         }},
        {"reference device when HAL has no caps",
         [](Engine& e) { e.renderer->faults.halCapsFail = true; },
         [](Engine& e) { EXPECT_EQ(e.renderer->deviceType, platform::D3DDEVTYPE_REF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. The previous case's device goes first, then the settings its
        // fall-backs rewrote and its faults return to their defaults, and only then does the new
        // case apply its own changes.
        releaseRenderer(*engine);
        engine->settings = Settings();
        engine->renderer->faults = platform::AdapterFaults();
        c.arrange(*engine);
        // Power-of-two devices need power-of-two render targets too.
        ASSERT_TRUE(screen(engine->renderer->faults.pow2Only ? "64,64" : "64,48"));
        c.check(*engine);
        // A present after each fall-back shows that the replacement configuration can really draw,
        // beyond having the right values.
        EXPECT_EQ(presentClearFrame(*engine, 0xFF000000), 1);
    }
}

TEST_F(ScreenTest, DeviceCreationFailureIsReportedAndQuits) {
    engine->renderer->faults.failCreateDevice = 7;
    // The helper returns false because the failure asks the engine to quit.
    EXPECT_FALSE(screen("64,48"));
    const std::string log = information();
    // The two long lines show that software vertex processing was tried on both the HAL and the
    // reference device; the short one is the final report.
    EXPECT_NE(log.find("D3DDEVTYPE_HAL D3DCREATE_SOFTWARE_VERTEXPROCESSING D3DERR_NOTAVAILABLE\n"),
              std::string::npos);
    EXPECT_NE(log.find("D3DDEVTYPE_REF D3DCREATE_SOFTWARE_VERTEXPROCESSING D3DERR_NOTAVAILABLE\n"),
              std::string::npos);
    EXPECT_NE(log.find("CreateDevice D3DERR_NOTAVAILABLE\n"), std::string::npos);
}

TEST_F(ScreenTest, LostDeviceRecreatesTargetsAndRenderTextures) {
    engine->settings.Interpolation = 0;
    ASSERT_TRUE(screen("32,24"));
    // A reference is enough, because the renderer object stays in place while its device is reset.
    RendererState& r = *engine->renderer;
    // A render texture made outside the screen command, to check that the reset also rebuilds
    // targets a caller still holds.
    auto sprite = createRenderTextureTarget(*engine, 16, 16);
    ASSERT_TRUE(sprite && sprite->surface);
    // Weak references: a new texture may well get a freed one's address.
    const std::weak_ptr<platform::Texture> oldTarget = sprite->texture;
    const std::weak_ptr<platform::Texture> oldBack = r.g_pBackTexture;
    // The device is lost around the second present. That call and the next still return 1, so a
    // caller sees no failure while the device recovers.
    r.loseDeviceAt = {2};
    EXPECT_EQ(presentClearFrame(*engine, 0xFF0000FF), 1);
    EXPECT_EQ(presentClearFrame(*engine, 0xFF0000FF), 1);  // lost: polled, not yet reset
    EXPECT_EQ(presentClearFrame(*engine, 0xFF00FF00), 1);  // reset and rebuilt
    // The new textures are put into the same objects, so a pointer held across the reset, like
    // sprite here, stays usable.
    ASSERT_TRUE(r.g_pBackTexture && sprite->texture && sprite->surface);
    // Expired means that no owner is left. Direct3D 9 refuses a reset while default-pool resources
    // are alive, so one forgotten reference would block the recovery.
    EXPECT_TRUE(oldBack.expired());
    EXPECT_TRUE(oldTarget.expired());
    EXPECT_EQ(presentClearFrame(*engine, 0xFFFF0000), 1);
    // The number comes from the renderer, so the test need not know how presents during the loss
    // are counted.
    EXPECT_EQ(framePixel(int(r.frameNumber), 5, 5), 0xFF0000u);
    EXPECT_FALSE(engine->quitRequested);
}

TEST_F(ScreenTest, MultiSampleFallsToASupportedCount) {
    // The limit is set before the screen opens; the request for 8 samples below then has to settle
    // on 4.
    engine->renderer->faults.maxMultiSample = 4;
    engine->settings.Interpolation = 0;
    ASSERT_TRUE(screen("32,24"));
    setMultiSample(*engine, 8);
    EXPECT_EQ(getMultiSample(*engine), 4);
    EXPECT_EQ(presentClearFrame(*engine, 0xFF204060), 1);
    // The multisampled frame must still come out as the plain clear colour.
    EXPECT_EQ(framePixel(int(engine->renderer->frameNumber), 3, 3), 0x204060u);
    // Asking for 0 must switch multisampling off again and not be raised to a supported count.
    setMultiSample(*engine, 0);
    EXPECT_EQ(getMultiSample(*engine), 0);
    EXPECT_FALSE(engine->quitRequested);
}

TEST(ScreenGeometry, RenderSizeFollowsResolution) {
    // A fourth argument of 0 keeps the render size at 800 x 600; the third only sets the factor,
    // 1600 / 800 = 2.0.
    const ScreenGeometry same = computeScreenGeometry(800, 600, 1600, 0);
    EXPECT_EQ(same.renderWidth, 800);
    EXPECT_EQ(same.renderHeight, 600);
    EXPECT_DOUBLE_EQ(same.hiresFactor, 2.0);
    // A non-zero fourth argument becomes the render width, and the height follows in proportion:
    // 1366 / 800 = 1.7075, and 450 * 1.7075 = 768.375 gives 768.
    const ScreenGeometry scaled = computeScreenGeometry(800, 450, 800, 1366);
    EXPECT_EQ(scaled.renderWidth, 1366);
    EXPECT_EQ(scaled.renderHeight, 768);  // 450 * 1.7075 rounded
}

TEST(ErrorNames, KnownAndUnknownCodes) {
    EXPECT_EQ(d3dErrorName(platform::D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_EQ(d3dErrorName(platform::D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
    EXPECT_EQ(d3dErrorName(platform::E_OUTOFMEMORY), "E_OUTOFMEMORY");
    EXPECT_EQ(d3dErrorName(platform::D3D_OK), "D3D_OK");
    // A code without a name yields a fixed word and the value as eight hex digits. The text is
    // compared exactly, spelling included.
    EXPECT_EQ(d3dErrorName(static_cast<platform::HRESULT>(0x80004005u)),
              "D3DERR_NOTFAUND 80004005");
}

}  // namespace
}  // namespace tsumugi::test
