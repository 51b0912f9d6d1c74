// Script lines that once crashed the engine, hung it or made it eat the machine: each run
// must end with the error reported and the engine still alive (it prints "alive" after the
// faulty line), or, for a script that loops for ever, at --max-ms.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "game_runner.h"

namespace tsumugi::test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A screen and a message window, for the text and sprite commands.
const std::string kWindow = "screen 640, 480\nsetMessCreate 400, 100\n";
const std::string kAlive = "print \"alive\"\n";

struct FaultCase {
    const char* name;
    std::string script;  // script/0.txt
    const char* error;   // must appear in stderr ("" none)
    bool alive = true;   // "alive" printed after the fault; false: the run ends at --max-ms
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kCases[] = {
    // Depth: recursion in the evaluator, through parentheses and through references.
    {"parentheses", "print " + std::string(2000, '(') + "1\n" + kAlive, "式の入れ子が深すぎます"},
    {"references", "print " + std::string(12000, '%') + "0\n" + kAlive, "式の入れ子が深すぎます"},
    {"gosub_recursion", "*r\ngosub *r\n" + kAlive, "gosub の入れ子が深すぎます"},
    // A for reached again by goto restarts its loop: one frame, so a second next has none.
    {"for_reentered",
     "*l\nfor %0, 1, 3\ncal %1 += 1\nif (%1 < 1000) goto *l\nnext\nnext\n" + kAlive,
     "for が実行されていません"},
    {"string_doubling", "cal $0 = \"x\"\nfor %0, 1, 30\ncal $0 = $0 + $0\nnext\n" + kAlive,
     "文字列が長すぎます"},
    // Text sizes: the glyph texture side doubled for ever past 2^30.
    {"ssp_set_huge", kWindow + "ssp_set 0, 1073741824\nssp 3, \"ab\", 0\n" + kAlive,
     "文字サイズ 1073741824 が範囲外です"},
    {"ssp_set_negative", kWindow + "ssp_set 0, -2147483648\nssp 3, \"ab\", 0\n" + kAlive,
     "文字サイズ -2147483648 が範囲外です"},
    {"message_size", "setMessWH 10, 2, 1073741824, 26, 0, 2\n" + kWindow + kAlive,
     "文字サイズ 1073741824 が範囲外です"},
    {"text_tag_size", kWindow + "あ[p 1073741824]い\n" + kAlive, "文字サイズ 1073741824 が範囲外です"},
    {"line_spacing", "setMessWH 10, 2, 16, 16, 0, 536870912\n" + kWindow + kAlive,
     "行間 536870912 が範囲外です"},
    {"columns", "setMessWH 2147483648, 3, 24, 24, 0, 10\n" + kWindow + kAlive,
     "桁数 -2147483648 が範囲外です"},
    {"layer_capacity", "screen 640, 480\nsetMessCreate 200, 2147483647\n" + kAlive,
     "文字数 2147483647 が範囲外です"},
    // Pictures made by commands.
    {"log_sprite_lines", kWindow + "logsp 1, \"a\", 0, 100000\n" + kAlive, "画像サイズ"},
    {"log_sprite_count", kWindow + "logsp 1, \"a\", 0, 99999999999\n" + kAlive, ""},
    {"render_target", "screen 640, 480\nspg 1, 100000, 100000, 0\n" + kAlive, "画像サイズ"},
    // Arithmetic that overflowed.
    {"backlog_offset", "getLog -2147483648, $0\ngetLogLine -2147483648, %0\n" + kAlive, ""},
    {"cursor", "setCursorPos 0, 2147483647\n" + kAlive, "座標 2147483647 が範囲外です"},
    {"button_far_right",
     kWindow + "spg 5, 16, 16, 0\nsp_xy 5, 2147483647, 0\nsetBtn 0, 5\neventWait %0, %1, %2\n" +
         kAlive,
     ""},
    // Loops that neither sleep nor draw: the virtual clock alone would never reach --max-ms.
    {"goto_loop", "*l\ngoto *l\n" + kAlive, "", false},
};

class ScriptFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(ScriptFaults, EndWithTheErrorAndTheEngineAlive) {
    const FaultCase& c = GetParam();
    const RunResult r = runGame({{"script/0.txt", c.script}}, "--max-ms 3000");
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.out.find("alive") != std::string::npos, c.alive) << r.out.substr(0, 2000);
    if (*c.error) {
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err.substr(0, 2000);
    }
}

INSTANTIATE_TEST_SUITE_P(Reproducers, ScriptFaults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// SIGTERM ends a run that would go on for ever, through the normal shutdown: exit status
// 128 + 15. (The bound only keeps a regression from hanging the suite.)
TEST(StopSignal, TermEndsAnEndlessRun) {
    const std::string root = makeTempDir("signal");
    // "ready" tells the test that start-up is over and the stop handlers are in place.
    writeFiles(root + "/src", {{"script/0.txt", "print \"ready\"\n*l\ngoto *l\n"}});
    const RunResult pack = runCommand(binaryPath("tsumugi-pack") + " script '" + root +
                                      "/script.dat' '" + root + "/src' --from-utf8");
    ASSERT_EQ(pack.status, 0) << pack.err;
    const std::string engine = binaryPath("tsumugi");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    const std::string out = root + "/stdout.txt";
    if (pid == 0) {
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
        execl(engine.c_str(), engine.c_str(), root.c_str(), "--headless", "--virtual-clock",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Start-up time varies with the machine's load: wait for the script to begin.
    for (int i = 0; i < 600 && readFile(out).find("ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the engine ignored SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
}  // namespace tsumugi::test
