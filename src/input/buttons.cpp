#include "input/buttons.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/limits.h"
#include "core/report.h"
#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "input/input_messages.h"
#include "input/tooltip.h"
#include "render/renderer_state.h"

namespace tsumugi {
namespace {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A group chain deeper than this is a cycle: stop adding offsets.
constexpr int kMaxGroupDepth = 16;

// The sprite's displayed size in script pixels (high-resolution images are F times larger).
void scriptSize(const Engine& engine, const SpriteState& s, double& w, double& h, double scaleX,
                double scaleY) {
    const SpriteGeometry g = spriteGeometry(engine);
    w = s.width;
    h = s.height;
    if (s.resolutionMode == kAtHighResolution && g.F > 0) {
        w /= g.F;
        h /= g.F;
    }
    w *= scaleX;
    h *= scaleY;
}

// A running motion's final target, else the state's value.
double motionEnd(const Engine& engine, int n, int property, double current, double scale) {
    int32_t target;
    return motionTarget(engine, n, property, &target) ? target / scale : current;
}

// The sprite's rectangle from its position, scaled size and anchor; a group member is
// offset by its group sprite's corner. A running motion counts at its final target.
bool spriteRect(Engine& engine, int n, Rect& out, int depth = 0) {
    if (!validSprite(n)) return false;
    // The pending state holds what the setters wrote last.
    const SpriteState* s = pendingState(spriteTable(engine), n);
    if (!s) s = displayedState(spriteTable(engine), n);
    if (!s) return false;
    double w, h;
    scriptSize(engine, *s, w, h, motionEnd(engine, n, kPropW, s->scaleX, 100),
               motionEnd(engine, n, kPropH, s->scaleY, 100));
    const double x = motionEnd(engine, n, kPropX, s->x, 1),
                 y = motionEnd(engine, n, kPropY, s->y, 1);
    double left = x - s->anchorX * w / 2, top = y - s->anchorY * h / 2;
    Rect group;
    if (s->group > 0 && s->group != n && depth < kMaxGroupDepth &&
        spriteRect(engine, s->group, group, depth + 1)) {
        left += group.left;
        top += group.top;
    }
    // A sprite may stand anywhere; its button rectangle is kept where sums and distances
    // of its coordinates still fit an int.
    const auto bounded = [](double v) {
        constexpr double kBound = double(limits::kCoordinate) * 16;
        return int(std::lround(std::clamp(v, -kBound, kBound)));
    };
    out.left = bounded(left);
    out.top = bounded(top);
    out.right = bounded(double(out.left) + std::lround(std::clamp(w, 0.0, 1e12)));
    out.bottom = bounded(double(out.top) + std::lround(std::clamp(h, 0.0, 1e12)));
    return true;
}

void placeRect(Button& b, int left, int top, int right, int bottom) {
    b.left = left;
    b.top = top;
    b.right = right;
    b.bottom = bottom;
    b.centreX = int(left + (int64_t{right} - left) / 2);
    b.centreY = int(top + (int64_t{bottom} - top) / 2);
}

// The alpha of the sprite image under design point (x, y) of the button, or -1 without
// pixels to look at.
int alphaUnder(Engine& engine, const Button& b, int x, int y) {
    const SpriteState* s = queriedState(spriteTable(engine), b.sprite);
    if (!s || !s->pixelCopy || !s->pixelCopy->pixels) return -1;
    const ImageBuffer& image = *s->pixelCopy;
    const SpriteGeometry g = spriteGeometry(engine);
    double dx = x - b.left, dy = y - b.top;
    if (s->scaleX != 0) dx /= s->scaleX;
    if (s->scaleY != 0) dy /= s->scaleY;
    if (s->resolutionMode == kAtHighResolution && g.F > 0) {
        dx *= g.F;
        dy *= g.F;
    }
    const int columns = cellColumns(*s);
    const int cell = std::clamp(s->cell, 0, columns * cellRows(*s) - 1);
    const int px = cell % columns * s->width + int(std::floor(dx));
    const int py = cell / columns * s->height + int(std::floor(dy));
    if (px < 0 || py < 0 || px >= image.width || py >= image.height) return 0;
    if (image.depth != 32) return 255;
    return int(image.pixels[size_t(py) * size_t(image.width) + size_t(px)] >> 24);
}

bool hits(Engine& engine, const Button& b, int x, int y) {
    if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) return false;
    if (b.alphaThreshold == 0 || b.sprite < 0) return true;
    return alphaUnder(engine, b, x, y) >= b.alphaThreshold;
}

void copyToolTipText(Button& b, std::string_view text) {
    size_t n = std::min(text.size(), size_t(kToolTipBytes - 1));
    // A two-byte character is kept whole or not at all.
    size_t end = 0;
    while (end < n) {
        const size_t step = cc::isLead(uint8_t(text[end])) ? 2 : 1;
        if (end + step > n) break;
        end += step;
    }
    std::memcpy(b.toolTip, text.data(), end);
    b.toolTip[end] = '\0';
}

}  // namespace

