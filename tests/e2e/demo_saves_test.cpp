// The demo's save and load screens and the backlog's return to an earlier page, played
// headless: a game saved through the save screen in the red thread (after a return from
// the backlog) loads in a new run through the load screen and finishes with the same
// story; a protected slot refuses to be written over; a deleted slot is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "demo_play.h"
#include "persist/settings_text.h"
#include "platform/fs.h"

namespace tsumugi::test {
namespace {

// The story lines of a transcript: the game's own notices ("-- ... --") left out.
std::string story(const std::string& transcript) {
    std::istringstream in(transcript);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("-- ", 0) != 0) out += line + "\n";
    return out;
}

std::string lineAfter(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return "(no " + marker + ")";
    const size_t start = at + marker.size();
    return text.substr(start, text.find('\n', start) - start);
}

TEST(DemoSaves, TheSaveScreenKeepsTheRedThreadForTheNextRun) {
    const std::string user = makeTempDir("demo-saves-user") + "/";
    const std::string shots = makeTempDir("demo-saves");
    const RunResult saved = playDemo("save_screen_red", shots, user);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.err, "");

    // Enter in the backlog went back to the first page of the thread, shown as it was.
    const std::string firstPage = lineAfter(saved.out, "-- 赤い糸 --\n");
    EXPECT_EQ(lineAfter(saved.out, "-- この場面へ --\n"), firstPage) << saved.out;
    EXPECT_LT(shotDifference(shots + "/first_red.png", shots + "/returned.png"), 1.0 / 200);
    // Leaving the save screen shows the same message, unchanged.
    EXPECT_LT(shotDifference(shots + "/returned.png", shots + "/after_save.png"), 1.0 / 200);
    // Slot 2 was protected, so the second save went to slot 3, which was then deleted.
    EXPECT_NE(saved.out.find("-- セーブ No.2 --\n-- 保護 No.2 --\n"), std::string::npos);
    EXPECT_NE(saved.out.find("-- No.2 は保護されています --\n-- セーブ No.3 --\n-- 削除 No.3 --\n"),
              std::string::npos)
        << saved.out;
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(user + "save002.dat"));
    EXPECT_TRUE(fs::exists(user + "thumb002.png"));
    EXPECT_FALSE(fs::exists(user + "save003.dat"));
    EXPECT_FALSE(fs::exists(user + "thumb003.png"));
    std::string stored, settings;
    ASSERT_TRUE(platform::readWholeFile(user + "setting.dat", stored));
    ASSERT_TRUE(unpackData(stored, 1 << 20, settings));
    EXPECT_NE(settings.find("saveProtect=0,0,1,0,"), std::string::npos);

    const RunResult loaded = playDemo("load_screen_red", shots, user);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.err, "");
    // From the loaded page on, the story is the one the first run told after its return.
    const std::string load = "-- ロード No.2 --\n";
    const size_t resumed = loaded.out.find(load);
    ASSERT_NE(resumed, std::string::npos) << loaded.out;
    const size_t returned = saved.out.find("-- この場面へ --\n");
    ASSERT_NE(returned, std::string::npos);
    EXPECT_EQ(story(loaded.out.substr(resumed + load.size())), story(saved.out.substr(returned)));
    EXPECT_EQ(loaded.out.find("-- 青い糸 --"), std::string::npos);
    EXPECT_LT(shotDifference(shots + "/after_save.png", shots + "/loaded.png"), 1.0 / 200);
}

}  // namespace
}  // namespace tsumugi::test
