// The "Screen" menu: its entries and labels, and each command id as the player's choice
// arrives (WM_COMMAND through the pump), on a headless window.
#include "shell/screen_menu.h"

#include <filesystem>

#include "shell_fixture.h"

namespace tsumugi::test {
namespace {

// Covers the screen menu from the player's side: tests build the menu to read its labels, check
// marks and greying, or send a command id as a window message and then look at the settings and
// the window. A built menu is a snapshot, so a change shows only in one built after it. Ids within
// a group are offsets from the group's first id, as kMenuPresetFirst + 4 is 1280x720. GoogleTest
// makes a new fixture for each test, so settings never carry over from one test to the next.
class ScreenMenuTest : public ShellFixture {
  protected:
    // Posting only queues the command; pumping here lets the caller read its effects as soon as
    // this returns.
    void choose(int id) {
        postMessage(engine, platform::WM_COMMAND, uintptr_t(id));
        pumpAllMessages(engine);
    }
    // Searches the submenus, then the two top-level lists, and gives null when the entry is not
    // offered. The result points into the menu passed in, so with a temporary menu it is good only
    // within the same expression; keep the menu in a variable to hold on to an entry.
    const MenuEntry* entry(const ScreenMenu& menu, int id) {
        for (const SubMenu& s : menu.submenus)
            for (const MenuEntry& e : s.entries)
                if (e.id == id) return &e;
        for (const auto* list : {&menu.items, &menu.barItems})
            for (const MenuEntry& e : *list)
                if (e.id == id) return &e;
        return nullptr;
    }
};

TEST_F(ScreenMenuTest, LabelsFollowTheMessageLanguageOnceSetMenuTextRebuildsTheMenu) {
    EXPECT_EQ(buildScreenMenu(engine).title, "画面");
    engine.messageLanguage.prefix = "en/";
    EXPECT_EQ(buildScreenMenu(engine).title, "画面");  // not before the rebuild
    run("setMenuText", "");
    const ScreenMenu en = buildScreenMenu(engine);
    EXPECT_EQ(en.title, "Screen");
    EXPECT_EQ(en.submenus[0].label, "Screen Mode");
    EXPECT_EQ(entry(en, kMenuOpenFolder)->label, "Open storage location");
    // A second switch shows that each rebuild replaces the text, not only the first one.
    engine.messageLanguage.prefix = "ja/";
    run("setMenuText", "");
    EXPECT_EQ(entry(buildScreenMenu(engine), kMenuTopMost)->label, "常に最前面で表示");
}

TEST_F(ScreenMenuTest, AspectEntriesOnlyForGamesWithTwoAspects) {
    openWindow();
    EXPECT_EQ(entry(buildScreenMenu(engine), kMenuAspectNarrow), nullptr);
    shell().dualAspect = true;
    const ScreenMenu menu = buildScreenMenu(engine);
    const MenuEntry* narrow = entry(menu, kMenuAspectNarrow);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->label, "アスペクト比  4:3");
    choose(kMenuAspectNarrow);
    EXPECT_EQ(engine.settings.ScreenAspect, 1);
    EXPECT_EQ(mainClientHeight(engine), 960);  // 1280 wide at 4:3
    EXPECT_TRUE(entry(buildScreenMenu(engine), kMenuAspectNarrow)->checked);
}

TEST_F(ScreenMenuTest, PresetsOfferedAreThoseThatFitAndChoosingOneSizesTheWindow) {
    openWindow();  // the headless display is 1920x1080
    const ScreenMenu menu = buildScreenMenu(engine);
    EXPECT_NE(entry(menu, kMenuPresetFirst + 6), nullptr);  // 1920x1080 fits exactly
    EXPECT_EQ(entry(menu, kMenuPresetFirst + 7), nullptr);  // 2240x1260 does not
    EXPECT_EQ(entry(menu, kMenuPresetFirst + 4)->label, "1280x720");
    // The window opened at 1280x720, so the preset of that size is the one marked.
    EXPECT_TRUE(entry(menu, kMenuPresetFirst + 4)->checked);
    EXPECT_EQ(entry(menu, kMenuFixedSize)->label, "サイズ固定(1280x720)");
    choose(kMenuPresetFirst);
    EXPECT_EQ(mainClientWidth(engine), 640);
    EXPECT_EQ(mainClientHeight(engine), 360);
    EXPECT_EQ(engine.settings.WindowWidth, 640);
    // The id is sent although the menu has no such entry, so the handler has to refuse it by
    // itself and not count on the menu leaving it out.
    choose(kMenuPresetFirst + 8);  // not offered: nothing happens
    EXPECT_EQ(mainClientWidth(engine), 640);
}

// The member pointer lets one loop check different settings, as long as they are plain int members
// of Settings.
struct SettingCase {
    int id;
    int Settings::*setting;
    int before, after;
};

// The rows share one engine and run in order, so each "before" is a default or what an earlier row
// left: FullMode goes 3, 4, 1. Moving or adding a row can break later ones. Equal "before" and
// "after" mean the command must be refused, as with kMenuBarFixed once kMenuBarShown has turned
// the bar off.
TEST_F(ScreenMenuTest, CommandIdsChangeTheirSettings) {
    openWindow();
    const SettingCase cases[] = {
        {kMenuFixedSize, &Settings::WindowChange, 0, 1},
        {kMenuKeepPosition, &Settings::WindowPos, 0, 1},
        {kMenuCentre, &Settings::WindowPos, 1, 0},
        {kMenuTopMost, &Settings::WindowMost, 0, 1},
        {kMenuTopMost, &Settings::WindowMost, 1, 0},
        {kMenuFullModeFirst + 4, &Settings::FullMode, 3, 4},
        {kMenuFullModeFirst + 1, &Settings::FullMode, 4, 1},
        {kMenuFilterFirst + 1, &Settings::Interpolation, 2, 1},
        {kMenuFilterFirst + 7, &Settings::Interpolation, 1, 1},  // no shaders without a device
        {kMenuVSyncFirst, &Settings::VSyncWait, 1, 0},
        {kMenuVSyncFirst + 2, &Settings::VSyncWait, 0, 0},  // greyed: no raster position
        {kMenuBarFixed, &Settings::MenuLock1, 1, 0},
        {kMenuBarShown, &Settings::WindowMenu, 1, 0},
        {kMenuBarFixed, &Settings::MenuLock1, 0, 0},  // greyed while the bar is off
        {kMenuBarShown, &Settings::WindowMenu, 0, 1},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.id);
        EXPECT_EQ(engine.settings.*c.setting, c.before);
        choose(c.id);
        EXPECT_EQ(engine.settings.*c.setting, c.after);
    }
}

