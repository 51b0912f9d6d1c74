// The window procedure's records for the event wait and its own actions, driven by
// posted messages.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "image/image_buffer.h"
#include "shell_fixture.h"

namespace tsumugi::test {
namespace {

using namespace platform;
using WindowProc = ShellFixture;

// Drives the window procedure by posting messages and pumping them, then reads what they left in
// the shell's record, the settings or the window. The effects are checked after a pump, never
// straight after a post, and messages are taken in the order posted. The close and Alt+Enter tests
// put the fields they check back between steps, so an old value cannot pass for a new one. The
// Screenshot tests add a temporary user folder and look at the files left in it. Bit 29 of lParam
// is the one Windows sets in WM_SYSKEYDOWN while Alt is held.
constexpr intptr_t kAltDown = intptr_t{1} << 29;

TEST_F(WindowProc, CloseIsRecordedNotCarriedOut) {
    openWindow();
    postMessage(engine, WM_CLOSE);
    // False means that no quit was met. The close only raises a flag: the window still exists and
    // the run goes on.
    EXPECT_FALSE(pumpOneMessage(engine));
    EXPECT_TRUE(shell().closeRequested);
    EXPECT_FALSE(shell().closeWhileMinimised);
    EXPECT_FALSE(engine.quitRequested);
    EXPECT_NE(shell().window, nullptr);

    // Cleared so that the second close has to raise it again. The minimise must be queued before
    // the close, because closeWhileMinimised tells the state at the time the close is handled.
    shell().closeRequested = false;
    postMessage(engine, WM_SIZE, SIZE_MINIMIZED, 0);
    postMessage(engine, WM_CLOSE);
    pumpAllMessages(engine);
    EXPECT_TRUE(shell().closeRequested);
    EXPECT_TRUE(shell().closeWhileMinimised);
}

// The pump returns true once it meets WM_QUIT, and the message's wParam becomes the exit code.
TEST_F(WindowProc, QuitEndsTheRunWithItsCode) {
    postMessage(engine, WM_QUIT, 3);
    postMessage(engine, WM_CLOSE);
    EXPECT_TRUE(pumpAllMessages(engine));
    EXPECT_EQ(engine.exitCode, 3);
    EXPECT_FALSE(shell().closeRequested);  // nothing after the quit is pumped
}

TEST_F(WindowProc, DestroyPostsTheQuit) {
    postMessage(engine, WM_DESTROY);
    Message m;
    ASSERT_TRUE(pumpMessage(engine, m));
    EXPECT_TRUE(engine.quitRequested);
    // The first pump handled WM_DESTROY, which set quitRequested and queued a WM_QUIT. This one
    // fetches it; pumpMessage returns true for a quit as well, so true here means only that a
    // message was taken.
    ASSERT_TRUE(pumpMessage(engine, m));
    EXPECT_EQ(m.message, WM_QUIT);
}

TEST_F(WindowProc, TheFirstDroppedFileIsRecorded) {
    Message drop;
    drop.message = WM_DROPFILES;
    // Two names in one drop show that the second is ignored. The empty drop is posted last, as
    // only then could it wipe the record.
    drop.files = {"C:/a/first.png", "second.png"};
    shell().messages.postMessage(drop);
    Message empty;
    empty.message = WM_DROPFILES;  // a drop with no file leaves the record alone
    shell().messages.postMessage(empty);
    pumpAllMessages(engine);
    EXPECT_TRUE(shell().fileDropped);
    EXPECT_EQ(shell().droppedFile, "C:/a/first.png");
}

TEST_F(WindowProc, ArgumentsOfALaterStartAreAppended) {
    engine.arguments = {"tsumugi"};
    Message copy;
    copy.message = WM_COPYDATA;
    copy.wParam = 3;
    // The text is split at commas, and the empty part between two of them is kept as an argument
    // of its own. The four parts go behind the existing "tsumugi" with their bytes unchanged.
    copy.text = "/usr/bin/tsumugi,save,,\x83\x51\x81\x5B\x83\x80";  // ゲーム
    shell().messages.postMessage(copy);
    pumpAllMessages(engine);
    const std::vector<EString> expected = {"tsumugi", "/usr/bin/tsumugi", "save", "",
                                           "\x83\x51\x81\x5B\x83\x80"};
    EXPECT_EQ(engine.arguments, expected);
    EXPECT_TRUE(shell().newArguments);
}

TEST_F(WindowProc, ActivationAndPostedValuesAreRecorded) {
    postMessage(engine, WM_ACTIVATE, WA_INACTIVE);
    pumpAllMessages(engine);
    EXPECT_FALSE(shell().active);
    postMessage(engine, WM_ACTIVATE, WA_ACTIVE);
    // Two values before one pump: both must be kept, in posting order, rather than the later
    // replacing the earlier.
    postMessage(engine, kMsgShellValue, 42);
    postMessage(engine, kMsgShellValue, 7);
    pumpAllMessages(engine);
    EXPECT_TRUE(shell().active);
    EXPECT_EQ(shell().postedValues, (std::vector<int32_t>{42, 7}));
}

TEST_F(WindowProc, AltEnterTogglesFullScreenUnlessForbidden) {
    openWindow();
    const struct {
        bool forbidden;
        intptr_t lParam;
        bool expected;
    } cases[] = {{false, kAltDown, true}, {true, kAltDown, false}, {false, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "forbidden " << c.forbidden << " alt " << c.lParam);
        // The first row leaves the window in full screen, so the mode and the pending value are
        // put back for each row. Without this the later rows, which expect no change, would see
        // the first row's result.
        setMainFullScreen(engine, false);
        shell().pendingFullScreen = -1;
        shell().fullScreenForbidden = c.forbidden;
        postMessage(engine, WM_SYSKEYDOWN, VK_RETURN, c.lParam);
        pumpAllMessages(engine);
        EXPECT_EQ(isMainFullScreen(engine), c.expected);
        EXPECT_EQ(shell().pendingFullScreen, c.expected ? 1 : -1);
    }
}

TEST_F(WindowProc, DraggingKeepsTheAspectWithinTheLimits) {
    openWindow(640, 360);
    shell().limits = {{320, 180}, {800, 450}};
    // The window is given its size first and the message then reports it. Only the width moved, by
    // 80, so it leads and the height becomes 720 x 9 / 16 = 405. The corrected size, not the
    // reported one, goes into the settings.
    shell().window->setClientSize(720, 360);  // as the player left it
    postMessage(engine, WM_SIZE, SIZE_RESTORED, makeLParam(720, 360));
    pumpAllMessages(engine);
    EXPECT_EQ(mainClientWidth(engine), 720);
    EXPECT_EQ(mainClientHeight(engine), 405);
    EXPECT_EQ(engine.settings.WindowWidth, 720);
    EXPECT_EQ(engine.settings.WindowHeight, 405);

    // Starting from 720x405, the width asks for 1000 and is held at the limit of 800, which brings
    // the height to 450.
    shell().window->setClientSize(1000, 405);
    postMessage(engine, WM_SIZE, SIZE_RESTORED, makeLParam(1000, 405));
    pumpAllMessages(engine);
    EXPECT_EQ(mainClientWidth(engine), 800);
    EXPECT_EQ(mainClientHeight(engine), 450);
}

TEST_F(WindowProc, ResizeReachesTheRendererOncePerSize) {
    openWindow(640, 360);
    int calls = 0;
    // Set after openWindow, so that a resize during opening is not counted. The second, equal
    // message must add no call; notifiedWidth holds the size last passed on.
    shell().onClientResized = [&](Engine&) { ++calls; };
    shell().window->setClientSize(960, 540);
    postMessage(engine, WM_SIZE, SIZE_RESTORED, makeLParam(960, 540));
    postMessage(engine, WM_SIZE, SIZE_RESTORED, makeLParam(960, 540));
    pumpAllMessages(engine);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(shell().notifiedWidth, 960);
}

class Screenshot : public ShellFixture {
  protected:
    std::string folder;
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal. The slash added below matters, as other paths are appended
        // to the folder directly.
        char pattern[] = "/tmp/tsumugi-shot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        engine.userFolder = folder;
    }
    // Gives an empty list when the image folder does not exist, so a test for "nothing written"
    // passes whether or not the folder was made. Names come in directory order, which is not
    // sorted.
    std::vector<std::string> files() {
        std::vector<std::string> out;
        if (DIR* d = opendir((folder + "image").c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }
};

TEST_F(Screenshot, F6WritesTheCapturedFrameAsPng) {
    int captured = 0;
    shell().captureScreen = [&](Engine&) {
        ++captured;
        ImageBuffer* image = createImage(8, 4, 24);
        return image;
    };
    postMessage(engine, WM_KEYDOWN, VK_F6);
    pumpAllMessages(engine);
    EXPECT_EQ(captured, 1);
    const auto names = files();
    ASSERT_EQ(names.size(), 1u);
    // The 14 digits are year, month, day, hour, minute and second. The time is the real one, so
    // only the pattern can be checked.
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(image\d{14}\.png)"))) << names[0];
    FILE* f = std::fopen((folder + "image/" + names[0]).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[8] = {};
    EXPECT_EQ(std::fread(head, 1, 8, f), 8u);
    std::fclose(f);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, which puts the P at index
    // 1.
    EXPECT_EQ(head[1], 'P');
}

TEST_F(Screenshot, NothingToCaptureWritesNothing) {
    // For this key press the test installs no capture callback; further down one is installed that
    // returns null. Neither may leave a file.
    postMessage(engine, WM_KEYDOWN, VK_F6);
    pumpAllMessages(engine);
    EXPECT_TRUE(files().empty());
    shell().captureScreen = [](Engine&) -> ImageBuffer* { return nullptr; };
    EXPECT_FALSE(takeScreenshot(engine));
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace tsumugi::test
