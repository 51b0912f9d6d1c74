// docs/writing-a-game.md cannot drift from the engine: its fenced blocks are run.
//   ```sh           run in order, in one shell, in an empty folder, with the tools on PATH
//   ```tsumugi-run  a whole game, run headless with --strict; the ```output block right
//                   after it is its exact standard output
//   ```tsumugi      an excerpt: its lines must appear, in one piece, in the starter game
//                   that `tsumugi-pack new` writes (```text: in its scripted input)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game_runner.h"

namespace tsumugi::test {
namespace {
namespace fs = std::filesystem;

struct Block {
    std::string info;
    std::string body;
    int line = 0;  // of the opening fence, for failure messages
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<Block> blocksOfGuide() {
    std::istringstream in(readFile(fs::path(TSUMUGI_TEST_SOURCE_DIR) / "../docs/writing-a-game.md"));
    std::vector<Block> blocks;
    std::string line;
    Block* open = nullptr;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            if (open) {
                open = nullptr;
            } else {
                blocks.push_back(Block{line.substr(3), "", number});
                open = &blocks.back();
            }
            continue;
        }
        if (open) open->body += line + "\n";
    }
    EXPECT_EQ(open, nullptr) << "unclosed code block";
    return blocks;
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TEST(Guide, EveryBlockIsKnown) {
    for (const Block& b : blocksOfGuide())
        EXPECT_THAT(b.info, testing::AnyOf("sh", "tsumugi", "tsumugi-run", "output", "text"))
            << "line " << b.line;
}

// The newcomer's path: the shell steps of the guide, one after the other.
TEST(Guide, ShellStepsRunInOrder) {
    std::string script = "set -e\n";
    for (const Block& b : blocksOfGuide())
        if (b.info == "sh") script += "# guide line " + std::to_string(b.line) + "\n" + b.body;
    const std::string dir = makeTempDir("guide");
    std::ofstream(dir + "/steps.sh") << script;
    // Without a display, as in CI: `make` would otherwise open a window and wait.
    const RunResult r = runCommand("cd " + quoted(dir) + " && env -u DISPLAY -u WAYLAND_DISPLAY PATH=" +
                                   quoted(std::string(TSUMUGI_BINARY_DIR)) +
                                   ":\"$PATH\" bash -x steps.sh");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // make check printed the whole story, through one branch of the choice.
    EXPECT_THAT(r.out, testing::HasSubstr("【つむぎ】はじめまして。"));
    EXPECT_THAT(r.out, testing::HasSubstr("【つむぎ】うれしい！"));
    EXPECT_THAT(r.out, testing::HasSubstr("【つむぎ】おしまい。タイトルに戻ります。"));
    EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("never happened"))) << r.err;
}

TEST(Guide, CompleteGamesPrintWhatTheGuideShows) {
    const std::vector<Block> blocks = blocksOfGuide();
    int games = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].info != "tsumugi-run") continue;
        ++games;
        SCOPED_TRACE("guide line " + std::to_string(blocks[i].line));
        const RunResult r =
            runGame({{"script/0.txt", blocks[i].body}}, "--strict --max-ms 60000");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (i + 1 < blocks.size() && blocks[i + 1].info == "output") {
            EXPECT_EQ(r.out, blocks[i + 1].body);
        }
    }
    EXPECT_GT(games, 0);
}

TEST(Guide, ExcerptsAreThoseOfTheStarterGame) {
    const std::string dir = makeTempDir("starter");
    const RunResult made = runCommand(binaryPath("tsumugi-pack") + " new " + quoted(dir + "/g"));
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string starter = readFile(dir + "/g/src/script/0.txt");
    const std::string play = readFile(dir + "/g/input/play.txt");
    for (const Block& b : blocksOfGuide()) {
        if (b.info == "tsumugi") {
            EXPECT_NE(starter.find(b.body), std::string::npos)
                << "guide line " << b.line << " is not in the starter game:\n" << b.body;
        }
        if (b.info == "text") {
            EXPECT_NE(play.find(b.body), std::string::npos)
                << "guide line " << b.line << " is not the starter's input/play.txt";
        }
    }
}

}  // namespace
}  // namespace tsumugi::test