bool checkButtonId(Engine& engine, int id) {
    if (validButton(id)) return true;
    errorc(engine, std::to_string(id) + std::string(inputmsg::kButtonOutOfRange), true);
    return false;
}

void setSpriteButton(Engine& engine, int id, int sprite, int flags) {
    Button& b = engine.input.buttons[size_t(id)];
    b.alphaThreshold = flags & 0xFF;
    b.noKeyFocus = (flags >> 8) & 0xF;
    b.arrowCapture = (flags >> 12) & 0xF;
    b.sprite = sprite;
    Rect r;
    spriteRect(engine, sprite, r);
    placeRect(b, r.left, r.top, r.right, r.bottom);
    b.toolTip[0] = '\0';
    engine.input.ActiveButtonMap[sprite] = id;
}

void setRectButton(Engine& engine, int id, int left, int right, int top, int bottom) {
    Button& b = engine.input.buttons[size_t(id)];
    b.alphaThreshold = b.noKeyFocus = b.arrowCapture = 0;
    b.sprite = -1;
    placeRect(b, left, top, right, bottom);
    b.toolTip[0] = '\0';
    engine.input.ActiveButtonMap[-1] = id;
}

void setButtonToolTip(Engine& engine, int id, std::string_view text) {
    copyToolTipText(engine.input.buttons[size_t(id)], text);
}

void updateButtonRect(Engine& engine, int sprite) {
    const auto it = engine.input.ActiveButtonMap.find(sprite);
    if (sprite < 0 || it == engine.input.ActiveButtonMap.end()) return;
    Rect r;
    if (spriteRect(engine, sprite, r))
        placeRect(engine.input.buttons[size_t(it->second)], r.left, r.top, r.right, r.bottom);
}

void forgetSpriteButton(Engine& engine, int sprite) {
    auto& map = engine.input.ActiveButtonMap;
    const auto it = map.find(sprite);
    if (sprite < 0 || it == map.end()) return;
    engine.input.buttons[size_t(it->second)].sprite = -1;
    map.erase(it);
}

// The displayed state gets back the properties of the other buffer, which the commit
// would have given it, so that a hover look set on the displayed state alone goes away.
bool eraseButton(Engine& engine, int sprite) {
    auto& map = engine.input.ActiveButtonMap;
    const auto it = map.find(sprite);
    if (it == map.end()) return false;
    engine.input.buttons[size_t(it->second)].sprite = -1;
    map.erase(it);  // -1 takes the rectangle button out of reach
    if (!validSprite(sprite)) return true;
    SpriteTable& t = spriteTable(engine);
    SpriteState* displayed = displayedState(t, sprite);
    SpriteState* other = pendingState(t, sprite);
    if (displayed && other && !(t.records[size_t(sprite)].flags & kSpriteNewImage))
        copyProperties(*other, *displayed);
    return true;
}

void clearButtons(Engine& engine) {
    InputState& in = engine.input;
    for (Button& b : in.buttons) b = Button{.id = b.id};
    in.ActiveButtonMap.clear();
    in.arrowNavigation = false;
    hideToolTip(engine);
}

int visibleButtonSprite(Engine& engine, int id) {
    const Button& b = engine.input.buttons[size_t(id)];
    if (!validSprite(b.sprite)) return -1;
    SpriteTable& t = spriteTable(engine);
    const SpriteState* s = displayedState(t, b.sprite);
    if (!s || (t.records[size_t(b.sprite)].flags & kSpriteDelete) || s->alpha == 0) return -1;
    return b.sprite;
}

bool buttonReachable(Engine& engine, const Button& b) {
    if (b.sprite < 0) return true;
    const SpriteState* s =
        validSprite(b.sprite) ? displayedState(spriteTable(engine), b.sprite) : nullptr;
    if (!s) return false;
    return !((s->loadFlags & 3) && !(engine.messages.windowVisible & 1));
}

int buttonAt(Engine& engine, int x, int y) {
    for (const auto& [sprite, id] : engine.input.ActiveButtonMap) {
        const Button& b = engine.input.buttons[size_t(id)];
        if (buttonReachable(engine, b) && hits(engine, b, x, y)) return id;
    }
    return -1;
}

}  // namespace tsumugi
