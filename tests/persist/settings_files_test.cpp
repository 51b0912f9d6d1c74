// The settings files in a running engine: where they live, loadSetting copying the
// current values, the files surviving a restart, damaged files reported once and
// survived, and the setting commands.
#include "persist/settings_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "core/startup.h"
#include "persist/settings_text.h"
#include "platform/fs.h"
#include "script/commands.h"
#include "text/message_window.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {
namespace fs = std::filesystem;

// Each test works in its own temporary tree, with a game folder and a data folder that
// XDG_DATA_HOME points into, so the lookup of the user data folder stays inside the tree. Calling
// start() again with the same root models a restart: the engine is new, and what it knows of the
// earlier run can come from the files alone.
class SettingsFiles : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tsumugi-settings-XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // writable array, and root is copied from it afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root + "/game");
        fs::create_directories(root + "/data");
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied before setenv, which may invalidate the pointer getenv returned. An unset and an
        // empty variable both give "" here, so hadXdg records which it was and TearDown can
        // restore that exact state.
        oldXdg = old ? old : "";
        hadXdg = old != nullptr;
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    }
    void TearDown() override {
        if (hadXdg)
            setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        // Deleting a folder's entries needs write permission on that folder, so the owner's rights
        // are given back before the tree is removed.
        fs::permissions(root + "/game", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }

    // A fresh engine as a new start of the game in root/game finds it.
    std::unique_ptr<Engine> start(const std::string& userDir = "") {
        auto e = std::make_unique<Engine>();
        // Headless dialogs answer themselves, so a command that asks something cannot block the
        // test. The virtual clock set next moves by sleep() and not by real time, which makes the
        // play time exact.
        e->dialogs.headless = true;
        e->clock.reset(true);
        e->dataDirectory = root + "/game/";
        // With a user folder given, both fields are set before loadSetting runs. Without one both
        // stay untouched, and loadSetting has to settle the folder itself.
        if (!userDir.empty()) e->options.userDirectory = e->userFolder = userDir;
        registerCommands(*e);
        // Both calls reach the same entry, so the script has two text blocks and two read flags.
        // The tests that use flags[0], flags[1] or a record of "=10" depend on this.
        e->loadedScripts[fileIdOf("script/0.txt")].add(0);
        e->loadedScripts[fileIdOf("script/0.txt")].add(5);
        return e;
    }
    void run(Engine& e, const char* name, std::string_view arguments = {}) {
        // Commands are keyed by the CRC32 of their name. The arguments go in as one text, with
        // strings in quotes and integer variables written as %0, %1.
        runOwnCommand(e, e.commandTable.at(crc32(name)), arguments);
    }
    template <class Fn>
    std::string errors(Fn&& body) {
        // GoogleTest allows one stderr capture at a time, so calls to errors() must not be nested.
        // A result of "" means that the body printed nothing there.
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        // The search resumes one character after the last hit, so overlapping hits count too: "aa"
        // is found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    void writePacked(const std::string& path, const std::string& text) {
        // An ofstream does not create missing folders, so they are made first. The temporary
        // stream closes at the end of its statement, and the file is complete on return.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << packData(text);
    }

    std::string root, oldXdg;
    bool hadXdg = false;
};

TEST_F(SettingsFiles, FirstStartAsksOnceThenKeepsTheAnswer) {
    auto first = start();
    const std::string asked = errors([&] { run(*first, "loadSetting", "\"maker\", \"game\""); });
    // Headless, the question takes the dialogs' default answer: the user data folder.
    EXPECT_EQ(count(asked, "[Confirm]"), 2u) << asked;
    const std::string expected = root + "/data/maker/game/";
    EXPECT_EQ(first->persist.saveDirectory, expected);
    EXPECT_EQ(first->userFolder, expected);
    // The answer is kept in the game folder, not in the folder that was chosen: "1" stands for the
    // user data folder, while an empty save.dat stands for the game folder.
    std::string marker;
    ASSERT_TRUE(platform::readWholeFile(root + "/game/save/save.dat", marker));
    EXPECT_EQ(marker, "1");
    run(*first, "saveSetting");
    EXPECT_TRUE(fs::exists(expected + "setting.dat"));

    auto second = start();
    // Silence proves that the marker answered the question. The first start printed two [Confirm]
    // lines for the same command.
    EXPECT_EQ(errors([&] { run(*second, "loadSetting", "\"maker\", \"game\""); }), "");
    EXPECT_EQ(second->persist.saveDirectory, expected);
}

