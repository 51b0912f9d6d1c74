// The frame benchmark: presented frames of a typical scene in a real 1280x720 window (run it
// under Xvfb: `make bench-frame`). The scene is an opaque background, two 400x700 characters
// with soft alpha edges, a 1280x250 translucent message box, a 40-character line and a
// speaker's name; three cases loop `sp_xy` and `draw`: one character moving by a pixel per
// frame, nothing moving, everything moving. Each case runs with the partial redraw on and
// off (TSUMUGI_FULL_REDRAW=1), interleaved, and optionally with a second engine binary (an
// older build) for a before/after table; every run is its own process and reports the
// milliseconds per presented frame measured by the game's own clock. A fourth case times the
// per-character reveal of a full page of message text over the same scene.
//
// usage: tsumugi-frame-bench [--frames N] [--rounds R] [--before PATH-TO-OLD-tsumugi]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

constexpr double kOneMovingGoalMs = 28, kStillGoalMs = 10;

template <typename Pixel>
bool writePicture(const fs::path& path, int w, int h, Pixel pixel) {
    fs::create_directories(path.parent_path());
    ImageBuffer* image = createImage(w, h, 32);
    if (!image) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->pixels[size_t(y) * w + x] = pixel(x, y);
    const bool saved = saveImage(path.c_str(), image, kSavePng, 32, 1, 0) != 0;
    freeImage(&image);
    return saved;
}

bool writeArt(const fs::path& art) {
    const auto background = [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 255 / 1279) << 16 | uint32_t(y * 255 / 719) << 8 |
               uint32_t((x ^ y) & 0xFF);
    };
    // A figure with a soft edge 24 pixels wide all round.
    const auto character = [](int x, int y) {
        const int edge = std::min({x, 399 - x, y, 699 - y});
        const uint32_t a = uint32_t(std::clamp(edge * 255 / 24, 0, 255));
        return a << 24 | 0xD0A080u;
    };
    const auto box = [](int x, int) { return 0xB0102040u | uint32_t(x & 0x1F); };
    return writePicture(art / "image" / "bg.png", 1280, 720, background) &&
           writePicture(art / "image" / "ch.png", 400, 700, character) &&
           writePicture(art / "image" / "box.png", 1280, 250, box);
}

// The scene of every case: the background, two characters and the message box.
constexpr const char* kScene =
    "sp 900, \"image/bg.png\"\n"
    "sp_xy 900, 640, 360\n"
    "sp 20, \"image/ch.png\"\n"
    "sp_xy 20, 300, 380\n"
    "sp 21, \"image/ch.png\"\n"
    "sp_xy 21, 980, 380\n"
    "sp 10, \"image/box.png\"\n"
    "sp_xy 10, 640, 595\n";

// The loop bodies of the three cases.
const std::map<std::string, std::string> kCases = {
    {"one moving", "sp_xy 20, 300 + %i, 380"},
    {"nothing moving", ""},
    {"all moving",
     "cal %t1 = %i - %i / 2 * 2 : sp_xy 20, 300 + %i, 380 : sp_xy 21, 980 - %i, 380 : "
     "sp_xy 900, 640 + %t1, 360 : sp_xy 10, 640, 595 - %t1 : sp_xy 5, 640 - %t1, 600 : "
     "sp_xy 6, 150 + %t1, 500"},
};

// The reveal case: a full page (3 lines of 36 columns) fading in character by character,
// the loop of setMessDraw and draw timed in the suffix routine; frames counted.
const char* const kRevealCase = "text reveal";

