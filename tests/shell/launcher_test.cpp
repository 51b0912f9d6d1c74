// The launcher: its resolution list for desktops of several sizes, switching the aspect,
// the dialog used with the mouse over a headless window, and what "Start" applies.
#include "shell/launcher.h"

#include <memory>

#include "platform/events.h"
#include "render/compose.h"
#include "render/frame_fixture.h"
#include "shell/main_window.h"
#include "shell/message_pump.h"
#include "shell/shell_state.h"

namespace tsumugi::test {
namespace {

using namespace platform;

struct ListCase {
    int desktopW, desktopH;
    int enabled;   // how many presets, from the smallest, can be chosen
    int dbdWidth;  // the preset marked ":DBD" (0: none)
};

TEST(LauncherResolutions, DisabledAndDotByDotFollowTheDesktop) {
    const ListCase cases[] = {
        {1920, 1080, 7, 1920},  // 640 ... 1920 wide; 1920x1080 is the display itself
        {1366, 768, 5, 0},      // up to 1280x720
        {1280, 720, 5, 1280},  {3840, 2160, 10, 0},  // every preset; none is the display
        {800, 600, 2, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desktopW << "x" << c.desktopH);
        const auto list = launcherResolutions(1280, 720, c.desktopW, c.desktopH);
        ASSERT_EQ(list.size(), 10u);
        int enabled = 0, dbd = 0;
        for (const LauncherResolution& r : list) {
            enabled += r.enabled;
            if (r.dbd) dbd = r.width;
        }
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(dbd, c.dbdWidth);
        for (int i = 0; i < c.enabled; ++i) EXPECT_TRUE(list[size_t(i)].enabled) << i;
    }
}

TEST(LauncherResolutions, TheOtherAspectKeepsTheWidthItCanShow) {
    // 4:3 presets of a 1280-wide game on a 1366x768 desktop: 640x480, 800x600, 960x720 fit.
    const auto narrow = launcherResolutions(1280, 960, 1366, 768);
    EXPECT_EQ(counterpartWidth(960, narrow), 960);
    EXPECT_EQ(counterpartWidth(1280, narrow), 960);  // too tall at 4:3: the next one down
    EXPECT_EQ(counterpartWidth(100, narrow), 640);   // below every preset: the smallest
    EXPECT_EQ(counterpartWidth(1280, {}), 0);
}

class LauncherDialogTest : public FrameFixture {
  protected:
    void open(bool dualAspect) {
        run("screen", "1280,720");
        ASSERT_FALSE(engine->quitRequested);
        engine->shell->dualAspect = dualAspect;
        dialog = std::make_shared<LauncherDialog>();
        dialog->resolution = 1280;
        engine->shell->launcher = dialog;
        frame();
        frame();  // a window sized to its contents shows from its second frame
    }
    void frame() {
        pumpAllMessages(*engine);
        presentClearFrame(*engine, 0xFF000000);
    }
    void click(const std::string& control) {
        int x = 0, y = 0;
        ASSERT_TRUE(launcherControlCentre(*engine, control, x, y)) << control;
        postMessage(*engine, WM_MOUSEMOVE, 0, makeLParam(x, y));
        frame();
        postMessage(*engine, WM_LBUTTONDOWN, 0, makeLParam(x, y));
        postMessage(*engine, WM_LBUTTONUP, 0, makeLParam(x, y));
        frame();
        frame();
    }
    std::shared_ptr<LauncherDialog> dialog;
};

TEST_F(LauncherDialogTest, RadiosAndButtonsAnswerTheMouse) {
    open(true);
    // The virtual display is 1920x1080: its preset is marked, the larger ones are off.
    int x = 0, y = 0;
    EXPECT_TRUE(launcherControlCentre(*engine, "1920", x, y));
    click("full");
    EXPECT_EQ(dialog->fullScreen, 1);
    click("960");
    EXPECT_EQ(dialog->resolution, 960);
    click("2240");  // larger than the display: stays as it was
    EXPECT_EQ(dialog->resolution, 960);
    click("narrow");
    EXPECT_EQ(dialog->aspect, 1);
    EXPECT_EQ(dialog->resolution, 960);  // 960x720 shows on the display too
    click("start");
    EXPECT_EQ(dialog->result, LauncherDialog::Start);
}

TEST_F(LauncherDialogTest, WithoutTheSettingToolThereIsNoSettingButton) {
    open(false);
    int x = 0, y = 0;
    EXPECT_FALSE(launcherControlCentre(*engine, "setting", x, y));
    EXPECT_FALSE(launcherControlCentre(*engine, "narrow", x, y));  // one aspect only
    click("end");
    EXPECT_EQ(dialog->result, LauncherDialog::End);
}

TEST_F(LauncherDialogTest, StartAppliesTheChoice) {
    open(false);
    engine->shell->launcher.reset();
    LauncherDialog d;
    d.resolution = 960;
    d.resolutionWindow = 1;
    d.startingSetUp = 1;  // the box is off without the settings tool
    applyLauncherChoice(*engine, d);
    pumpAllMessages(*engine);
    EXPECT_EQ(engine->settings.Resolution, 960);
    EXPECT_EQ(engine->settings.StartingSetUp, 0);
    EXPECT_EQ(mainClientWidth(*engine), 960);
    EXPECT_EQ(mainClientHeight(*engine), 540);
    d.fullScreen = 1;
    applyLauncherChoice(*engine, d);
    EXPECT_TRUE(isMainFullScreen(*engine));
}

TEST_F(LauncherDialogTest, NotShownUnlessDueAndAsked) {
    run("screen", "640,360");
    engine->persist.saveDirectoryKnown = true;
    engine->settings.StartingSetUp = 1;
    // Headless without --launcher: skipped, the game goes on.
    EXPECT_TRUE(runLauncherIfDue(*engine));
    EXPECT_FALSE(engine->quitRequested);
    EXPECT_EQ(engine->shell->launcher, nullptr);
}

}  // namespace
}  // namespace tsumugi::test
