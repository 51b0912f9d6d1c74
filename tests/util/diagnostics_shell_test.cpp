// Opening documents: a stand-in opener records its argv, so the test sees exactly what the
// desktop's opener would get, and its exit status gives the shell-style result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/shellexec.h"

namespace tsumugi {
namespace {
namespace fs = std::filesystem;

// Runs shellOpen against small generated shell scripts instead of a desktop opener. Each script
// writes its arguments to argv.txt and exits with a chosen status, so a test can check both the
// result code and what was passed. Results above 32 mean success, as with the Windows call of the
// same style. The folder is emptied before each test, so an argv.txt found there comes from that
// test.
class ShellOpen : public testing::Test {
  protected:
    fs::path dir_;
    fs::path document_;

    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("tsumugi-shell-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The name holds a space and a semicolon: a shell would split it and run the second half,
        // which creates pwned.txt.
        document_ = dir_ / "a b; touch pwned.txt";
        std::ofstream(document_) << "doc";
    }

    // An opener that writes each argument on its own line and exits with `status`.
    std::string opener(int status) {
        const fs::path path = dir_ / ("opener" + std::to_string(status));
        // The redirection replaces argv.txt on each run, so it describes the latest call.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                            << (dir_ / "argv.txt").string() << "'\nexit " << status << "\n";
        // The script must be executable, since it is started directly as a program.
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    std::vector<std::string> recordedArgs() {
        // If the opener never ran, the file is missing and the list is empty.
        std::ifstream in(dir_ / "argv.txt");
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return args;
    }
};

TEST_F(ShellOpen, PassesFileAndParametersAsSeparateArgumentsWithoutAShell) {
    EXPECT_GT(platform::shellOpen(document_.string(), "-x 'y z' | cat", opener(0)), 32);
    // The parameter text stays one argument, with its quotes and pipe sign untouched.
    EXPECT_EQ(recordedArgs(), (std::vector<std::string>{document_.string(), "-x 'y z' | cat"}));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned.txt"));
}

TEST_F(ShellOpen, EmptyParametersAreNotPassed) {
    EXPECT_GT(platform::shellOpen(document_.string(), "", opener(0)), 32);
    // An empty argument would have been recorded as an empty line and made the list two long.
    EXPECT_EQ(recordedArgs(), std::vector<std::string>{document_.string()});
}

TEST_F(ShellOpen, AddressesNeedNoFile) {
    // Nothing on disk matches this text, so the file check must be skipped for addresses.
    EXPECT_GT(platform::shellOpen("https://example.invalid/?q=1", "", opener(0)), 32);
    EXPECT_EQ(recordedArgs(), std::vector<std::string>{"https://example.invalid/?q=1"});
}

TEST_F(ShellOpen, MissingFileIsReportedWithoutRunningTheOpener) {
    EXPECT_EQ(platform::shellOpen((dir_ / "missing.txt").string(), "", opener(0)),
              platform::kShellFileNotFound);
    EXPECT_EQ(platform::shellOpen("", "", opener(0)), platform::kShellFileNotFound);
    // The result code alone would not prove this, because an opener that exits with 2 gives the
    // same one.
    EXPECT_FALSE(fs::exists(dir_ / "argv.txt"));
}

TEST_F(ShellOpen, OpenerFailuresGiveShellResults) {
    const struct {
        int status;
        int result;
    } cases[] = {{2, platform::kShellFileNotFound},
                 {1, platform::kShellNoAssociation},
                 {3, platform::kShellNoAssociation},
                 {4, platform::kShellNoAssociation}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::shellOpen(document_.string(), "", opener(c.status)), c.result)
            << "exit " << c.status;
    // An opener that cannot be started counts as no association, like the exit codes other than 2.
    EXPECT_EQ(platform::shellOpen(document_.string(), "", (dir_ / "no-such-opener").string()),
              platform::kShellNoAssociation);
}

}  // namespace
}  // namespace tsumugi