std::string revealScript() {
    std::string page;
    for (int i = 0; i < 9; ++i) page += "むかしむかしあるところに";
    return "int i, t0, t1, r\n"
           "string nl = \" \"\n"
           "cal *$nl = 10\n"
           "screen 1280, 720\n"
           "setMessageFade 1\n"
           "setMessXY 90, 500\n"
           "setMessWH 36, 3, 28, 28, 0, 14\n"
           "setMessLine 2, 0\n"
           "setMessCreate 400, 100\n"
           "setMessSpeed 20\n"
           "setWindowVisible 3\n"
           + std::string(kScene) +
           "sufMessGosub \"*suf\"\n"
           "draw : draw\n"
           "goto *page\n"
           "*suf\n"
           "formatMessDraw\n"
           "timeGetTime %t0\n"
           "*reveal\n"
           "setMessDraw %r\n"
           "draw\n"
           "cal %i = %i + 1\n"
           "if (%r == 1) goto *reveal\n"
           "timeGetTime %t1\n"
           "endMessDraw\n"
           "print \"elapsed \", (%t1 - %t0) * 100 / %i, $nl\n"
           "end\n"
           "*page\n" +
           page + "\n\nend\n";
}

std::string script(const std::string& body, int frames) {
    // 40 full-width characters (UTF-8 here; the packer converts them) and a name.
    std::string line;
    for (int i = 0; i < 4; ++i) line += "むかしむかしあるところに";
    line = line.substr(0, 40 * 3);
    return "int i, t0, t1\n"
           "string nl = \" \"\n"
           "cal *$nl = 10\n"
           "screen 1280, 720\n"
           + std::string(kScene) +
           "ssp_set \"ＭＳ ゴシック\", 28, 30, 0xFFFFFF, 0xFFF0C8, 0x281820\n"
           "ssp 5, \"" +
           line +
           "\", 0\n"
           "sp_xy 5, 640, 600\n"
           "ssp 6, \"【紬】\", 0\n"
           "sp_xy 6, 150, 500\n"
           "draw : draw : draw\n"
           "timeGetTime %t0\n"
           "for %i, 1, " +
           std::to_string(frames) + "\n" + body + "\ndraw\nnext\ntimeGetTime %t1\n" +
           "print \"elapsed \", %t1 - %t0, $nl\nend\n";
}

bool makeGame(const fs::path& root, const std::string& name, const std::string& body, int frames,
              const fs::path& art, std::string& gameDir) {
    const fs::path sources = root / (name + "-src"), game = root / name;
    fs::create_directories(game);
    const std::string pack = std::string(TSUMUGI_BINARY_DIR) + "/tsumugi-pack";
    const std::string text = name == "reveal" ? revealScript() : script(body, frames);
    if (!writeFile(sources / "script" / "0.txt", text) ||
        !runTool({pack, "script", (game / "script.dat").string(), sources.string(),
                  "--from-utf8"}) ||
        !runTool({pack, "archive", (game / "arc0.dat").string(), art.string()}))
        return false;
    gameDir = game.string();
    return true;
}