TEST_F(ScreenMenuTest, ScreenModeEntriesSwitchUnlessTogglingIsForbidden) {
    openWindow();
    shell().fullScreenForbidden = true;
    EXPECT_FALSE(entry(buildScreenMenu(engine), kMenuFullScreen)->enabled);
    // Greying the entry is not enough: the command itself must also do nothing while switching is
    // forbidden.
    choose(kMenuFullScreen);
    EXPECT_FALSE(isMainFullScreen(engine));
    shell().fullScreenForbidden = false;
    choose(kMenuFullScreen);
    EXPECT_TRUE(isMainFullScreen(engine));
    EXPECT_EQ(shell().pendingFullScreen, 1);  // the game hears of the player's switch
    EXPECT_TRUE(entry(buildScreenMenu(engine), kMenuFullScreen)->checked);
    choose(kMenuWindow);
    EXPECT_FALSE(isMainFullScreen(engine));
    EXPECT_EQ(mainClientWidth(engine), 1280);
}

TEST_F(ScreenMenuTest, OpenStorageLocationMakesTheImageFolderAndOpensIt) {
    const std::string dir = testing::TempDir() + "tsumugi_menu_open/";
    // Clears what an earlier run may have left, since an old image folder would let the test pass
    // without the command making one.
    std::filesystem::remove_all(dir);
    engine.userFolder = dir;
    shell().folderOpener = "true";
    choose(kMenuOpenFolder);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "image"));
    std::filesystem::remove_all(dir);
}

// Calls the handler directly because its return value, which says whether the id was the menu's,
// is not visible through the pump.
TEST_F(ScreenMenuTest, UnknownIdsAreNotTheMenus) {
    EXPECT_FALSE(screenMenuCommand(engine, 5));
    EXPECT_FALSE(screenMenuCommand(engine, 99));
}

}  // namespace
}  // namespace tsumugi::test
