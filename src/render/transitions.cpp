// The named transitions in their families. Extents come from the easing function: eW is
// E(k, W, e, d), the part done; rW is E(-k, W, d - e, d), the part left on the mirrored
// curve. Rectangles are clamped to the screen, since the back and elastic curves overshoot.
#include "render/transitions.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/hash.h"
#include "core/report.h"
#include "graphics/easing.h"
#include "render/device.h"
#include "render/renderer_state.h"

namespace tsumugi {
namespace {

using namespace platform;

// The parts of the screen outside `inside` (disjoint rectangles), band by band between
// the rectangles' top and bottom edges.
std::vector<RECT> outside(std::vector<RECT> inside, int W, int H) {
    inside.erase(std::remove_if(inside.begin(), inside.end(),
                                [](const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }),
                 inside.end());
    std::sort(inside.begin(), inside.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
    std::vector<int> edges{0, H};
    for (const RECT& r : inside) {
        edges.push_back(r.top);
        edges.push_back(r.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<RECT> out, active;
    size_t next = 0;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const int y0 = edges[i], y1 = edges[i + 1];
        if (y0 < 0 || y1 > H) continue;
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](const RECT& r) { return r.bottom <= y0; }),
                     active.end());
        while (next < inside.size() && inside[next].top <= y0) active.push_back(inside[next++]);
        std::sort(active.begin(), active.end(),
                  [](const RECT& a, const RECT& b) { return a.left < b.left; });
        int x = 0;
        for (const RECT& r : active) {
            if (r.left > x) out.push_back(RECT{x, y0, r.left, y1});
            x = std::max(x, int(r.right));
        }
        if (x < W) out.push_back(RECT{x, y0, W, y1});
    }
    return out;
}

struct Frame {
    TransitionFrame& f;
    Surface* render;  // the surface rectangles are copied from
    RenderTextureTarget* kept;

    int W() const { return f.W; }
    int H() const { return f.H; }
    int done(int v) const { return std::clamp(E(f.k, v, f.e, f.d), 0, v); }
    int left(int v) const { return std::clamp(E(-f.k, v, f.d - f.e, f.d), 0, v); }
    int eW() const { return done(W()); }
    int eH() const { return done(H()); }
    int rW() const { return left(W()); }
    int rH() const { return left(H()); }

