// The cursor glide of setCursorPos. The worker follows the engine clock (so a virtual
// clock paces it too) and publishes positions; the main thread applies them.
#include <algorithm>
#include <cmath>

#include "input/cursor.h"
#include "platform/clock.h"

namespace tsumugi {
namespace {

constexpr uint32_t kLongestGlideMs = 5000;

uint64_t pack(int x, int y) {
    return uint64_t(uint32_t(x)) << 32 | uint32_t(y);
}

void unpack(uint64_t v, int& x, int& y) {
    x = int32_t(uint32_t(v >> 32));
    y = int32_t(uint32_t(v));
}

struct GlidePath {
    int fromX, fromY, toX, toY;
    uint32_t start, duration;
};

// Eases out: fast at first, settling on the target.
void runGlide(const platform::Clock& clock, CursorGlide& g, GlidePath p) {
    while (!g.stop) {
        const double f = std::min(1.0, double(clock.timeGetTime() - p.start) / p.duration);
        const double e = 1 - std::pow(1 - f, 3);
        g.position = pack(int(std::lround(p.fromX + (p.toX - p.fromX) * e)),
                          int(std::lround(p.fromY + (p.toY - p.fromY) * e)));
        g.fresh = true;
        if (f >= 1) break;
        platform::sleepRealMs(1);
    }
    g.running = false;
}

void applyLatest(Engine& engine) {
    CursorGlide& g = engine.input.glide;
    if (!g.fresh.exchange(false)) return;
    int x, y;
    unpack(g.position, x, y);
    moveCursorTo(engine, x, y);
}

}  // namespace

bool glideInProgress(Engine& engine) {
    CursorGlide& g = engine.input.glide;
    if (!g.worker.joinable()) return false;
    if (int32_t(engine.clock.timeGetTime() - g.endTime) < 0) {
        applyLatest(engine);
        return true;
    }
    // Over by the engine clock: the worker ends on its own; the target is where it ends.
    finishGlide(engine);
    return false;
}

void finishGlide(Engine& engine) {
    CursorGlide& g = engine.input.glide;
    if (!g.worker.joinable()) return;
    // The engine clock decides when the glide is over, so a virtual clock stays exact.
    while (int32_t(engine.clock.timeGetTime() - g.endTime) < 0 && !engine.quitRequested)
        engine.clock.sleep(1);
    g.stop = true;
    g.worker.join();
    g.stop = false;
    g.fresh = false;
    int x, y;
    unpack(g.target, x, y);
    moveCursorTo(engine, x, y);
}

void setCursorPosition(Engine& engine, int x, int y, int speed) {
    if (engine.settings.CursorMove == 0) return;
    finishGlide(engine);
    InputState& in = engine.input;
    const double distance = std::hypot(x - in.cursorX, y - in.cursorY);
    const uint32_t duration =
        speed > 0 ? uint32_t(std::min<double>(kLongestGlideMs, distance * speed / 100)) : 0;
    if (duration == 0) return moveCursorTo(engine, x, y);
    CursorGlide& g = in.glide;
    const uint32_t now = engine.clock.timeGetTime();
    g.endTime = now + duration;
    g.target = pack(x, y);
    g.running = true;
    g.worker = std::thread(runGlide, std::cref(engine.clock), std::ref(g),
                           GlidePath{in.cursorX, in.cursorY, x, y, now, duration});
}

}  // namespace tsumugi
