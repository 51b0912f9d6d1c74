// A real X window under xvfb-run: the test starts itself again inside a virtual X server
// and checks what only a real display does (full screen over the monitor, the single-
// instance rule of a windowed run).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/main_window.h"
#include "shell/message_pump.h"
#include "shell/shell_state.h"
#include "xvfb_child.h"

namespace tsumugi {
namespace {

constexpr const char* kChildVariable = "TSUMUGI_XVFB_CHILD";

// X answers asynchronously: pump until the condition holds or two seconds pass.
template <typename Condition>
bool waitFor(Engine& engine, Condition condition) {
    for (int i = 0; i < 200; ++i) {
        pumpAllMessages(engine);
        if (condition()) return true;
        SDL_Delay(10);
    }
    return false;
}

void checkRealWindow() {
    char runtime[] = "/tmp/tsumugi-xvfb-XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    setenv("XDG_RUNTIME_DIR", runtime, 1);  // a channel of our own, whatever else runs

    Engine first;
    first.arguments = {"first"};
    ASSERT_TRUE(createMainWindow(first, 640, 360));
    ASSERT_FALSE(platform::videoIsHeadless());
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    showMainWindow(first);
    platform::Window& window = *first.shell->window;
    EXPECT_TRUE(waitFor(first, [&] { return window.clientWidth() == 640; }));

    const platform::Rect monitor = window.displayBounds();
    EXPECT_EQ(monitor.width, 1280);
    EXPECT_EQ(monitor.height, 1024);

    setMainFullScreen(first, true);
    EXPECT_TRUE(waitFor(first,
                        [&] {
                            return window.clientWidth() == monitor.width &&
                                   window.clientHeight() == monitor.height;
                        }))
        << window.clientWidth() << "x" << window.clientHeight();
    setMainFullScreen(first, false);
    EXPECT_TRUE(
        waitFor(first, [&] { return window.clientWidth() == 640 && window.clientHeight() == 360; }))
        << window.clientWidth() << "x" << window.clientHeight();

    // A second start in a windowed run hands its arguments over and opens nothing.
    Engine second;
    second.arguments = {"second", "file.txt"};
    EXPECT_FALSE(createMainWindow(second, 640, 360));
    EXPECT_TRUE(second.shell->handedOver);
    EXPECT_TRUE(second.quitRequested);
    EXPECT_EQ(second.shell->window, nullptr);
    EXPECT_TRUE(waitFor(first, [&] { return first.shell->newArguments; }));
    EXPECT_EQ(first.arguments, (std::vector<EString>{"first", "second", "file.txt"}));
}

TEST(WindowSmoke, RealWindowUnderXvfb) {
    if (std::getenv(kChildVariable)) {
        checkRealWindow();
        return;
    }
    test::runUnderXvfb(kChildVariable, "1280x1024x24", "WindowSmoke.RealWindowUnderXvfb");
}

}  // namespace
}  // namespace tsumugi
