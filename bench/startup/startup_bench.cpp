// The start-up benchmark: what a player waits for and what the machine gives up when a game
// starts. It runs, interleaved, the floor program (SDL2 video, a 1280x720 OpenGL 3.3 core
// window, one cleared frame presented, quit), the picture floor (the same window showing the
// tiny game's picture, decoded by libpng and drawn on a quad), a tiny game (`screen 1280, 720`, one
// 1280x720 picture as a sprite, `draw`, `end`) and the demo's first second, each
// as its own process, and reports the medians of the whole-process wall time, the time from
// process start to the first presented frame and the peak resident memory, with the tiny
// game's ratios against both floors measured in the same rounds.
//
// usage: tsumugi-startup-bench [--rounds N] [--keep DIR] [--verbose]
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../process_bench.h"
#include "image/codec.h"
#include "image/image_buffer.h"

namespace {

namespace fs = std::filesystem;
using tsumugi::bench::loadAverage;
using tsumugi::bench::runTool;
using tsumugi::bench::writeFile;

#ifndef TSUMUGI_BINARY_DIR
#define TSUMUGI_BINARY_DIR "."
#endif
#ifndef TSUMUGI_FLOOR_PATH
#define TSUMUGI_FLOOR_PATH "./bench/startup/tsumugi-floor"
#endif
#ifndef TSUMUGI_FLOOR_PICTURE_PATH
#define TSUMUGI_FLOOR_PICTURE_PATH "./bench/startup/tsumugi-floor-picture"
#endif
#ifndef TSUMUGI_SHIM_PATH
#define TSUMUGI_SHIM_PATH "./bench/startup/libtsumugi_first_frame.so"
#endif

constexpr double kWallGoal = 1.3;      // the tiny game's wall time against the floor's
constexpr double kMemoryGoalMiB = 30;  // the tiny game's peak memory above the floor's

int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Sample {
    bool ok = false;
    double wallMs = 0;
    double firstFrameMs = -1;  // -1: no frame was presented
    double cpuMs = 0;          // user and system time of the whole process
    double peakMiB = 0;
};

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::string workDir;
    std::vector<Sample> samples;
};

// Runs one program to its end with the first-frame shim preloaded; stdout and stderr go to
// `log` so that a failing run can be shown.
Sample runOnce(const Program& p, const std::string& stampFile, const std::string& log) {
    std::remove(stampFile.c_str());
    Sample s;
    std::fflush(nullptr);  // or the child's freopen writes our buffered lines again
    const int64_t start = monotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        if (!p.workDir.empty() && chdir(p.workDir.c_str()) != 0) _exit(126);
        if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(log.c_str(), "w", stdout) ||
            dup2(fileno(stdout), STDERR_FILENO) < 0)
            _exit(126);
        setenv("LD_PRELOAD", TSUMUGI_SHIM_PATH, 1);
        setenv("TSUMUGI_FIRST_FRAME_FILE", stampFile.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : p.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return s;
    s.wallMs = double(monotonicNs() - start) / 1e6;
    s.peakMiB = double(usage.ru_maxrss) / 1024;
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    s.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream stamp(stampFile);
    long long frameNs = 0;
    if (stamp >> frameNs) s.firstFrameMs = double(frameNs - start) / 1e6;
    return s;
}

