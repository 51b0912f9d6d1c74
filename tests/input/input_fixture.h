// A headless engine with every command, a virtual clock and a temporary data folder for
// button pictures. No window unless a test opens one: messages are posted straight into
// the queue, in design pixels (client and design coincide without a window).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/hash.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "input/event_wait.h"
#include "script/commands.h"
#include "shell/message_pump.h"
#include "shell/shell_state.h"

namespace tsumugi::test {

// Events compare as (target, code, state).
struct Triple {
    int target, code, state;
    bool operator==(const Triple&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Triple& t) {
    return os << "(" << t.target << ", " << t.code << ", " << t.state << ")";
}
inline constexpr Triple kIdle{256, 256, 256};

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tsumugi_input_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        engine.dialogs.headless = true;
        engine.dataDirectory = dir.string() + "/";
        engine.userFolder = dir.string() + "/";
        engine.clock.reset(true);
        engine.settings.CursorClear = 0;
        registerCommands(engine);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void run(const char* name, std::string_view arguments = {}) {
        runOwnCommand(engine, engine.commandTable.at(crc32(name)), arguments);
    }
    template <class Fn>
    std::string errors(Fn&& body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }

    void post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
        postMessage(engine, message, wParam, lParam);
    }
    void move(int x, int y) { post(platform::WM_MOUSEMOVE, 0, platform::makeLParam(x, y)); }
    void key(uint32_t message, int vk) { post(message, uintptr_t(vk)); }

    // One eventWait (or eventWaitPT with skip keys).
    Triple poll(bool skipKeys = false) {
        const InputEvent e = waitForEvent(engine, skipKeys);
        return {e.target, e.code, e.state};
    }
    // Polls until the queue is empty and the poll finds nothing, collecting what it saw.
    std::vector<Triple> drain(int most = 50) {
        std::vector<Triple> seen;
        for (int i = 0; i < most; ++i) {
            const bool empty = engine.shell->messages.size() == 0;
            const Triple t = poll();
            if (t == kIdle && empty) break;
            if (!(t == kIdle)) seen.push_back(t);
        }
        return seen;
    }

    // A square picture (opaque inside a transparent border), saved as PNG in the data folder.
    void writeImage(const std::string& name, int side, int border = 0) {
        ImageBuffer* image = createImage(side, side, 32);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const bool edge =
                    x < border || y < border || x >= side - border || y >= side - border;
                image->pixels[y * side + x] = edge ? 0x00FFFFFF : 0xFFFF0000;
            }
        ASSERT_EQ(saveImage((dir.string() + "/" + name).c_str(), image, kSavePng, 32, 1, 0), 1);
        freeImage(&image);
    }
    // Sprite n showing `side` x `side` pixels with its top-left corner at (x, y).
    void spriteAt(int n, int x, int y, int side = 40, int border = 0) {
        const std::string name = std::to_string(n) + ".png";
        writeImage(name, side, border);
        run("sp", std::to_string(n) + ", \"" + name + "\", 0, 0");
        run("sp_cxy", std::to_string(n) + ", 0, 0");
        run("sp_xy", std::to_string(n) + ", " + std::to_string(x) + ", " + std::to_string(y));
        run("draw3");
    }

    int32_t& intVar(int i) { return engine.variables.ints[size_t(i)]; }

    std::filesystem::path dir;
    Engine engine;
};

}  // namespace tsumugi::test