TEST_F(SettingsFiles, TheGameFolderWhenChosenAndWritable) {
    fs::create_directories(root + "/game/save");
    std::ofstream(root + "/game/save/save.dat").close();  // empty: the game folder
    auto e = start();
    run(*e, "loadSetting", "\"maker\", \"game\"");
    EXPECT_EQ(e->persist.saveDirectory, root + "/game/save/");
    EXPECT_EQ(e->userFolder, "");

    // Installed read-only: the user data folder instead.
    fs::permissions(root + "/game/save", fs::perms::owner_write, fs::perm_options::remove);
    // Root may write whatever the permission bits say, so the fall back to the data folder cannot
    // be seen then and the rest is skipped. TearDown still runs after a skip.
    if (access((root + "/game/save").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root";
    auto readOnly = start();
    run(*readOnly, "loadSetting", "\"maker\", \"game\"");
    EXPECT_EQ(readOnly->persist.saveDirectory, root + "/data/maker/game/");
    // The marker inside this folder can be deleted again only once the folder is writable, and
    // TearDown gives rights back to its parent alone.
    fs::permissions(root + "/game/save", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(SettingsFiles, UserDirOverridesTheChoice) {
    const std::string dir = root + "/stick/";
    auto e = start(dir);
    // Nothing is asked, and the check for game/save below shows that no marker is left in the game
    // folder either.
    EXPECT_EQ(errors([&] { run(*e, "loadSetting", "\"maker\", \"game\""); }), "");
    EXPECT_EQ(e->persist.saveDirectory, dir);
    EXPECT_FALSE(fs::exists(root + "/game/save"));
    run(*e, "saveSetting");
    run(*e, "saveAlready");
    EXPECT_TRUE(fs::exists(dir + "setting.dat"));
    EXPECT_TRUE(fs::exists(dir + "already.dat"));
}

TEST_F(SettingsFiles, SettingsSurviveARestartAndReachTheCurrentValues) {
    const std::string dir = root + "/user/";
    {
        // The inner scope destroys this engine before the next one starts, so the values checked
        // below must have travelled through setting.dat.
        auto e = start(dir);
        run(*e, "loadSetting", "\"m\", \"g\"");
        run(*e, "setMessSpeed", "-1, 45");
        run(*e, "setAutoWait", "-1, 1200");
        // The flag is stored as 0 or 1: the 7 given here comes back as 1.
        run(*e, "setAlreadyReadSkip", "7");
        run(*e, "setConfirmDialog", "0, 16");  // index & 15: flag 0
        e->settings.FontColor2 = 0x123456;
        // The s_ prefix makes a named variable part of the settings file.
        e->variables.namedInts["s_cleared"] = 2;
        e->clock.sleep(61000);
        run(*e, "saveSetting");
    }
    auto e = start(dir);
    run(*e, "loadSetting", "\"m\", \"g\"");
    EXPECT_EQ(e->settings.TextSpeed, 45);
    // loadSetting does more than fill e->settings: it also hands the values to the running message
    // window, which keeps its own speed and wait time.
    EXPECT_EQ(e->messages.speed, 45);
    EXPECT_EQ(e->messages.autoWait, 1200);
    EXPECT_EQ(e->settings.AlreadyReadSkip, 1);
    EXPECT_EQ(e->settings.ConfirmSave, 0);
    EXPECT_EQ(e->settings.FontColor2, 0x123456u);
    ASSERT_NE(e->variables.findInt("s_cleared"), nullptr);
    EXPECT_EQ(*e->variables.findInt("s_cleared"), 2);
    // The play time carried over: 61 seconds, counted on from here.
    run(*e, "getTotalTime", "%0");
    // The command answers in whole seconds: 61000 ms slept before saving give 61, and the 2000 ms
    // slept below raise it to 63.
    EXPECT_EQ(e->variables.ints[0], 61);
    e->clock.sleep(2000);
    run(*e, "getTotalTime", "%0");
    EXPECT_EQ(e->variables.ints[0], 63);
}

TEST_F(SettingsFiles, ReadFlagsSurviveARestartAndAChangedGame) {
    const std::string dir = root + "/user/";
    {
        auto e = start(dir);
        // This block exists in the first engine only, so the record written below names a script
        // that the second engine does not know.
        e->loadedScripts[fileIdOf("script/old.txt")].add(3);
        run(*e, "loadSetting", "\"m\", \"g\"");
        e->loadedScripts[fileIdOf("script/0.txt")].flags[1] = 1;
        run(*e, "saveAlready");
    }
    auto e = start(dir);  // script/old.txt is no longer part of the game
    const std::string reported = errors([&] { run(*e, "loadSetting", "\"m\", \"g\""); });
    EXPECT_NE(reported.find(ulltos32(fileIdOf("script/old.txt")) + "が存在しなくなっています"),
              std::string::npos)
        << reported;
    EXPECT_EQ(e->loadedScripts[fileIdOf("script/0.txt")].flags, (std::vector<uint8_t>{0, 1}));
    run(*e, "getAlreadyReadFlag", "%0, %1");
    // The command gives the number of blocks read and then the total: one flag of two is set. The
    // block of the vanished script is not counted.
    EXPECT_EQ(e->variables.ints[0], 1);
    EXPECT_EQ(e->variables.ints[1], 2);
}

TEST_F(SettingsFiles, DamagedFilesAreReportedOnceAndSurvived) {
    const std::string dir = root + "/user/";
    // The packing is intact but two of the three values are bad: "lots" is no number and 500 is
    // above the volume range. TextSpeed must still arrive as 33.
    const std::string settings =
        packData("TextSpeed = 33\r\nAutoWait = lots\r\nBgmVolume = 500\r\n");
    struct Case {
        const char* name;
        std::string settingBytes, alreadyBytes;
    };
    std::string truncated = packData("TextSpeed = 33\r\n");
    truncated.resize(truncated.size() - 2);
    const Case cases[] = {
        {"bad values", settings, packData("junk\n")},
        {"not packed", "TextSpeed = 33\r\n", "S00=1\n"},
        {"truncated", truncated, truncated},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir + "setting.dat", std::ios::binary) << c.settingBytes;
        std::ofstream(dir + "already.dat", std::ios::binary) << c.alreadyBytes;
        auto e = start(dir);
        std::string reported = errors([&] {
            run(*e, "loadSetting", "\"m\", \"g\"");
            // The second load in the same engine meets the same damage and must stay quiet, so
            // each file name appears once in the combined output.
            run(*e, "loadSetting", "\"m\", \"g\"");
        });
        EXPECT_EQ(count(reported, "setting.dat"), 1u) << c.name << "\n" << reported;
        EXPECT_EQ(count(reported, "already.dat"), 1u) << c.name << "\n" << reported;
        EXPECT_EQ(e->settings.AutoWait, 500) << c.name;
        EXPECT_EQ(e->settings.BgmVolume, 80) << c.name;
        // Comparing the bytes picks out the "bad values" case, where the text can be unpacked and
        // 33 is taken. The other three cases are refused whole and leave the default of 20.
        EXPECT_EQ(e->settings.TextSpeed, c.settingBytes == settings ? 33 : 20) << c.name;
        // The engine goes on, and writing replaces the damaged files with good ones.
        run(*e, "saveSetting");
        auto again = start(dir);
        // Only setting.dat is looked for: already.dat was not rewritten in this loop, so its
        // damage may still be reported by the new engine.
        EXPECT_EQ(errors([&] { run(*again, "loadSetting", "\"m\", \"g\""); }).find("setting.dat"),
                  std::string::npos)
            << c.name;
    }
}

TEST_F(SettingsFiles, AFolderThatCannotBeMadeIsReportedOnce) {
    // A plain file stands where a parent folder is needed, so creating the folder fails even for
    // root, which permission bits would not achieve.
    std::ofstream(root + "/file").close();
    auto e = start(root + "/file/sub/");
    const std::string reported = errors([&] {
        run(*e, "loadSetting", "\"m\", \"g\"");
        run(*e, "saveSetting");
        run(*e, "saveAlready");
        run(*e, "saveSetting");
    });
    EXPECT_EQ(count(reported, "Failed to Create Folder"), 1u) << reported;
}

TEST_F(SettingsFiles, WritingReplacesTheFileWhole) {
    const std::string dir = root + "/user/";
    auto e = start(dir);
    run(*e, "loadSetting", "\"m\", \"g\"");
    run(*e, "setMessSpeed", "-1, 10");
    run(*e, "saveSetting");
    run(*e, "setMessSpeed", "-1, 11");
    run(*e, "saveSetting");
    // No temporary file is left beside it, and the file is the last one written.
    size_t files = 0;
    // The bool counts as 0 or 1. A temporary file left by either of the two writes would raise the
    // sum above 1.
    for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
    std::string stored, text;
    ASSERT_TRUE(platform::readWholeFile(dir + "setting.dat", stored));
    ASSERT_TRUE(unpackData(stored, 1 << 20, text));
    EXPECT_NE(text.find("TextSpeed = 11\r\n"), std::string::npos);
}

TEST_F(SettingsFiles, TheEngineWritesTheSettingsAndTheRecordAtTheEnd) {
    auto e = start(root + "/user/");
    shutdownEngine(*e);  // before loadSetting: nowhere to write, nothing written
    EXPECT_FALSE(fs::exists(root + "/user"));

    // The new engine is built before the assignment destroys the old one. They share the folder,
    // which the first shutdown left uncreated.
    e = start(root + "/user/");
    run(*e, "loadSetting", "\"m\", \"g\"");
    run(*e, "setMessSpeed", "-1, 7");
    e->loadedScripts[fileIdOf("script/0.txt")].flags[0] = 1;
    shutdownEngine(*e);
    std::string stored, text;
    ASSERT_TRUE(platform::readWholeFile(root + "/user/setting.dat", stored));
    ASSERT_TRUE(unpackData(stored, 1 << 20, text));
    EXPECT_NE(text.find("TextSpeed = 7\r\n"), std::string::npos);
    ASSERT_TRUE(platform::readWholeFile(root + "/user/already.dat", stored));
    ASSERT_TRUE(unpackData(stored, 1 << 20, text));
    // One digit per text block: flags[0] was set and flags[1] was not, which gives "10".
    EXPECT_EQ(text, "S" + ulltos32(fileIdOf("script/0.txt")) + "=10\n");
}

TEST_F(SettingsFiles, TakeOverLeavesTheGamesOwnFieldsAlone) {
    writePacked(root + "/other/save/setting.dat",
                "TotalTime = FFFF\r\nTextSpeed = 9\r\nsaveProtect=1,1,\r\nInteger=s_x=4,\r\n");
    auto e = start(root + "/user/");
    // loadSetting is not run first. Of the four entries only TextSpeed belongs to the player's
    // preferences; play time, save protection and s_ variables describe the other game's progress
    // and must not come over.
    ASSERT_TRUE(takeOverSettings(*e, root + "/other/save/setting.dat"));
    EXPECT_EQ(e->settings.TextSpeed, 9);
    EXPECT_EQ(e->settings.TotalTime, 0u);
    EXPECT_EQ(e->persist.saveProtect[0], 0);
    EXPECT_EQ(e->variables.findInt("s_x"), nullptr);
}

}  // namespace
}  // namespace tsumugi
