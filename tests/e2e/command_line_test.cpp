// The engine's command line as an author meets it: help, refused options, the split
// between standard output and standard error, and --lint on a game folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "game_runner.h"

namespace tsumugi::test {
namespace {

using testing::HasSubstr;

// Runs the built engine through runCommand and hands back its exit status, standard output and
// standard error separately, which the tests below compare. The arguments are joined on unquoted,
// so a space splits them: "a b" arrives as two folders, and a temporary folder's path must hold no
// spaces.
RunResult engine(const std::string& arguments) {
    return runCommand(binaryPath("tsumugi") + " " + arguments);
}

TEST(CommandLine, HelpGoesToStandardOutput) {
    const RunResult r = engine("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("usage: tsumugi [GAME_DIR] [options]"));
    for (const char* option : {"--lint", "--strict", "--headless", "--max-ms N", "--input FILE"})
        EXPECT_THAT(r.out, HasSubstr(option));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(engine("-h").out, r.out);
}

TEST(CommandLine, OptionsThatDoNotParseAreNamed) {
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"--max-ms abc", "--max-ms abc: needs a whole number of milliseconds"},
        {"--max-ms -5", "--max-ms -5: needs a whole number"},
        {"--max-ms 12x", "--max-ms 12x"},
        {"--max-ms 99999999999", "--max-ms 99999999999"},
        {"--max-ms", "--max-ms needs a value (N)"},
        {"--frames-at 0,3", "--frames-at 0,3: needs a list of frame numbers"},
        {"--frames-at 3,", "--frames-at 3,"},
        {"--bogus", "unknown option --bogus"},
        {"a b", "one game folder only (a, then b)"},
    };
    for (const auto& c : cases) {
        // Status 2 marks a command line that was refused, as against the 1 that --lint returns for
        // problems in a game. 99999999999 is made of digits alone but is beyond a 32-bit integer,
        // so it must be refused like 12x.
        const RunResult r = engine(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_THAT(r.err, HasSubstr(c.says)) << c.arguments;
        EXPECT_THAT(r.err, HasSubstr("tsumugi --help")) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
    }
}

// A codec's complaint about a damaged picture must not land in the transcript.
TEST(CommandLine, CodecMessagesGoToStandardError) {
    // The eight signature bytes make the file recognisable as a PNG, and the 40 zero bytes stand
    // where its first chunk should be, so decoding fails after the format is known.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');
    const std::string dir = makeTempDir("channels");
    writeFiles(dir, {{"image/bad.png", png}});
    writeFiles(dir + "/src", {{"script/0.txt", "screen 64, 48\nsp 1, \"image/bad.png\"\nテキスト\n"}});
    ASSERT_EQ(runCommand(binaryPath("tsumugi-pack") + " script " + dir + "/script.dat " + dir +
                         "/src --from-utf8")
                  .status,
              0);
    const RunResult r = engine(dir + " --headless --virtual-clock --transcript");
    EXPECT_EQ(r.status, 0) << r.err;
    // An exact match, so one stray codec line on standard output would fail it; the text after the
    // sprite command also shows that the script ran on past the bad picture.
    EXPECT_EQ(r.out, "テキスト\n");
    EXPECT_THAT(r.err, HasSubstr("PNG"));
}

TEST(CommandLine, LintReportsWithFileAndLineAndStatus) {
    const std::string dir = makeTempDir("lint");
    writeFiles(dir + "/src", {{"script/0.txt", "goto *there\nnosuch 1\n*there\n"}});
    RunResult r = engine("--lint " + dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("script/0.txt:2: unknown command nosuch"));
    EXPECT_THAT(r.err, HasSubstr("1 script checked, 1 problem"));
    EXPECT_EQ(r.out, "");

    // Packed only: the scripts come from script.dat.
    writeFiles(dir + "/src", {{"script/0.txt", "goto *there\n*there\n"}});
    ASSERT_EQ(runCommand(binaryPath("tsumugi-pack") + " script " + dir + "/script.dat " + dir +
                         "/src --from-utf8")
                  .status,
              0);
    // With the loose sources left in place, a pass would not prove that script.dat was read.
    std::filesystem::remove_all(dir + "/src");
    r = engine("--lint " + dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("0 problems"));

    // A folder without scripts is a failure, so a mistyped path cannot pass as a game with 0
    // problems.
    r = engine("--lint " + makeTempDir("nothing"));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("no scripts here"));
}

}  // namespace
}  // namespace tsumugi::test