// Runs the engine on a game in a window; the milliseconds it printed, -1 on failure.
double runGame(const std::string& engine, const std::string& game, const fs::path& userDir,
               bool fullRedraw, const std::string& log) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(log.c_str(), "w", stdout) ||
            dup2(fileno(stdout), STDERR_FILENO) < 0)
            _exit(126);
        if (fullRedraw) setenv("TSUMUGI_FULL_REDRAW", "1", 1);
        else unsetenv("TSUMUGI_FULL_REDRAW");
        const std::string user = userDir.string();
        execl(engine.c_str(), engine.c_str(), game.c_str(), "--user-dir", user.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t at = text.rfind("elapsed ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 8);
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 100, rounds = 3;
    std::string before;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--before" && i + 1 < argc) {
            before = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: tsumugi-frame-bench [--frames N] [--rounds R] [--before "
                         "OLD-ENGINE]\n");
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "tsumugi-frame-bench: needs a display (run it under xvfb-run)\n");
        return 2;
    }
    const fs::path root = fs::temp_directory_path() / ("tsumugi-frame-" + std::to_string(getpid()));
    const fs::path art = root / "art";
    if (!writeArt(art)) return 1;
    std::map<std::string, std::string> games;
    for (const auto& [name, body] : kCases) {
        std::string dir;
        if (!makeGame(root, "game" + std::to_string(games.size()), body, frames, art, dir)) {
            std::fprintf(stderr, "tsumugi-frame-bench: cannot make the game for %s\n",
                         name.c_str());
            return 1;
        }
        games[name] = dir;
    }
    std::string revealDir;
    if (!makeGame(root, "reveal", "", frames, art, revealDir)) {
        std::fprintf(stderr, "tsumugi-frame-bench: cannot make the reveal game\n");
        return 1;
    }
    games[kRevealCase] = revealDir;
    struct Variant {
        std::string name, engine;
        bool fullRedraw;
    };
    const std::string engine = std::string(TSUMUGI_BINARY_DIR) + "/tsumugi";
    std::vector<Variant> variants = {{"partial", engine, false}, {"full redraw", engine, true}};
    if (!before.empty()) variants.push_back({"before (old build)", before, false});
    std::map<std::pair<std::string, std::string>, std::vector<double>> ms;
    const std::string loadBefore = loadAverage();
    const std::string log = (root / "run.log").string();
    bool failed = false;
    for (int r = 0; r < rounds; ++r)
        for (const auto& [name, dir] : games)
            for (const Variant& v : variants) {
                const double elapsed = runGame(v.engine, dir, root / "user", v.fullRedraw, log);
                if (elapsed < 0) {
                    std::ifstream in(log);
                    std::fprintf(stderr, "tsumugi-frame-bench: %s / %s failed:\n%s\n",
                                 name.c_str(), v.name.c_str(),
                                 std::string((std::istreambuf_iterator<char>(in)), {}).c_str());
                    failed = true;
                    continue;
                }
                // The reveal prints milliseconds per 100 frames (its frame count is its own).
                ms[{name, v.name}].push_back(name == kRevealCase ? elapsed / 100 : elapsed / frames);
            }
    fs::remove_all(root);
    std::printf("frames in a 1280x720 window: %d frames per run, %d rounds, medians in ms per "
                "presented frame (load average %s -> %s)\n",
                frames, rounds, loadBefore.c_str(), loadAverage().c_str());
    std::printf("  %-16s", "case");
    for (const Variant& v : variants) std::printf(" %20s", v.name.c_str());
    std::printf(" %16s\n", "partial/full");
    for (const auto& [name, dir] : games) {
        std::printf("  %-16s", name.c_str());
        for (const Variant& v : variants) std::printf(" %20.1f", median(ms[{name, v.name}]));
        const double partial = median(ms[{name, "partial"}]), full = median(ms[{name, "full redraw"}]);
        std::printf(" %15.2fx\n", full > 0 ? partial / full : 0.0);
    }
    const double one = median(ms[{"one moving", "partial"}]);
    const double oneFull = median(ms[{"one moving", "full redraw"}]);
    const double still = median(ms[{"nothing moving", "partial"}]);
    const double all = median(ms[{"all moving", "partial"}]);
    const double allFull = median(ms[{"all moving", "full redraw"}]);
    const double reveal = median(ms[{kRevealCase, "partial"}]);
    const double revealFull = median(ms[{kRevealCase, "full redraw"}]);
    if (reveal > 0 && revealFull > 0)
        std::printf("text reveal: %.1f frames per second (full redraw %.1f)\n", 1000 / reveal,
                    1000 / revealFull);
    std::printf("goals: one moving <= %.0f ms: %s; <= 0.5x full: %s; nothing moving <= %.0f ms: "
                "%s; all moving no slower than full: %s\n",
                kOneMovingGoalMs, one <= kOneMovingGoalMs ? "met" : "NOT MET",
                one <= 0.5 * oneFull ? "met" : "NOT MET", kStillGoalMs,
                still <= kStillGoalMs ? "met" : "NOT MET", all <= allFull ? "met" : "NOT MET");
    return failed ? 1 : 0;
}
