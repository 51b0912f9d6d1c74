// What a real X window shows when frames reach it by parts: the test starts itself again
// under xvfb-run, plays a sequence of changes and reads back, after every frame, the
// window's pixels from the X server. They must equal the frame the engine drew, pixel for
// pixel, and the last one must equal what a whole redraw with a swap shows.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/hash.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "platform/gpu_subbuffer.h"
#include "platform/window.h"
#include "render/capture.h"
#include "render/device.h"
#include "script/commands.h"
#include "shell/message_pump.h"
#include "xvfb_child.h"

namespace tsumugi::test {
namespace {

using platform::PresentPath;

constexpr const char* kChildVariable = "TSUMUGI_WINDOW_PRESENT_CHILD";
constexpr int kW = 160, kH = 120;

void writeImage(const std::string& path, int w, int h, uint32_t (*pixel)(int, int)) {
    ImageBuffer* image = createImage(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->pixels[y * w + x] = pixel(x, y);
    ASSERT_EQ(saveImage(path.c_str(), image, kSavePng, 32, 1, 0), 1);
    freeImage(&image);
}

class WindowPresent {
  public:
    explicit WindowPresent(const std::string& dir) : engine_(std::make_unique<Engine>()) {
        engine_->dialogs.headless = false;
        engine_->dataDirectory = dir;
        engine_->userFolder = dir;
        registerCommands(*engine_);
    }
    ~WindowPresent() { releaseRenderer(*engine_); }

    void run(const char* command, const std::string& args = "") {
        runOwnCommand(*engine_, engine_->commandTable.at(crc32(command)), args);
    }
    // Lets the X server map and expose the window, so that no late expose disturbs a frame.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            pumpAllMessages(*engine_);
            usleep(10000);
        }
    }
    Engine& engine() { return *engine_; }
    // Whether the last frame reached the window by a copy of the changed parts alone.
    bool byParts() const {
        const PresentPath p = engine_->renderer->device->lastPresentPath();
        return p == PresentPath::Parts || p == PresentPath::Nothing;
    }
    PresentPath lastPath() const { return engine_->renderer->device->lastPresentPath(); }

    std::vector<uint32_t> drawn() {
        ImageBuffer* image = nullptr;
        captureScreen(*engine_, &image, 0, 0, false);
        std::vector<uint32_t> p;
        if (!image) return p;
        for (int i = 0; i < image->pixelCount; ++i) p.push_back(image->pixels[i] & 0xFFFFFF);
        freeImage(&image);
        return p;
    }
    // The picture's part of the window, below the menu bar's band if there is one.
    std::vector<uint32_t> shown() {
        std::vector<uint32_t> window;
        int w = 0, h = 0;
        if (!platform::readShownWindow(engine_->renderer->window->nativeHandle(), window, w, h) ||
            w != kW || h < kH)
            return {};
        return std::vector<uint32_t>(window.end() - kW * kH, window.end());
    }

