// The settings take-over: the candidates in a maker's folder, and the list over a headless
// window where a player picks a game (after saying no once) or ends and goes on with the
// defaults; what is taken reaches the settings and the window.
#include "shell/take_over.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "persist/settings_files.h"
#include "platform/events.h"
#include "platform/fs.h"
#include "render/compose.h"
#include "render/frame_fixture.h"
#include "shell/main_window.h"
#include "shell/message_pump.h"
#include "shell/shell_state.h"

namespace tsumugi {
namespace {

TEST(TakeOver, GamesAreTheFoldersAboveSaveHoldingSettingDat) {
    const std::string root =
        testing::TempDir() + "tsumugi_takeover_" + std::to_string(::getpid()) + "/";
    std::filesystem::remove_all(root);
    for (const char* file : {"alpha/save/setting.dat",       // a game
                             "beta/disc2/save/setting.dat",  // deeper: its path names it
                             "gamma/save/oldsetting.dat",    // like *setting.dat, not one
                             "delta/setting.dat",            // not in a save folder
                             "save/setting.dat",             // no folder above save
                             "new/save/setting.dat",         // the new game's own file
                             "epsilon/save/readme.txt"}) {
        std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
        std::ofstream(root + file) << "x";
    }
    const auto games = findTakeOverGames(root, root + "new/save/setting.dat");
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].name, "alpha");
    EXPECT_EQ(games[0].settingsPath, root + "alpha/save/setting.dat");
    EXPECT_EQ(games[1].name, "beta/disc2");
    EXPECT_TRUE(findTakeOverGames(root + "absent/", "").empty());
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tsumugi

namespace tsumugi::test {
namespace {

using namespace platform;

TEST(TakeOver, TheMakersFolderIsTheFirstFolderBelowTheUserDataFolder) {
    const struct {
        const char* save;
        const char* data;
        const char* maker;
    } cases[] = {
        {"/d/share/maker/game/", "/d/share/", "/d/share/maker/"},
        {"/d/share/maker/a/b/", "/d/share/", "/d/share/maker/"},
        {"/games/g/save/", "/d/share/", ""},  // the game folder
        {"/d/share/", "/d/share/", ""},       // nothing below the data folder
        {"/d/shared/maker/", "/d/share/", ""},
        {"/d/share/maker/game/", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makerFolderOf(c.save, c.data), c.maker) << c.save << " in " << c.data;
}

class TakeOverList : public FrameFixture {
  protected:
    void SetUp() override {
        FrameFixture::SetUp();
        data = dir + "data/";
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) oldData = old;
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        maker = data + "maker/";
        engine->persist.saveDirectory = maker + "new/";
        engine->persist.saveDirectoryKnown = true;
        std::filesystem::create_directories(engine->persist.saveDirectory);
    }
    void TearDown() override {
        if (oldData.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", oldData.c_str(), 1);
        FrameFixture::TearDown();
    }
    // Another game's settings file as the engine writes it.
    void otherGame(const std::string& name, int windowWidth, int fullMode) {
        Engine other;
        other.persist.saveDirectory = maker + name + "/save/";
        other.persist.saveDirectoryKnown = true;
        std::filesystem::create_directories(other.persist.saveDirectory);
        other.settings.WindowWidth = windowWidth;
        other.settings.WindowHeight = windowWidth * 9 / 16;
        other.settings.FullMode = fullMode;
        ASSERT_TRUE(writeSettingsFile(other));
    }
    void open() {
        run("screen", "1280,720");
        ASSERT_FALSE(engine->quitRequested);
        dialog = std::make_shared<TakeOverDialog>();
        dialog->games = takeOverCandidates(*engine);
        engine->shell->takeOver = dialog;
        frame();
        frame();  // a window sized to its contents shows from its second frame
    }
    void frame() {
        pumpAllMessages(*engine);
        presentClearFrame(*engine, 0xFF000000);
    }
    void click(const std::string& control) {
        int x = 0, y = 0;
        ASSERT_TRUE(takeOverControlCentre(*engine, control, x, y)) << control;
        postMessage(*engine, WM_MOUSEMOVE, 0, makeLParam(x, y));
        frame();
        postMessage(*engine, WM_LBUTTONDOWN, 0, makeLParam(x, y));
        postMessage(*engine, WM_LBUTTONUP, 0, makeLParam(x, y));
        frame();
        frame();  // the release: the click happens while this frame is built
        frame();  // and what it opened is drawn
    }
    void finish() {
        engine->shell->takeOver.reset();
        finishTakeOver(*engine, *dialog);
        pumpAllMessages(*engine);
    }
    std::string data, maker, oldData;
    std::shared_ptr<TakeOverDialog> dialog;
};

TEST_F(TakeOverList, APickedGamesSettingsReachTheSettingsAndTheWindow) {
    otherGame("alpha", 960, 2);
    otherGame("beta", 640, 4);
    open();
    ASSERT_EQ(dialog->games.size(), 2u);
    click("row1");
    EXPECT_EQ(dialog->stage, TakeOverDialog::AskTake);
    click("no");  // not that one: back to the list
    EXPECT_EQ(dialog->stage, TakeOverDialog::List);
    EXPECT_EQ(dialog->result, TakeOverDialog::Open);
    click("row0");
    click("yes");
    ASSERT_EQ(dialog->result, TakeOverDialog::Taken);
    EXPECT_EQ(dialog->games[size_t(dialog->chosen)].name, "alpha");
    finish();
    EXPECT_EQ(engine->settings.FullMode, 2);
    EXPECT_EQ(mainClientWidth(*engine), 960);
    EXPECT_EQ(mainClientHeight(*engine), 540);
    // Kept as this game's own settings: not offered again.
    EXPECT_TRUE(fileExists(engine->persist.saveDirectory + "setting.dat"));
    EXPECT_TRUE(takeOverCandidates(*engine).empty());
}

TEST_F(TakeOverList, EndingAsksAndThenGoesOnWithTheDefaults) {
    otherGame("alpha", 960, 2);
    open();
    click("end");
    EXPECT_EQ(dialog->stage, TakeOverDialog::AskNone);
    click("no");
    EXPECT_EQ(dialog->stage, TakeOverDialog::List);
    click("end");
    click("yes");
    ASSERT_EQ(dialog->result, TakeOverDialog::None);
    finish();
    EXPECT_EQ(engine->settings.FullMode, Settings{}.FullMode);
    EXPECT_EQ(mainClientWidth(*engine), 1280);
    EXPECT_TRUE(takeOverCandidates(*engine).empty());
}

TEST_F(TakeOverList, AFileThatIsNotASettingsFileIsReportedAndChangesNothing) {
    std::filesystem::create_directories(maker + "broken/save");
    std::ofstream(maker + "broken/save/setting.dat") << "not a settings file at all";
    open();
    ASSERT_EQ(dialog->games.size(), 1u);
    click("row0");
    click("yes");
    ASSERT_EQ(dialog->result, TakeOverDialog::Taken);
    finish();
    EXPECT_FALSE(engine->quitRequested);
    EXPECT_EQ(engine->settings.FullMode, Settings{}.FullMode);
    EXPECT_EQ(mainClientWidth(*engine), 1280);
}

TEST_F(TakeOverList, OfferedOnlyToAGameWithoutSettingsKeepingItsDataInTheMakersFolder) {
    otherGame("alpha", 960, 2);
    EXPECT_EQ(takeOverCandidates(*engine).size(), 1u);
    run("screen", "640,360");
    // Headless without --launcher: not shown, the game goes on.
    EXPECT_TRUE(runTakeOverIfDue(*engine));
    EXPECT_EQ(engine->shell->takeOver, nullptr);
    // Saves in the game folder, or in a folder given for the run: nothing to offer.
    engine->persist.saveDirectory = dir + "save/";
    EXPECT_TRUE(takeOverCandidates(*engine).empty());
    engine->persist.saveDirectory = maker + "new/";
    engine->options.userDirectory = dir;
    EXPECT_TRUE(takeOverCandidates(*engine).empty());
}

}  // namespace
}  // namespace tsumugi::test
