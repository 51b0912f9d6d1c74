// Runs small games through the real executables: packs a folder of UTF-8 script sources
// with tsumugi-pack and runs tsumugi headless on it, capturing its output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tsumugi::test {

struct RunResult {
    std::string out;  // standard output (UTF-8)
    std::string err;  // standard error (UTF-8)
    int status = -1;
};

// Runs a shell command, capturing stdout and stderr separately.
RunResult runCommand(const std::string& command);

// A fresh, empty folder under the test temp directory.
std::string makeTempDir(const std::string& tag);

// Writes each file (path relative to root, UTF-8 contents) under root.
void writeFiles(const std::string& root, const std::map<std::string, std::string>& files);

// Packs `files` as UTF-8 script sources into root/script.dat and runs the engine there
// with --headless --virtual-clock --transcript and the extra arguments; a non-empty
// `input` is written beside the game and given as --input.
RunResult runGame(const std::map<std::string, std::string>& scripts,
                  const std::string& extraArgs = "", const std::string& input = "");

std::string binaryPath(const std::string& name);  // a built executable

}  // namespace tsumugi::test