    // `after` into the render surface, the other picture into the frame target. When the
    // before picture is the one copied and is kept, rectangles come straight from it and
    // only the after picture is drawn, into the frame.
    bool setUp(bool afterInRender) {
        if (!afterInRender && kept) {
            render = kept->surface.get();
            return drawPicture(f.engine, f.target, true, "SetRenderTarget Stretch 2 ");
        }
        return drawPicture(f.engine, render, afterInRender, "SetRenderTarget Stretch 1 ") &&
               drawPicture(f.engine, f.target, !afterInRender, "SetRenderTarget Stretch 2 ");
    }
    // The after picture inside `inside` (in place), the before picture elsewhere. With the
    // before picture kept, the after one is drawn into the frame and the kept one copied
    // around it: nothing drawn in this frame is read back.
    void reveal(const std::vector<RECT>& inside) {
        if (kept) {
            render = kept->surface.get();
            if (!drawPicture(f.engine, f.target, true, "SetRenderTarget Stretch 2 ")) return;
            for (const RECT& r : outside(inside, W(), H())) copy(r);
            return;
        }
        if (!setUp(true)) return;
        for (const RECT& r : inside) copy(r);
    }
    void copy(RECT from, RECT to) {
        if (from.right <= from.left || from.bottom <= from.top) return;
        f.engine.renderer->device->StretchRect(render, &from, f.target, &to, D3DTEXF_NONE);
    }
    void copy(RECT r) { copy(r, r); }
    // One axis of a copy: source span and destination span.
    struct Span {
        int from0, from1, to0, to1;
    };
    void copy(Span x, Span y) {
        copy(RECT{x.from0, y.from0, x.from1, y.from1}, RECT{x.to0, y.to0, x.to1, y.to1});
    }
};

Frame frameOf(TransitionFrame& f) {
    // Asked first: drawing the kept picture on first use changes the render target.
    RenderTextureTarget* kept = keptBefore(f.engine, "SetRenderTarget Stretch 2 ");
    return Frame{f, f.engine.renderer->g_pRenderSurface.get(), kept};
}

// --- Direction: wipes ---

template <int dx, int dy>
void direction(TransitionFrame& t) {
    Frame f = frameOf(t);
    const int W = f.W(), H = f.H();
    if (dy > 0) f.reveal({RECT{0, 0, W, f.eH()}});
    if (dx > 0) f.reveal({RECT{0, 0, f.eW(), H}});
    if (dy < 0) f.reveal({RECT{0, f.rH(), W, H}});
    if (dx < 0) f.reveal({RECT{f.rW(), 0, W, H}});
}

// A triangle anchored at the top-left or top-right corner, revealing the new picture or
// holding what is left of the old one; rows of equal extent are copied as one rectangle.
template <bool rightAnchor, bool reveal>
void directionTriangle(TransitionFrame& t) {
    Frame f = frameOf(t);
    const int W = f.W(), H = f.H();
    const int64_t F = reveal ? E(t.k, 2 * W, t.e, t.d) : E(-t.k, 2 * W, t.d - t.e, t.d);
    const int64_t G = reveal ? E(t.k, 2 * H, t.e, t.d) : E(-t.k, 2 * H, t.d - t.e, t.d);
    std::vector<RECT> triangle;
    if (F > 0 && G > 0) {
        const int rows = int(std::min<int64_t>(H, G));
        auto extent = [&](int y) { return int(std::clamp<int64_t>(F - F * y / G, 0, W)); };
        for (int y = 0; y < rows;) {
            const int x = extent(y);
            int end = y + 1;
            while (end < rows && extent(end) == x) ++end;
            triangle.push_back(rightAnchor ? RECT{W - x, y, W, end} : RECT{0, y, x, end});
            y = end;
        }
    }
    if (reveal) return f.reveal(triangle);
    if (!f.setUp(false)) return;
    for (const RECT& r : triangle) f.copy(r);
}

// --- Iris ---

template <int dx, int dy>
void irisInCorner(TransitionFrame& t) {
    Frame f = frameOf(t);
    const int W = f.W(), H = f.H();
    const int x0 = dx > 0 ? 0 : f.rW(), x1 = dx > 0 ? f.eW() : W;
    const int y0 = dy > 0 ? 0 : f.rH(), y1 = dy > 0 ? f.eH() : H;
    f.reveal({RECT{x0, y0, x1, y1}});
}

template <int dx, int dy>
void irisOutCorner(TransitionFrame& t) {
    Frame f = frameOf(t);
    if (!f.setUp(false)) return;
    const int W = f.W(), H = f.H(), w = f.rW(), h = f.rH();
    const int x0 = dx < 0 ? 0 : W - w, y0 = dy < 0 ? 0 : H - h;
    f.copy(RECT{x0, y0, x0 + w, y0 + h});
}

// A centred band: of the old picture shrinking (in) or of the new one growing (out).
template <bool horizontalBand, bool out>
void irisBand(TransitionFrame& t) {
    Frame f = frameOf(t);
    const int W = f.W(), H = f.H();
    RECT band;
    if (horizontalBand) {
        const int h = out ? f.eH() : f.rH(), y0 = (H - h) / 2;
        band = RECT{0, y0, W, y0 + h};
    } else {
        const int w = out ? f.eW() : f.rW(), x0 = (W - w) / 2;
        band = RECT{x0, 0, x0 + w, H};
    }
    if (out) return f.reveal({band});
    if (f.setUp(false)) f.copy(band);
}

// --- Slides and scrolls ---

// The spans of a picture entering along one axis moving in direction dir by `moved`.
Frame::Span entering(int dir, int size, int moved) {
    if (dir > 0) return {size - moved, size, 0, moved};
    if (dir < 0) return {0, moved, size - moved, size};
    return {0, size, 0, size};
}
// The spans of a picture leaving along one axis.
Frame::Span leaving(int dir, int size, int moved) {
    if (dir > 0) return {0, size - moved, moved, size};
    if (dir < 0) return {moved, size, 0, size - moved};
    return {0, size, 0, size};
}

template <int dx, int dy>
void slideIn(TransitionFrame& t) {
    Frame f = frameOf(t);
    if (!f.setUp(true)) return;
    f.copy(entering(dx, f.W(), f.eW()), entering(dy, f.H(), f.eH()));
}

template <int dx, int dy>
void slideOut(TransitionFrame& t) {
    Frame f = frameOf(t);
    if (!f.setUp(false)) return;
    f.copy(leaving(dx, f.W(), f.eW()), leaving(dy, f.H(), f.eH()));
}

// Split slides: each half of the picture along the axis moves on its own side.
template <bool vertical, bool in>
void slideSplit(TransitionFrame& t) {
    Frame f = frameOf(t);
    if (!f.setUp(in)) return;
    const int size = vertical ? f.H() : f.W(), across = vertical ? f.W() : f.H();
    const int half = size / 2, first = f.done(half), second = f.done(size - half);
    Frame::Span a, b;
    if (in) {
        a = {half - first, half, 0, first};              // the first half enters from 0
        b = {half, half + second, size - second, size};  // the second from the far side
    } else {
        a = {first, half, 0, half - first};              // the first half leaves toward 0
        b = {half, size - second, half + second, size};  // the second toward the far side
    }
    const Frame::Span whole{0, across, 0, across};
    if (vertical) {
        f.copy(whole, a);
        f.copy(whole, b);
    } else {
        f.copy(a, whole);
        f.copy(b, whole);
    }
}

template <int dx, int dy>
void scroll(TransitionFrame& t) {
    Frame f = frameOf(t);
    Engine& engine = t.engine;
    if (!drawPicture(engine, f.render, true, "SetRenderTarget Stretch 1 ")) return;
    f.copy(entering(dx, f.W(), f.eW()), entering(dy, f.H(), f.eH()));
    if (f.kept) {
        f.render = f.kept->surface.get();  // the old picture's part straight from the kept one
    } else if (!drawPicture(engine, f.render, false, "SetRenderTarget Stretch 1 ")) {
        return;
    }
    f.copy(leaving(dx, f.W(), f.eW()), leaving(dy, f.H(), f.eH()));
}

// --- Strips ---

// Strips across the direction, each growing by `grow(i, h, size)` toward dir.
template <int dx, int dy, bool staggered>
void strips(TransitionFrame& t) {
    Frame f = frameOf(t);
    const bool vertical = dy != 0;
    const int dir = vertical ? dy : dx;
    const int size = vertical ? f.H() : f.W(), across = vertical ? f.W() : f.H();
    const int h = std::max(size / 20, 1), count = (size + h - 1) / h;
    const int64_t open = staggered ? E(t.k, 2 * h, t.e, t.d) : E(t.k, h, t.e, t.d);
    std::vector<RECT> opened;
    for (int i = 0; i < count; ++i) {
        // Strip i in the order of the direction; the last may be short.
        const int low = dir > 0 ? i * h : std::max(size - (i + 1) * h, 0);
        const int high = dir > 0 ? std::min((i + 1) * h, size) : size - i * h;
        const int64_t g = staggered ? open - int64_t(i) * h * h / size : open;
        const int grown = int(std::clamp<int64_t>(g, 0, high - low));
        if (grown == 0) continue;
        const int a = dir > 0 ? low : high - grown, b = dir > 0 ? low + grown : high;
        opened.push_back(vertical ? RECT{0, a, across, b} : RECT{a, 0, b, across});
    }
    f.reveal(opened);
}

template <bool out>
void square(TransitionFrame& t) {
    Frame f = frameOf(t);
    const int w = out ? f.eW() : f.rW(), h = out ? f.eH() : f.rH();
    const int x0 = (f.W() - w) / 2, y0 = (f.H() - h) / 2;
    const RECT box{x0, y0, x0 + w, y0 + h};
    if (out) return f.reveal({box});
    if (f.setUp(false)) f.copy(box);
}

// --- Fading families: the render texture drawn moved and faded over a base ---

bool fadeBase(TransitionFrame& t, bool afterBase) {
    return drawPicture(t.engine, t.target, afterBase, "SetRenderTarget Rotate 2 ");
}
// The picture to lay over the base, drawn into the render surface, or the kept before
// picture itself; the frame target is the render target afterwards. Null on failure.
Texture* fadeLayer(TransitionFrame& t, bool after) {
    RendererState& r = *t.engine.renderer;
    RenderTextureTarget* kept = after ? nullptr : keptBefore(t.engine, "SetRenderTarget Rotate 1 ");
    if (!kept &&
        !drawPicture(t.engine, r.g_pRenderSurface.get(), after, "SetRenderTarget Rotate 1 "))
        return nullptr;
    const HRESULT hr = r.device->SetRenderTarget(0, t.target);
    if (FAILED(hr)) {
        errorc(t.engine, "SetRenderTarget Rotate 2 " + d3dErrorName(hr), true);
        return nullptr;
    }
    return kept ? kept->texture.get() : r.g_pRenderTexture.get();
}

template <int dx, int dy>
void fadeSlideIn(TransitionFrame& t) {
    if (!fadeBase(t, false)) return;
    Texture* layer = fadeLayer(t, true);
    if (!layer) return;
    const double ox = E_float(-t.k, t.W, t.d - t.e, t.d), oy = E_float(-t.k, t.H, t.d - t.e, t.d);
    drawTextureQuad(t.engine, layer, float(-dx * ox), float(-dy * oy), E(t.k, 255, t.e, t.d));
}

template <int dx, int dy>
void fadeSlideOut(TransitionFrame& t) {
    if (!fadeBase(t, true)) return;
    Texture* layer = fadeLayer(t, false);
    if (!layer) return;
    const double ox = E_float(t.k, t.W, t.e, t.d), oy = E_float(t.k, t.H, t.e, t.d);
    drawTextureQuad(t.engine, layer, float(dx * ox), float(dy * oy), E(-t.k, 255, t.d - t.e, t.d));
}

template <int dx, int dy>
void fadeScroll(TransitionFrame& t) {
    if (!fadeBase(t, false)) return;
    Texture* layer = fadeLayer(t, false);
    if (!layer) return;
    const float ox = float(dx * E_float(t.k, t.W, t.e, t.d));
    const float oy = float(dy * E_float(t.k, t.H, t.e, t.d));
    const int alpha = E(t.k, 255, t.e, t.d);
    drawTextureQuad(t.engine, layer, ox, oy, 255 - alpha);
    if (!(layer = fadeLayer(t, true))) return;
    drawTextureQuad(t.engine, layer, ox - float(dx * t.W), oy - float(dy * t.H), alpha);
}

struct Named {
    const char* name;
    TransitionFunction function;
};

// Direction signs: x -1 left, +1 right; y -1 up, +1 down.
constexpr Named kTransitions[kTransitionCount] = {
    {"DirectionLeftUp", directionTriangle<false, false>},
    {"DirectionRightUp", directionTriangle<true, false>},
    {"DirectionLeftDown", directionTriangle<true, true>},
    {"DirectionRightDown", directionTriangle<false, true>},
    {"DirectionUp", direction<0, -1>},
    {"DirectionDown", direction<0, 1>},
    {"DirectionLeft", direction<-1, 0>},
    {"DirectionRight", direction<1, 0>},
    {"IrisInLeftUp", irisInCorner<-1, -1>},
    {"IrisInRightUp", irisInCorner<1, -1>},
    {"IrisInLeftDown", irisInCorner<-1, 1>},
    {"IrisInRightDown", irisInCorner<1, 1>},
    {"IrisOutLeftUp", irisOutCorner<-1, -1>},
    {"IrisOutRightUp", irisOutCorner<1, -1>},
    {"IrisOutLeftDown", irisOutCorner<-1, 1>},
    {"IrisOutRightDown", irisOutCorner<1, 1>},
    {"IrisInUpDown", irisBand<true, false>},
    {"IrisOutUpDown", irisBand<true, true>},
    {"IrisInLeftRight", irisBand<false, false>},
    {"IrisOutLeftRight", irisBand<false, true>},
    {"SlideInUp", slideIn<0, -1>},
    {"SlideInDown", slideIn<0, 1>},
    {"SlideInLeft", slideIn<-1, 0>},
    {"SlideInRight", slideIn<1, 0>},
    {"SlideOutUp", slideOut<0, -1>},
    {"SlideOutDown", slideOut<0, 1>},
    {"SlideOutLeft", slideOut<-1, 0>},
    {"SlideOutRight", slideOut<1, 0>},
    {"SlideInLeftUp", slideIn<-1, -1>},
    {"SlideInRightUp", slideIn<1, -1>},
    {"SlideInLeftDown", slideIn<-1, 1>},
    {"SlideInRightDown", slideIn<1, 1>},
    {"SlideOutLeftUp", slideOut<-1, -1>},
    {"SlideOutRightUp", slideOut<1, -1>},
    {"SlideOutLeftDown", slideOut<-1, 1>},
    {"SlideOutRightDown", slideOut<1, 1>},
    {"SlideInUpDown", slideSplit<true, true>},
    {"SlideOutUpDown", slideSplit<true, false>},
    {"SlideInLeftRight", slideSplit<false, true>},
    {"SlideOutLeftRight", slideSplit<false, false>},
    {"ScrollUp", scroll<0, -1>},
    {"ScrollDown", scroll<0, 1>},
    {"ScrollLeft", scroll<-1, 0>},
    {"ScrollRight", scroll<1, 0>},
    {"ShutterUp", strips<0, -1, false>},
    {"ShutterDown", strips<0, 1, false>},
    {"ShutterLeft", strips<-1, 0, false>},
    {"ShutterRight", strips<1, 0, false>},
    {"CurtainUp", strips<0, -1, true>},
    {"CurtainDown", strips<0, 1, true>},
    {"CurtainLeft", strips<-1, 0, true>},
    {"CurtainRight", strips<1, 0, true>},
    {"SquareIn", square<false>},
    {"SquareOut", square<true>},
    {"FadeSlideInUp", fadeSlideIn<0, -1>},
    {"FadeSlideInDown", fadeSlideIn<0, 1>},
    {"FadeSlideInLeft", fadeSlideIn<-1, 0>},
    {"FadeSlideInRight", fadeSlideIn<1, 0>},
    {"FadeSlideOutUp", fadeSlideOut<0, -1>},
    {"FadeSlideOutDown", fadeSlideOut<0, 1>},
    {"FadeSlideOutLeft", fadeSlideOut<-1, 0>},
    {"FadeSlideOutRight", fadeSlideOut<1, 0>},
    {"FadeSlideInLeftUp", fadeSlideIn<-1, -1>},
    {"FadeSlideInRightUp", fadeSlideIn<1, -1>},
    {"FadeSlideInLeftDown", fadeSlideIn<-1, 1>},
    {"FadeSlideInRightDown", fadeSlideIn<1, 1>},
    {"FadeSlideOutLeftUp", fadeSlideOut<-1, -1>},
    {"FadeSlideOutRightUp", fadeSlideOut<1, -1>},
    {"FadeSlideOutLeftDown", fadeSlideOut<-1, 1>},
    {"FadeSlideOutRightDown", fadeSlideOut<1, 1>},
    {"FadeScrollUp", fadeScroll<0, -1>},
    {"FadeScrollDown", fadeScroll<0, 1>},
    {"FadeScrollLeft", fadeScroll<-1, 0>},
    {"FadeScrollRight", fadeScroll<1, 0>},
};

}  // namespace

TransitionFunction findTransition(uint32_t nameHash) {
    // Immutable once built: CRC-32 of each name to its function.
    static const std::unordered_map<uint32_t, TransitionFunction> table = [] {
        std::unordered_map<uint32_t, TransitionFunction> m;
        for (const Named& n : kTransitions) m.emplace(crc32(n.name), n.function);
        return m;
    }();
    const auto found = table.find(nameHash);
    return found == table.end() ? nullptr : found->second;
}

const char* transitionName(int index) {
    return index >= 0 && index < kTransitionCount ? kTransitions[index].name : "";
}

}  // namespace tsumugi
