// One game, one window: a second start with a display hands its arguments to the running
// game and says so; a headless run neither takes nor honours that rule, so parallel test
// runs never block each other. Needs a display, so it runs under xvfb-run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game_runner.h"

namespace tsumugi::test {
namespace {

using testing::HasSubstr;

TEST(SingleInstance, ASecondStartHandsOverAndAHeadlessRunIsLeftAlone) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    const std::string dir = makeTempDir("instance");
    writeFiles(dir + "/src", {{"script/0.txt",
                               "string nl = \" \"\ncal *$nl = 10\nscreen 160, 120\n"
                               "print \"window open\", $nl\n*loop\neventWait %0, %1, %2\n"
                               "goto *loop\n"}});
    const std::string engine = binaryPath("tsumugi");
    const RunResult packed = runCommand(binaryPath("tsumugi-pack") + " script " + dir +
                                        "/script.dat " + dir + "/src --from-utf8");
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
    // The first start keeps its window for a few seconds; the second and third start while
    // it runs. Each prints its status after its own output.
    const std::string script =
        "export XDG_RUNTIME_DIR='" + dir + "/run'\n"
        "T='" + engine + "'; G='" + dir + "'\n"
        "\"$T\" \"$G\" --max-ms 6000 > \"$G/first.out\" 2> \"$G/first.err\" &\n"
        "for i in $(seq 100); do grep -q 'window open' \"$G/first.out\" && break; sleep 0.1; done\n"
        "\"$T\" \"$G\" > \"$G/second.out\" 2> \"$G/second.err\"; echo \"second $?\"\n"
        "\"$T\" \"$G\" --headless --virtual-clock --max-ms 200 > \"$G/third.out\" 2> "
        "\"$G/third.err\"; echo \"third $?\"\n"
        "wait\n";
    std::ofstream(dir + "/steps.sh") << script;
    const RunResult r = runCommand("xvfb-run -a bash '" + dir + "/steps.sh'");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto read = [&](const std::string& name) {
        std::ifstream in(dir + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_THAT(read("first.out"), HasSubstr("window open")) << read("first.err");
    EXPECT_THAT(r.out, HasSubstr("second 0"));
    EXPECT_EQ(read("second.out"), "");  // it never got past `screen`
    EXPECT_THAT(read("second.err"), HasSubstr("already running; the arguments went to its window"));
    EXPECT_THAT(r.out, HasSubstr("third 0"));
    EXPECT_EQ(read("third.out"), "window open\n") << read("third.err");
}

}  // namespace
}  // namespace tsumugi::test
