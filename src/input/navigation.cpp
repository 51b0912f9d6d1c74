// Every rectangle is seen along the direction of movement (so that "ahead" is always
// larger) and across it; the four arrows then share one search.
#include "input/navigation.h"

#include "input/buttons.h"
#include "input/cursor.h"
#include "input/tooltip.h"

namespace tsumugi {
namespace {

using namespace platform;

constexpr int kCursorSquare = 20;

struct Span {
    int lo, hi;
};

struct Rect {
    int left, top, right, bottom;
};

bool vertical(int vk) {
    return vk == VK_UP || vk == VK_DOWN;
}

// Lower coordinates ahead for up and left: flip them.
Span along(const Rect& r, int vk) {
    switch (vk) {
        case VK_DOWN:
            return {r.top, r.bottom};
        case VK_UP:
            return {-r.bottom, -r.top};
        case VK_RIGHT:
            return {r.left, r.right};
        default:
            return {-r.right, -r.left};
    }
}

Span across(const Rect& r, int vk) {
    return vertical(vk) ? Span{r.left, r.right} : Span{r.top, r.bottom};
}

int captureBit(int vk) {
    switch (vk) {
        case VK_UP:
            return 1;
        case VK_DOWN:
            return 2;
        case VK_LEFT:
            return 4;
        default:
            return 8;
    }
}

Rect rectOf(const Button& b) {
    return {b.left, b.top, b.right, b.bottom};
}

bool onScreen(const Engine& engine, const Rect& r) {
    int w, h;
    designScreenSize(engine, w, h);
    if (w <= 0 || h <= 0) return true;
    return r.right > 0 && r.bottom > 0 && r.left < w && r.top < h;
}

// The focused button's rectangle, or a small square around the cursor.
Rect startRect(const Engine& engine) {
    const InputState& in = engine.input;
    if (validButton(in.hoveredButton)) return rectOf(in.buttons[size_t(in.hoveredButton)]);
    const int half = kCursorSquare / 2;
    return {in.cursorX - half, in.cursorY - half, in.cursorX + half, in.cursorY + half};
}

// The nearest button ahead (smallest gap between facing edges), else the one farthest
// back (wrap-around); -1 when no button qualifies. Ties go to the first in map order.
int chooseButton(Engine& engine, int vk) {
    const InputState& in = engine.input;
    const Rect from = startRect(engine);
    const Span fromAlong = along(from, vk), fromAcross = across(from, vk);
    int nearest = -1, nearestGap = 0, farthest = -1, farthestLo = 0;
    for (const auto& [sprite, id] : in.ActiveButtonMap) {
        const Button& b = in.buttons[size_t(id)];
        const Rect r = rectOf(b);
        const Span a = along(r, vk), c = across(r, vk);
        if (id == in.hoveredButton || b.noKeyFocus || !onScreen(engine, r) ||
            !buttonReachable(engine, b) || c.lo >= fromAcross.hi || c.hi <= fromAcross.lo)
            continue;
        if (a.lo + a.hi > fromAlong.lo + fromAlong.hi) {
            const int gap = a.lo - fromAlong.hi;
            if (nearest < 0 || gap < nearestGap) nearest = id, nearestGap = gap;
        } else if (farthest < 0 || a.lo < farthestLo) {
            farthest = id, farthestLo = a.lo;
        }
    }
    return nearest >= 0 ? nearest : farthest;
}

}  // namespace

bool navigateButtons(Engine& engine, int vk, InputEvent& out) {
    InputState& in = engine.input;
    if (validButton(in.hoveredButton) &&
        (in.buttons[size_t(in.hoveredButton)].arrowCapture & captureBit(vk))) {
        out = InputEvent{in.hoveredButton, vk, 2, {}};
        return true;
    }
    const int id = chooseButton(engine, vk);
    if (id < 0) return false;
    const Button& b = in.buttons[size_t(id)];
    in.hoveredButton = id;
    moveCursorTo(engine, b.centreX, b.centreY);
    showToolTip(engine, b);
    out = InputEvent{id, vk, 0, {}};
    return true;
}

}  // namespace tsumugi
