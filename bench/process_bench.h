// Small helpers of the benchmarks that run whole programs (start-up, frames in a window):
// writing their game files, running the packer, and the machine's load beside the figures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tsumugi::bench {

inline bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

// Runs a tool with its arguments quoted, its output dropped; true when it succeeded.
inline bool runTool(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& a : args) command += "'" + a + "' ";
    return std::system((command + ">/dev/null").c_str()) == 0;
}

// The machine's one-minute load average: the figures of a shared machine need it beside them.
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

}  // namespace tsumugi::bench
