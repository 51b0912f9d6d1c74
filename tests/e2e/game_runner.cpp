/*
 * Gives the end-to-end tests their folders and processes. A game run writes the scripts under src
 * in a new folder, packs them into script.dat, then starts the engine on that same folder. Both
 * programs go through one popen helper, and a program's failure comes back in the result's status.
 * The shell parses every command string, so callers quote what they pass in.
 */
#include "game_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tsumugi::test {
namespace fs = std::filesystem;

namespace {
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

std::string binaryPath(const std::string& name) { return std::string(TSUMUGI_BINARY_DIR) + "/" + name; }

std::string makeTempDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    const fs::path dir = fs::path(testing::TempDir()) /
                         ("tsumugi-" + tag + "-" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter++));
    // The process id separates parallel test processes and the counter separates calls; a reused
    // id could still name a folder left by an earlier run, hence the removal.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void writeFiles(const std::string& root, const std::map<std::string, std::string>& files) {
    for (const auto& [name, contents] : files) {
        const fs::path path = fs::path(root) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
}

RunResult runCommand(const std::string& command) {
    const std::string errFile = makeTempDir("stderr") + "/err.txt";
    RunResult result;
    FILE* pipe = ::popen((command + " 2>" + errFile).c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // Waits for the shell to end, so the error file is read only after that.
    const int raw = ::pclose(pipe);
    // An exit code of 3 gives 3; a shell ended by a signal gives -1, as does a failed popen.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.err = readAll(errFile);
    return result;
}

RunResult runGame(const std::map<std::string, std::string>& scripts, const std::string& extraArgs,
                  const std::string& input) {
    const std::string root = makeTempDir("game");
    writeFiles(root + "/src", scripts);
    const RunResult pack = runCommand(binaryPath("tsumugi-pack") + " script '" + root +
                                      "/script.dat' '" + root + "/src' --from-utf8");
    if (pack.status != 0) {
        ADD_FAILURE() << "tsumugi-pack failed: " << pack.err;
        // The caller gets the packer's own status and error text, and the engine is not started.
        return pack;
    }
    std::string inputArgs;
    if (!input.empty()) {
        writeFiles(root, {{"input.txt", input}});
        inputArgs = " --input '" + root + "/input.txt'";
    }
    return runCommand(binaryPath("tsumugi") + " '" + root +
                      "' --headless --virtual-clock --transcript " + extraArgs + inputArgs);
}

}  // namespace tsumugi::test
