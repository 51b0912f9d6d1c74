// The external player: started without a shell with the size and our window's id on its
// command line, watched, asked to close and reaped; bad executables are reported.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/shell_extras.h"
#include "shell_fixture.h"

namespace tsumugi::test {
namespace {

class ExternalPlayer : public ShellFixture {
  protected:
    void SetUp() override {
        dir = testing::TempDir() + "tsumugi_player_" + std::to_string(::getpid()) + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Records its arguments one per line, then runs until asked to close, and says so
        // in its exit code.
        std::ofstream(dir + "player") << "#!/bin/sh\n"
                                         "trap 'exit 7' TERM\n"
                                         "for a in \"$@\"; do echo \"$a\"; done > '" +
                                             dir +
                                             "args.tmp'\n"
                                             "mv '" +
                                             dir + "args.tmp' '" + dir +
                                             "args'\n"
                                             "while :; do sleep 0.02; done\n";
        ::chmod((dir + "player").c_str(), 0755);
        std::ofstream(dir + "plain") << "not a program\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string recordedArguments() {
        for (int i = 0; i < 500 && !std::filesystem::exists(dir + "args"); ++i) ::usleep(10000);
        std::ifstream in(dir + "args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir;
};

TEST_F(ExternalPlayer, StartsWithSizeAndWindowThenClosesOnRequest) {
    openWindow(1280, 720);
    EXPECT_EQ(resultOf("liveUnity"), 0);
    EXPECT_EQ(resultOf("releaseUnity"), 1);  // nothing to release
    ASSERT_EQ(executeUnity(engine, dir + "player", "-batch \"two words\" x;y"), 1);
    const std::string id = std::to_string(shell().window->systemId());
    // The extra arguments are split at blanks, quotes kept together, nothing interpreted.
    EXPECT_EQ(recordedArguments(), "-screen-width\n1280\n-screen-height\n720\n-parentHWND\n" + id +
                                       "\n-batch\ntwo words\nx;y\n");
    EXPECT_EQ(resultOf("liveUnity"), 1);
    EXPECT_EQ(resultOf("releaseUnity"), 7);  // it closed when asked, with its own code
    EXPECT_EQ(resultOf("liveUnity"), 0);
    EXPECT_EQ(resultOf("releaseUnity"), 1);
}

TEST_F(ExternalPlayer, TheCommandReportsTheStartInItsResult) {
    openWindow(640, 360);
    engine.variables.ints[0] = -1;
    run("executeUnity", "\"" + dir + "player\", \"\", %0");
    EXPECT_EQ(engine.variables.ints[0], 1);
    EXPECT_EQ(recordedArguments().substr(0, 42), "-screen-width\n640\n-screen-height\n360\n-pare");
    EXPECT_EQ(resultOf("releaseUnity"), 7);
}

TEST_F(ExternalPlayer, MissingOrNonExecutableFilesAreReportedNotStarted) {
    for (const std::string& name : {dir + "absent", dir + "plain", dir}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(executeUnity(engine, name, ""), 0);
        EXPECT_EQ(liveUnity(engine), 0);
        EXPECT_EQ(releaseUnity(engine), 1);
    }
}

TEST_F(ExternalPlayer, APlayerThatEndedByItselfIsReapedWithItsCode) {
    std::ofstream(dir + "quick") << "#!/bin/sh\nexit 3\n";
    ::chmod((dir + "quick").c_str(), 0755);
    ASSERT_EQ(executeUnity(engine, dir + "quick", ""), 1);
    for (int i = 0; i < 500 && liveUnity(engine); ++i) ::usleep(10000);
    EXPECT_EQ(liveUnity(engine), 0);
    EXPECT_EQ(releaseUnity(engine), 3);
}

}  // namespace
}  // namespace tsumugi::test
