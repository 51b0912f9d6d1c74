// Full screen on a bare X server (no window manager to act on the request): the window must
// still cover the display and the picture fill it. Runs under xvfb-run; the screen is read
// back with Pillow's X grabber, independent of the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "game_runner.h"

namespace tsumugi::test {
namespace {

TEST(FullScreen, WithoutAWindowManagerThePictureFillsTheDisplay) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0 ||
        std::system("/usr/bin/python3 -c 'from PIL import ImageGrab' 2>/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run and python3-pil";
    const std::string dir = makeTempDir("fullscreen");
    // A red picture the size of the game screen, at its default place: it covers the screen.
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"from PIL import Image; import os; "
                         "os.makedirs('" +
                         dir +
                         "/image'); "
                         "Image.new('RGB', (320, 240), (255, 0, 0)).save('" +
                         dir + "/image/red.png')\"")
                  .status,
              0);
    writeFiles(dir + "/src", {{"script/0.txt",
                               "screen 320, 240\nsetFullScreen 1\nsp 1, \"image/red.png\"\ndraw\n"
                               "*loop\neventWait %0, %1, %2\ngoto *loop\n"}});
    ASSERT_EQ(runCommand(binaryPath("tsumugi-pack") + " script " + dir + "/script.dat " + dir +
                         "/src --from-utf8")
                  .status,
              0);
    // The screen is read until the picture shows (or 20 s pass), then the game is stopped.
    const std::string script = "export XDG_RUNTIME_DIR='" + dir +
                               "/run'; mkdir -m 700 \"$XDG_RUNTIME_DIR\"\n"
                               "'" +
                               binaryPath("tsumugi") + "' '" + dir +
                               "' --max-ms 60000 &\n"
                               "/usr/bin/python3 -c \"import time\n"
                               "from PIL import ImageGrab\n"
                               "for attempt in range(40):\n"
                               "    time.sleep(0.5)\n"
                               "    im = ImageGrab.grab(xdisplay='')\n"
                               "    w, h = im.size\n"
                               "    seen = [im.getpixel(p)[:3] for p in ((2, 2), (w - 3, 2), (2, h "
                               "- 3), (w - 3, h - 3))]\n"
                               "    if all(c == (255, 0, 0) for c in seen): break\n"
                               "print(w, h, *seen)\"\n"
                               "kill $!; wait\n";
    std::ofstream(dir + "/steps.sh") << script;
    const RunResult r =
        runCommand("xvfb-run -a -s '-screen 0 1024x768x24' bash '" + dir + "/steps.sh'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1024 768 (255, 0, 0) (255, 0, 0) (255, 0, 0) (255, 0, 0)\n") << r.err;
}

// The Screen menu in a real window: the shell tests that choose entries with the mouse and
// through their command ids, run again with an X window under Xvfb.
TEST(ScreenMenuWindow, MenuChoicesChangeTheSettingsAndTheRealWindow) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xvfb-run";
    const std::string dir = makeTempDir("menuwindow");
    const RunResult r =
        runCommand("cd '" + dir + "' && XDG_RUNTIME_DIR='" + dir +
                   "' TSUMUGI_REAL_WINDOW=1 xvfb-run -a -s "
                   "'-screen 0 1920x1080x24' '" +
                   binaryPath("tests/test_shell") +
                   "' --gtest_filter='Overlay.APlayerChoosesFullScreenThroughTheMenusWithTheMouse:"
                   "ScreenMenuTest.PresetsOfferedAreThoseThatFitAndChoosingOneSizesTheWindow:"
                   "ScreenMenuTest.CommandIdsChangeTheirSettings:"
                   "ScreenMenuTest.ScreenModeEntriesSwitchUnlessTogglingIsForbidden'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 4 tests."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tsumugi::test
