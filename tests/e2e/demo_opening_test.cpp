// The demo's opening movie under the virtual clock: the frame due at a fixed time is on
// screen, and a click ends the movie at once and brings the title.
#include <gtest/gtest.h>

#include <string>

#include "demo_play.h"
#include "game_runner.h"

namespace tsumugi::test {
namespace {

TEST(DemoGame, OpeningMovieShowsItsFrameOnTimeAndAClickSkipsToTheTitle) {
    const std::string shots = makeTempDir("demo-opening");
    // 1400 engine ms are not enough for the whole movie (1.5 s) and then the title: only a
    // skip reaches the title's quit button in time.
    const RunResult r = runCommand(
        binaryPath("tsumugi") + " '" + binaryPath("demo-game") +
        "' --headless --virtual-clock --transcript --max-ms 1400 --input '" +
        TSUMUGI_TEST_SOURCE_DIR + "/../demo/input/opening.txt' --shots '" + shots +
        "' --user-dir '" + makeTempDir("demo-opening-user") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // every scripted action was used
    EXPECT_NE(r.out.find("=== またいつか ===\n"), std::string::npos) << r.out;
    // The frame due at 400 ms (the thread part way across the title art).
    expectLikeGolden(shots + "/opening.png", "opening_400ms.png");
    // The movie's sprite is gone: the title as the red route first sees it.
    expectLikeGolden(shots + "/title.png", "red_title.png");
}

}  // namespace
}  // namespace tsumugi::test
