// The bundled demo game played to its end headless, once down each branch of its choice:
// the red thread by mouse, the blue thread by keyboard (with a look at the backlog). The
// transcript must follow the branch, and the screenshots taken along the way must match
// the reference pictures in tests/fixtures/golden/demo (kept at a quarter size; see
// golden_picture.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demo_play.h"
#include "game_runner.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "persist/settings_text.h"
#include "platform/fs.h"

namespace tsumugi::test {
namespace {

TEST(DemoGame, RedThreadByMouse) {
    const std::string shots = makeTempDir("demo-red");
    const RunResult r = playDemo("red", shots, makeTempDir("demo-red-user"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("【かいと】赤い糸と、青い糸。どちらも一巻きずつしかありません。\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("-- 赤い糸 --\n【語り手】つむぎは赤い糸を手に、"), std::string::npos);
    EXPECT_EQ(r.out.find("-- 青い糸 --"), std::string::npos);
    EXPECT_NE(r.out.find("=== おわり ===\n=== またいつか ===\n"), std::string::npos);
    for (const char* name : {"title", "choice", "dialogue", "ending"})
        expectLikeGolden(shots + "/" + name + ".png", std::string("red_") + name + ".png");
}

TEST(DemoGame, BlueThreadByKeyboard) {
    const std::string shots = makeTempDir("demo-blue");
    const RunResult r = playDemo("blue", shots, makeTempDir("demo-blue-user"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("-- 青い糸 --\n【語り手】つむぎは青い糸を選び、"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("-- 赤い糸 --"), std::string::npos);
    EXPECT_NE(r.out.find("=== おわり ===\n=== またいつか ===\n"), std::string::npos);
    expectLikeGolden(shots + "/night.png", "blue_night.png");
    // The right button opened the backlog on the page before: its thumbnail and text.
    expectLikeGolden(shots + "/backlog.png", "blue_backlog.png");
    // Two pages further back, a page with ruby reads as the player saw it: the base
    // text, not the {base/reading} markup.
    expectLikeGolden(shots + "/backlog_ruby.png", "blue_backlog_ruby.png");
}

// A second play-through remembers the first: Skip runs through the common part read on
// the red thread and stops at the first page of the blue one, which was never read.
TEST(DemoGame, SecondPlayThroughSkipsToTheNewBranch) {
    const std::string user = makeTempDir("demo-second-user");
    const RunResult first = playDemo("red", makeTempDir("demo-first"), user);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.find("-- スキップ --"), std::string::npos);

    const std::string shots = makeTempDir("demo-second");
    const RunResult r = playDemo("second", shots, user);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const size_t skip = r.out.find("-- スキップ --\n");
    const size_t branch = r.out.find("-- 青い糸 --\n【語り手】つむぎは青い糸を選び、");
    ASSERT_NE(skip, std::string::npos) << r.out;
    ASSERT_NE(branch, std::string::npos) << r.out;
    EXPECT_LT(skip, r.out.find("【かいと】赤い糸と、青い糸。")) << r.out;
    // The stop comes with the first new page and not a page later.
    const size_t stop = r.out.find("-- スキップおわり --\n");
    ASSERT_NE(stop, std::string::npos) << r.out;
    EXPECT_GT(stop, branch);
    EXPECT_LT(stop, r.out.find("【かいと】星の")) << r.out;
    EXPECT_NE(r.out.find("=== おわり ===\n=== またいつか ===\n"), std::string::npos);
    // The settings screen's change was kept in setting.dat.
    std::string stored, text;
    ASSERT_TRUE(platform::readWholeFile(user + "/setting.dat", stored));
    ASSERT_TRUE(unpackData(stored, 1 << 20, text));
    EXPECT_NE(text.find("\r\nBgmVolume = 90\r\n"), std::string::npos) << text;
}

// Quick save and load: F5 in the red thread saves; a new start loads it with F9 on its
// first page, shows the saved page as it was and finishes the thread with the same text.
TEST(DemoGame, AQuickSaveOfTheRedThreadLoadsInANewRun) {
    const std::string user = makeTempDir("demo-save-user");
    const std::string shots = makeTempDir("demo-save");
    const RunResult saved = playDemo("save_red", shots, user);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.err, "");
    const RunResult loaded = playDemo("load_red", shots, user);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.err, "");
    // From the page saved on (the line before the save notice) to the end.
    const size_t notice = saved.out.find("-- \xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96 --\n");  // セーブ
    ASSERT_NE(notice, std::string::npos) << saved.out;
    const size_t page = saved.out.rfind('\n', notice - 2) + 1;
    const std::string after = saved.out.substr(page, notice - page) +
                              saved.out.substr(saved.out.find('\n', notice) + 1);
    const std::string load = "-- \xE3\x83\xAD\xE3\x83\xBC\xE3\x83\x89 --\n";  // ロード
    const size_t back = loaded.out.find(load);
    ASSERT_NE(back, std::string::npos) << loaded.out;
    EXPECT_EQ(loaded.out.substr(back + load.size()), after);
    EXPECT_EQ(loaded.out.find("-- \xE9\x9D\x92\xE3\x81\x84\xE7\xB3\xB8 --"), std::string::npos);
    // The screen after the load is the one saved: sprites, window, speaker and text.
    EXPECT_LT(shotDifference(shots + "/saved.png", shots + "/loaded.png"), 1.0 / 200);
}

}  // namespace
}  // namespace tsumugi::test
