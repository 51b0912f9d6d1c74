/*
 * Checks how script errors are worded for each calling language and where reports end up: in
 * Information.txt, on standard error, or in a confirm box's answer. The ReportTest cases share a
 * fixture that gives each its own engine with headless dialogs and an empty folder for the log.
 * They set the script position or language on that engine, report something, then compare the
 * captured streams and the file. The last case covers the command name that those messages quote.
 */
#include "core/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tsumugi {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ReportTest : testing::Test {
    Engine engine;
    std::string folder;

    void SetUp() override {
        folder = testing::TempDir() + "report-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        // Information.txt is appended to, so a file left by an earlier run would break the exact
        // comparison.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        engine.dialogs.headless = true;
        engine.userFolder = folder;
        engine.slots[0].displayName = "script/0.txt";
        engine.slots[2].displayName = "Q1";
        setCommandName(engine, "sp_x");
    }
};

TEST_F(ReportTest, OwnLanguageErrorListsEveryCallingLevel) {
    InterpreterPosition& pos = engine.position;
    pos.gosubDepth = 2;
    pos.gosubFrames = {{4, 0, 0}, {9, 2, 0}};
    pos.callerFiles = {fileIdOf("script/0.txt"), 32};
    pos.slot = 2;
    pos.line = 6;
    // The literal is split because a hex escape takes every hex digit after it, and "bad" would be
    // read as part of \x46.
    const EString expected = "1\x81\x46" "bad value\r\n" + fileIdText(fileIdOf("script/0.txt")) +
                             "[5]\r\n10[10]\r\nQ1[7] sp_x";
    EXPECT_EQ(composeScriptError(engine, "bad value"), expected);
}

TEST_F(ReportTest, BridgeLanguagesLeadWithTheCommandName) {
    engine.callingLanguage = Language::Lua;
    EXPECT_EQ(composeScriptError(engine, "oops"), "2\x81\x46sp_x oops");
    engine.callingLanguage = Language::Squirrel;
    engine.squirrelErrorComposer = [](std::string_view m) { return "trace:" + EString(m); };
    EXPECT_EQ(composeScriptError(engine, "oops"), "3\x81\x46trace:oops");
}

TEST_F(ReportTest, ErrorBoxAppendsToInformationTxt) {
    testing::internal::CaptureStderr();
    errord(engine, "first", true);
    errorc(engine, "second", true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Error] first"), std::string::npos);
    EXPECT_EQ(readFile(folder + "Information.txt"),
              "first\n1\xef\xbc\x9asecond\r\nscript/0.txt[1] sp_x\n");
}

// Standard output is the game's own (print, the transcript); reports never mix into it.
TEST_F(ReportTest, WithoutTheBoxTheTextGoesToStandardError) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    errord(engine, "plain", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(folder + "Information.txt"));
}

TEST_F(ReportTest, MissingLogFolderStillShowsTheBox) {
    engine.userFolder = folder + "no/such/folder/";
    testing::internal::CaptureStderr();
    errord(engine, "still shown", true);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("still shown"), std::string::npos);
}

TEST_F(ReportTest, HeadlessConfirmAnswersTheConfiguredDefault) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(confirmBox(engine, "go on?"), platform::BoxResult::Yes);
    engine.dialogs.confirmDefault = platform::BoxResult::No;
    EXPECT_EQ(confirmBox(engine, "go on?"), platform::BoxResult::No);
    // A default of Cancel falls back to No when the box has no Cancel button.
    engine.dialogs.confirmDefault = platform::BoxResult::Cancel;
    EXPECT_EQ(confirmBox(engine, "go on?"), platform::BoxResult::No);
    EXPECT_EQ(confirmBox(engine, "go on?", "", "", "", true), platform::BoxResult::Cancel);
    // Ends the capture, since googletest allows only one at a time for a stream.
    testing::internal::GetCapturedStderr();
}

TEST(CommandName, IsCutToTheBuffer) {
    Engine engine;
    setCommandName(engine, std::string(300, 'a'));
    EXPECT_EQ(std::string(engine.currentCommandName), std::string(127, 'a'));
    setActiveEngine(&engine);
    // Compares pointers, not text: getErrorCmd must return the engine's own buffer.
    EXPECT_EQ(getErrorCmd(), engine.currentCommandName);
    // The engine is a local, so the global pointer must not outlive it.
    setActiveEngine(nullptr);
}

}  // namespace
}  // namespace tsumugi
