// tsumugi: runs the game whose containers are in GAME_DIR (default: the current folder).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/startup.h"
#include "input/scripted_input.h"
#include "platform/fs.h"
#include "platform/signals.h"

namespace {

void usage() {
    std::fputs(
        "usage: tsumugi [GAME_DIR] [--headless] [--virtual-clock] [--transcript] [--max-ms N]\n"
        "               [--frames DIR] [--frames-at N,M,...] [--lose-device-at N,M,...]\n"
        "               [--input FILE] [--shots DIR]\n",
        stderr);
}

struct CommandLine {
    const char* gameDir = nullptr;
    bool headless = false;
    bool virtualClock = false;
    bool transcript = false;
    unsigned long maxMs = 0;
    const char* framesDir = nullptr;
    const char* inputFile = nullptr;
    const char* shotsDir = nullptr;
    std::vector<int> framesAt;
    std::vector<int> loseDeviceAt;
};

// "3,10,25" -> {3, 10, 25}; false on anything that is not a positive number list.
bool parseFrameList(const char* text, std::vector<int>& out) {
    while (*text) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end == text || n <= 0 || (*end != ',' && *end != '\0')) return false;
        out.push_back(static_cast<int>(n));
        text = *end ? end + 1 : end;
    }
    return !out.empty();
}

bool parse(int argc, char** argv, CommandLine& out) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--headless") == 0) {
            out.headless = true;
        } else if (std::strcmp(a, "--virtual-clock") == 0) {
            out.virtualClock = true;
        } else if (std::strcmp(a, "--transcript") == 0) {
            out.transcript = true;
        } else if (std::strcmp(a, "--max-ms") == 0 && i + 1 < argc) {
            char* end = nullptr;
            out.maxMs = std::strtoul(argv[++i], &end, 10);
            if (!end || *end != '\0') return false;
        } else if (std::strcmp(a, "--frames") == 0 && i + 1 < argc) {
            out.framesDir = argv[++i];
        } else if (std::strcmp(a, "--shots") == 0 && i + 1 < argc) {
            out.shotsDir = argv[++i];
        } else if (std::strcmp(a, "--input") == 0 && i + 1 < argc) {
            out.inputFile = argv[++i];
        } else if (std::strcmp(a, "--frames-at") == 0 && i + 1 < argc) {
            if (!parseFrameList(argv[++i], out.framesAt)) return false;
        } else if (std::strcmp(a, "--lose-device-at") == 0 && i + 1 < argc) {
            if (!parseFrameList(argv[++i], out.loseDeviceAt)) return false;
        } else if (a[0] == '-' && a[1] == '-') {
            return false;
        } else if (!out.gameDir) {
            out.gameDir = a;
        } else {
            return false;
        }
    }
    return true;
}

// An output folder named on the command line, absolute and ending in "/" ("" for none).
std::string folderArgument(const char* path) {
    if (!path) return {};
    std::string folder = tsumugi::platform::absoluteOsPath(path);
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine cl;
    if (!parse(argc, argv, cl)) {
        usage();
        return 2;
    }
    // Output folders and the input file are named relative to where we start, not the game.
    const std::string framesDir = folderArgument(cl.framesDir);
    const std::string shotsDir = folderArgument(cl.shotsDir);
    auto scripted = std::make_unique<tsumugi::ScriptedInput>();
    if (cl.inputFile) {
        std::string error;
        if (!tsumugi::loadScriptedInput(cl.inputFile, *scripted, error)) {
            std::fprintf(stderr, "tsumugi: %s: %s\n", cl.inputFile, error.c_str());
            return 1;
        }
    }
    if (cl.gameDir && !tsumugi::platform::changeDirectory(cl.gameDir)) {
        std::fprintf(stderr, "tsumugi: cannot enter %s: %s\n", cl.gameDir, std::strerror(errno));
        return 1;
    }
    auto engine = std::make_unique<tsumugi::Engine>();
    for (int i = 0; i < argc; ++i) engine->arguments.push_back(tsumugi::platform::enginePath(argv[i]));
    engine->options.framesDir = tsumugi::platform::enginePath(framesDir);
    engine->options.framesAt = cl.framesAt;
    engine->options.shotsDir = tsumugi::platform::enginePath(shotsDir);
    engine->options.loseDeviceAt = cl.loseDeviceAt;
    engine->dialogs.headless = cl.headless;
    engine->clock.reset(cl.virtualClock);
    engine->options.transcript = cl.transcript;
    engine->options.maxMs = static_cast<uint32_t>(cl.maxMs);
    if (cl.inputFile) engine->input.scripted = std::move(scripted);
    tsumugi::platform::installStopSignals();  // SIGTERM/SIGINT end the run as `end` does
    return tsumugi::runEngine(*engine);
}
