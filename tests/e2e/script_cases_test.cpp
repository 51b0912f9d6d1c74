// Script cases: each tests/e2e/cases/*.case file holds a small game and what running it
// must print. Sections start with "=== ":
//   === file PATH        a script source (UTF-8), packed under PATH
//   === args             extra command-line arguments (one line)
//   === input            scripted input, given to the engine with --input
//   === stdout           the exact standard output
//   === stderr           lines that must each appear in standard error
//   === status           the exit status (default 0)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game_runner.h"

namespace tsumugi::test {
namespace {
namespace fs = std::filesystem;

struct ScriptCase {
    std::string name;
    std::map<std::string, std::string> files;
    std::string args;
    std::string input;
    std::string out;
    std::vector<std::string> errLines;
    int status = 0;
};

ScriptCase parseCase(const fs::path& path) {
    ScriptCase c;
    c.name = path.stem().string();
    std::ifstream in(path, std::ios::binary);
    std::string line, section, target;
    auto sink = [&]() -> std::string* {
        if (section == "file") return &c.files[target];
        if (section == "stdout") return &c.out;
        if (section == "input") return &c.input;
        return nullptr;
    };
    while (std::getline(in, line)) {
        if (line.rfind("=== ", 0) == 0) {
            std::istringstream head(line.substr(4));
            head >> section;
            std::getline(head >> std::ws, target);
            if (section == "file") c.files[target];
            continue;
        }
        if (section == "args") c.args += line;
        else if (section == "stderr" && !line.empty()) c.errLines.push_back(line);
        else if (section == "status" && !line.empty()) c.status = std::stoi(line);
        else if (std::string* s = sink()) *s += line + "\n";
    }
    return c;
}

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

std::vector<ScriptCase> allCases() {
    std::vector<ScriptCase> cases;
    const fs::path dir = fs::path(TSUMUGI_TEST_SOURCE_DIR) / "e2e" / "cases";
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".case") cases.push_back(parseCase(entry.path()));
    std::sort(cases.begin(), cases.end(),
              [](const ScriptCase& a, const ScriptCase& b) { return a.name < b.name; });
    return cases;
}

class ScriptCases : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptCases, RunsAsExpected) {
    const ScriptCase& c = GetParam();
    const RunResult r = runGame(c.files, c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out) << "stderr: " << r.err;
    for (const std::string& want : c.errLines)
        EXPECT_NE(r.err.find(want), std::string::npos) << "missing in stderr: " << want << "\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptCases, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace tsumugi::test
