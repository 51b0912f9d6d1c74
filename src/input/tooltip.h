// The tool tip of the hovered button: a small box with the button's text just below its
// rectangle (above it when there is no room), drawn by the engine over the frame.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// Shows the button's tool tip (nothing shows for an empty text).
void showToolTip(Engine& engine, const Button& button);
void hideToolTip(Engine& engine);

// The box in design pixels; false when no tool tip shows.
struct ToolTipBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};
bool toolTipBox(Engine& engine, ToolTipBox& box);

// Draws the tool tip into the current render target (the frame being composed, after the
// sprites). Needs the renderer's device; does nothing without one.
void drawToolTip(Engine& engine);

// The same kind of box for other engine texts (the find box): t's text in a box at the
// design rectangle, over the current render target. Its size for a text: width and height.
void drawTextBox(Engine& engine, ToolTip& t, const ToolTipBox& box);
int textBoxWidth(const ToolTip& t);
int textBoxHeight();

}  // namespace tsumugi
