/*
 * Places and paints small framed text boxes over the frame. Showing a tip stores the button's text
 * and rectangle in the engine's ToolTip; the box is then worked out from these in design pixels
 * each time it is asked for. Painting scales the box to the render target and draws the text from
 * a layer cached in the ToolTip. That last step takes any ToolTip, so other texts can share it.
 */
#include "input/tooltip.h"

#include <algorithm>
#include <cmath>

#include "core/estring.h"
#include "input/cursor.h"
#include "render/renderer_state.h"
#include "text/cstring.h"
#include "text/font_state.h"
#include "text/glyph.h"

namespace tsumugi {
namespace {

constexpr int kFontSize = 14;  // design pixels
constexpr int kPadding = 3;
constexpr int kGap = 2;  // between the button and the box
constexpr platform::D3DCOLOR kBorder = 0xFF000000;
constexpr platform::D3DCOLOR kFill = 0xFFFFFFE1;

double renderScale(const Engine& engine) {
    // Falls back to 1.0 without a renderer or with a scale that is not positive, so sizes never
    // collapse to zero.
    const double s = engine.renderer ? engine.renderer->screen.renderScale : 1.0;
    return s > 0 ? s : 1.0;
}

bool showing(const Engine& engine) {
    const ToolTip& t = engine.input.toolTip;
    return t.visible && !t.text.empty() && engine.messages.windowVisible != 0;
}

// The text's width at the tool-tip size: the laid-out layer's advances when it exists,
// else an estimate of half the size per byte.
int textWidth(const ToolTip& t) {
    // The layer is measured only while it holds this very text; otherwise 10 bytes count as 70
    // pixels.
    if (t.layer && t.laidOut == t.text) {
        int w = 0;
        for (int i = 0; i < t.layer->count; ++i) w += t.layer->advance(i);
        return w;
    }
    return int(t.text.size()) * kFontSize / 2;
}

// Lays the text out into the tool tip's own text layer when it changed.
bool layOut(Engine& engine, ToolTip& t) {
    const int pixels = std::max(1, int(std::lround(kFontSize * renderScale(engine))));
    // The pixel size is part of the test, so a new render scale forces a new layout: at 1.5 the
    // 14-pixel font becomes 21.
    if (t.layer && t.laidOut == t.text && t.layerPixelSize == pixels) return true;
    t.layer = std::make_unique<CString>(engine, *engine.fonts);
    t.laidOut.clear();
    if (!t.layer->Create(engine.fonts->fontName, pixels, kStyleAntialias, int(t.text.size()),
                         engine.settings.ColorMode)) {
        // With the layer gone, the next draw tries again instead of using an empty one.
        t.layer.reset();
        return false;
    }
    t.layer->setColours(0x000000, 0x000000, 0x000000);
    int x = 0;
    for (size_t i = 0; i < t.text.size(); ++i) {
        const uint8_t lead = uint8_t(t.text[i]);
        // A lead byte at the very end of the text is taken as a single character, so nothing is
        // read past the end.
        const bool two = cc::isLead(lead) && i + 1 < t.text.size();
        const int index = t.layer->addCharacter(x, 0, lead, two ? uint8_t(t.text[++i]) : 0);
        if (index >= 0) x += t.layer->advance(index);
    }
    t.layer->visible = t.layer->count;
    t.laidOut = t.text;
    t.layerPixelSize = pixels;
    return true;
}

// The inset is in target pixels, added after scaling, so the border stays one pixel wide at each
// scale. Edges 10 and 50 at scale 1.5 with inset 1 become 16 and 74.
platform::RECT scaled(const ToolTipBox& b, double s, int inset) {
    return {int32_t(std::lround(b.left * s)) + inset, int32_t(std::lround(b.top * s)) + inset,
            int32_t(std::lround(b.right * s)) - inset, int32_t(std::lround(b.bottom * s)) - inset};
}

}  // namespace

void showToolTip(Engine& engine, const Button& button) {
    ToolTip& t = engine.input.toolTip;
    t.text = button.toolTip;
    t.left = button.left;
    t.top = button.top;
    t.right = button.right;
    t.bottom = button.bottom;
    t.visible = !t.text.empty();
}

void hideToolTip(Engine& engine) {
    // Text and layer are kept, so showing the same tip again needs no new layout.
    engine.input.toolTip.visible = false;
}

bool toolTipBox(Engine& engine, ToolTipBox& box) {
    if (!showing(engine)) return false;
    const ToolTip& t = engine.input.toolTip;
    int screenW, screenH;
    designScreenSize(engine, screenW, screenH);
    const int w = textWidth(t) + 2 * kPadding, h = kFontSize + 2 * kPadding;
    box.left = t.left;
    box.top = t.bottom + kGap;
    // The box is 20 high. Under a button from 560 to 590 on a 600-high screen it would end at 612,
    // so it moves up to 538.
    if (screenH > 0 && box.top + h > screenH) box.top = t.top - kGap - h;
    // The inner max keeps the upper limit from falling below 0, which std::clamp does not allow; a
    // box wider than the screen starts at 0.
    if (screenW > 0) box.left = std::clamp(box.left, 0, std::max(0, screenW - w));
    box.top = std::max(box.top, 0);
    box.right = box.left + w;
    box.bottom = box.top + h;
    return true;
}

void drawToolTip(Engine& engine) {
    if (!showing(engine)) return;
    ToolTipBox box;
    toolTipBox(engine, box);
    drawTextBox(engine, engine.input.toolTip, box);
}

void drawTextBox(Engine& engine, ToolTip& t, const ToolTipBox& box) {
    if (!engine.renderer || !engine.renderer->device || !engine.fonts) return;
    if (!layOut(engine, t)) return;
    platform::Device& d = *engine.renderer->device;
    const double s = renderScale(engine);
    const platform::RECT outer = scaled(box, s, 0), inner = scaled(box, s, 1);
    // The border is the part of the outer fill that the inner one leaves uncovered, so the order
    // matters.
    d.Clear(1, &outer, platform::D3DCLEAR_TARGET, kBorder, 1.0f, 0);
    d.Clear(1, &inner, platform::D3DCLEAR_TARGET, kFill, 1.0f, 0);
    t.layer->setWindowPosition(box.left + kPadding, box.top + kPadding);
    t.layer->draw();
}

int textBoxWidth(const ToolTip& t) {
    return textWidth(t) + 2 * kPadding;
}

int textBoxHeight() {
    return kFontSize + 2 * kPadding;
}

}  // namespace tsumugi