// A picture with detail everywhere, so that its file costs about what a real background
// costs to read and decode.
bool writeBackground(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ImageBuffer* image = createImage(1280, 720, 24);
    if (!image) return false;
    uint32_t noise = 12345;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            noise = noise * 1103515245u + 12345u;
            const uint32_t r = uint32_t(x * 255 / 1279), g = uint32_t(y * 255 / 719);
            const uint32_t b = uint32_t((x ^ y) & 0xFF) ^ (noise >> 28);
            image->pixels[y * 1280 + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    const bool saved = saveImage(path.c_str(), image, kSavePng, 24, 6, 0) != 0;
    freeImage(&image);
    return saved;
}

// The tiny game, packed as a real game is: its script in script.dat, its picture in arc0.dat.
bool makeTinyGame(const fs::path& root, std::string& gameDir, std::string& picture) {
    const fs::path sources = root / "tiny-src", art = root / "tiny-art", game = root / "tiny";
    fs::create_directories(game);
    const std::string pack = std::string(TSUMUGI_BINARY_DIR) + "/tsumugi-pack";
    if (!writeFile(sources / "script" / "0.txt",
                   "screen 1280, 720\nsp 1, \"image/bg.png\"\ndraw\nend\n") ||
        !writeBackground(art / "image" / "bg.png") ||
        !runTool(
            {pack, "script", (game / "script.dat").string(), sources.string(), "--from-utf8"}) ||
        !runTool({pack, "archive", (game / "arc0.dat").string(), art.string()}))
        return false;
    gameDir = game.string();
    picture = (art / "image" / "bg.png").string();
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename Field>
std::vector<double> column(const Program& p, Field field) {
    std::vector<double> out;
    for (const Sample& s : p.samples)
        if (s.ok) out.push_back(field(s));
    return out;
}

void printRow(const Program& p) {
    const auto wall = column(p, [](const Sample& s) { return s.wallMs; });
    const auto frame = column(p, [](const Sample& s) { return s.firstFrameMs; });
    const auto cpu = column(p, [](const Sample& s) { return s.cpuMs; });
    const auto peak = column(p, [](const Sample& s) { return s.peakMiB; });
    std::printf("  %-28s %9.1f %9.1f %9.1f %14.1f %9.1f %10.1f\n", p.name.c_str(), median(wall),
                wall.empty() ? 0.0 : *std::min_element(wall.begin(), wall.end()),
                wall.empty() ? 0.0 : *std::max_element(wall.begin(), wall.end()), median(frame),
                median(cpu), median(peak));
}

// One program's figures against a floor, round by round.
struct Comparison {
    std::vector<double> wall, cpu, memory;

    void add(const Sample& program, const Sample& floor) {
        if (!program.ok || !floor.ok) return;
        wall.push_back(program.wallMs / floor.wallMs);
        cpu.push_back(program.cpuMs / floor.cpuMs);
        memory.push_back(program.peakMiB - floor.peakMiB);
    }
    void print(const char* programName, const char* floorName) const {
        const double wallRatio = median(wall), memoryDelta = median(memory);
        std::printf("%s against %s (median of the per-round figures):\n", programName,
                    floorName);
        std::printf("  wall      %.2fx  (goal <= %.1fx)  %s\n", wallRatio, kWallGoal,
                    wallRatio <= kWallGoal ? "met" : "NOT MET");
        std::printf("  cpu       %.2fx\n", median(cpu));
        std::printf("  peak RSS  %+.1f MiB  (goal <= +%.0f MiB)  %s\n", memoryDelta,
                    kMemoryGoalMiB, memoryDelta <= kMemoryGoalMiB ? "met" : "NOT MET");
    }
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 10;
    bool verbose = false;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            std::fprintf(stderr,
                         "usage: tsumugi-startup-bench [--rounds N] [--keep DIR] [--verbose]\n");
            return 2;
        }
    }
    const fs::path root =
        keep.empty() ? fs::temp_directory_path() / ("tsumugi-startup-" + std::to_string(getpid()))
                     : fs::path(keep);
    fs::create_directories(root);
    std::string tinyDir, picture;
    if (!makeTinyGame(root, tinyDir, picture)) {
        std::fprintf(stderr, "tsumugi-startup-bench: cannot make the tiny game under %s\n",
                     root.c_str());
        return 1;
    }
    // The demo opens with a movie whose first frame comes some polls after the start: it
    // quits one second in, and its first frame is the figure that counts.
    const std::string demoInput = (root / "demo-opening.txt").string();
    writeFile(demoInput, "wait 1000\nquit\n");
    const std::string engine = std::string(TSUMUGI_BINARY_DIR) + "/tsumugi";
    std::vector<Program> programs = {
        {"floor (SDL2 + GL 3.3 window)", {TSUMUGI_FLOOR_PATH, "--headless"}, root.string(), {}},
        {"tiny game", {engine, tinyDir, "--headless"}, "", {}},
        {"picture floor (+ PNG, quad)",
         {TSUMUGI_FLOOR_PICTURE_PATH, "--headless", picture},
         root.string(),
         {}},
        {"demo (its first second)",
         {engine, std::string(TSUMUGI_BINARY_DIR) + "/demo-game", "--headless", "--input",
          demoInput},
         "",
         {}},
    };
    const std::string loadBefore = loadAverage();
    const std::string stamp = (root / "first-frame").string();
    const std::string log = (root / "run.log").string();
    // Each round runs every program once, starting with a different one each time, so that
    // a slow spell of the (shared) machine does not fall on one program only.
    // The picture floor against the floor shows what drawing one picture costs this
    // machine before any engine work: the least the goals can be measured against.
    Comparison againstFloor, againstPicture, pictureAgainstFloor;
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < programs.size(); ++k) {
            Program& p = programs[(k + size_t(r)) % programs.size()];
            const Sample s = runOnce(p, stamp, log);
            if (!s.ok) {
                std::ifstream in(log);
                std::string text((std::istreambuf_iterator<char>(in)), {});
                std::fprintf(stderr, "tsumugi-startup-bench: %s failed:\n%s\n", p.name.c_str(),
                             text.c_str());
            }
            if (verbose)
                std::printf(
                    "round %d  %-28s wall %7.1f ms  first frame %7.1f ms  cpu %7.1f ms  peak %6.1f "
                    "MiB\n",
                    r + 1, p.name.c_str(), s.wallMs, s.firstFrameMs, s.cpuMs, s.peakMiB);
            p.samples.push_back(s);
        }
        const Sample& tiny = programs[1].samples.back();
        againstFloor.add(tiny, programs[0].samples.back());
        againstPicture.add(tiny, programs[2].samples.back());
        pictureAgainstFloor.add(programs[2].samples.back(), programs[0].samples.back());
    }
    if (keep.empty()) fs::remove_all(root);

    std::printf("start-up: %d rounds, interleaved; medians unless stated (load average %s -> %s)\n",
                rounds, loadBefore.c_str(), loadAverage().c_str());
    std::printf("  %-28s %9s %9s %9s %14s %9s %10s\n", "program", "wall ms", "min", "max",
                "first frame ms", "cpu ms", "peak MiB");
    for (const Program& p : programs) printRow(p);
    againstFloor.print("tiny game", "the floor");
    againstPicture.print("tiny game", "the picture floor");
    pictureAgainstFloor.print("picture floor", "the floor");
    for (const Program& p : programs)
        for (const Sample& s : p.samples)
            if (!s.ok) return 1;
    return 0;
}
