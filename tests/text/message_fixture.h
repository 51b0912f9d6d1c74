// A headless engine with the message commands and a message window whose font is
// fixed-pitch (a face name outside the font list), so positions follow the column grid.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/engine.h"
#include "platform/fs.h"
#include "script/commands.h"
#include "text/font_state.h"
#include "text/layout.h"
#include "text/message_window.h"

namespace tsumugi::test {

class MessageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("tsumugi_message_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        engine.dialogs.headless = true;
        engine.userFolder = root.string() + "/";
        engine.dataDirectory = root.string() + "/";
        engine.clock.reset(true);
        registerCommands(engine);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    void run(const char* name, std::string_view arguments = {}) {
        runOwnCommand(engine, engine.commandTable.at(crc32(name)), arguments);
    }
    // A window of `columns` full-width characters at the default size 26 and spacing 2.
    void createWindow(int columns) {
        run("setMessWH", std::to_string(columns) + ", 16, 26, 26, 0, 2");
        run("setMessCreate", "200, 100");
        ASSERT_NE(main(), nullptr);
    }
    // Lays out one script line; the next script lines are not blank unless said so.
    bool layout(std::string_view line, size_t next = 1, size_t afterNext = 1) {
        return layoutText(engine, line, next, afterNext);
    }
    CString* main() { return engine.fonts->mainLayer.get(); }
    // The text of the backlog entry being written.
    EString& logText() { return engine.backlog.current().text; }
    CString* ruby() { return engine.fonts->rubyLayer.get(); }
    std::string information() {
        std::string text;
        platform::readWholeFile(engine.userFolder + "Information.txt", text);
        return text;
    }

    std::filesystem::path root;
    Engine engine;
};

// Shift-JIS texts used by the tests.
inline constexpr char kA[] = "\x82\xa0";       // あ
inline constexpr char kI[] = "\x82\xa2";       // い
inline constexpr char kU[] = "\x82\xa4";       // う
inline constexpr char kE[] = "\x82\xa6";       // え
inline constexpr char kComma[] = "\x81\x41";   // 、
inline constexpr char kPeriod[] = "\x81\x42";  // 。
inline constexpr char kOpen[] = "\x81\x75";    // 「
inline constexpr char kClose[] = "\x81\x76";   // 」

inline std::string cat(std::initializer_list<const char*> parts) {
    std::string s;
    for (const char* p : parts) s += p;
    return s;
}

}  // namespace tsumugi::test