  private:
    std::unique_ptr<Engine> engine_;
};

::testing::AssertionResult sameFrame(const std::string& step, const std::vector<uint32_t>& a,
                                     const std::vector<uint32_t>& b) {
    if (a.empty() || a.size() != b.size())
        return ::testing::AssertionFailure() << step << ": no frame";
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure() << step << ": pixel (" << i % kW << "," << i / kW
                                                 << ") " << std::hex << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

void checkPresentsByParts() {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("tsumugi_window_present_" + std::to_string(getpid())))
                                .string() +
                            "/";
    std::filesystem::create_directories(dir);
    writeImage(dir + "bg.png", kW, kH, [](int x, int y) {
        return 0xFF000000u | uint32_t(x + 40) << 16 | uint32_t(y * 2) << 8 | uint32_t(x ^ y);
    });
    writeImage(dir + "ch.png", 40, 60, [](int x, int y) {
        const int edge = std::min(std::min(x, 39 - x), std::min(y, 59 - y));
        return uint32_t(std::min(255, edge * 40)) << 24 | (0xE08040u ^ uint32_t(y * 3));
    });
    WindowPresent w(dir);
    w.run("screen", std::to_string(kW) + "," + std::to_string(kH));
    ASSERT_FALSE(w.engine().quitRequested);
    ASSERT_FALSE(platform::videoIsHeadless());
    w.run("sp", "900, \"bg.png\"");
    w.run("sp_xy", "900, 80, 60");
    w.run("sp", "20, \"ch.png\"");
    w.run("sp_xy", "20, 40, 60");
    w.run("draw");
    w.settle();
    w.run("draw");

    struct Step {
        const char* name;
        std::vector<std::pair<const char*, const char*>> commands;
        bool byParts;
    };
    const std::vector<Step> steps = {
        {"nothing changes", {}, true},
        {"one pixel to the right", {{"sp_xy", "20, 41, 60"}}, true},
        {"alpha", {{"sp_a", "20, 100"}}, true},
        {"a second character far away", {{"sp", "21, \"ch.png\""}, {"sp_xy", "21, 130, 40"}}, true},
        {"both move", {{"sp_xy", "20, 45, 62"}, {"sp_xy", "21, 128, 41"}}, true},
        {"deletion", {{"sp_d", "21"}}, true},
        // Everything changes: swapped in whole, and the next frame shown whole.
        {"background moves", {{"sp_xy", "900, 81, 60"}}, false},
        {"move after everything changed", {{"sp_xy", "20, 44, 62"}}, false},
        {"nothing again", {}, true},
        {"a move again", {{"sp_xy", "20, 45, 61"}}, true},
    };
    for (const Step& step : steps) {
        for (const auto& [command, args] : step.commands) w.run(command, args);
        w.run("draw");
        EXPECT_EQ(w.byParts(), step.byParts) << step.name;
        ASSERT_TRUE(sameFrame(step.name, w.shown(), w.drawn()));
    }
    const std::vector<uint32_t> byParts = w.shown();

    // The same picture redrawn whole and swapped in.
    w.engine().renderer->partial.enabled = false;
    w.run("draw");
    EXPECT_EQ(int(w.lastPath()), int(PresentPath::Swap));
    EXPECT_TRUE(sameFrame("whole redraw", w.shown(), byParts));
    w.engine().renderer->partial.enabled = true;
    w.run("draw");  // the first frame by parts again is drawn whole, and swapped in
    EXPECT_EQ(int(w.lastPath()), int(PresentPath::Swap));
    w.run("draw");  // nothing changed, but a swap left the window's back buffer undefined
    EXPECT_EQ(int(w.lastPath()), int(PresentPath::WholeCopy));
    w.run("draw");
    EXPECT_TRUE(w.byParts()) << "still frame after the whole one";

    // A window laid over ours and taken away again exposes it: the next frame, although
    // nothing changed, is shown whole.
    SDL_Window* ours = static_cast<SDL_Window*>(w.engine().renderer->window->nativeHandle());
    int x = 0, y = 0;
    SDL_GetWindowPosition(ours, &x, &y);
    SDL_Window* cover = SDL_CreateWindow("cover", x, y, kW, kH, SDL_WINDOW_SHOWN);
    ASSERT_NE(cover, nullptr);
    w.settle();
    SDL_DestroyWindow(cover);
    w.settle();
    w.run("draw");
    EXPECT_EQ(int(w.lastPath()), int(PresentPath::WholeCopy));
    EXPECT_TRUE(sameFrame("after an expose", w.shown(), byParts));
    std::filesystem::remove_all(dir);
}

TEST(WindowPresent, FramesShownByPartsEqualTheDrawnFrames) {
    if (std::getenv(kChildVariable)) {
        checkPresentsByParts();
        return;
    }
    runUnderXvfb(kChildVariable, "640x480x24", "WindowPresent.*");
}

}  // namespace
}  // namespace tsumugi::test
