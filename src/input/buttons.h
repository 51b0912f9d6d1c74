// The button table: declaring sprite and rectangle buttons, keeping a sprite button's
// rectangle with its sprite, erasing and clearing, and hit testing.
#pragma once

#include <string_view>

#include "core/engine.h"

namespace tsumugi {

inline bool validButton(int id) {
    return id >= 0 && id < kButtonCount;
}
// Reports `id` + " ボタン番号が範囲外です" for ids outside 0..399.
bool checkButtonId(Engine& engine, int id);

// setBtn: the sprite must have an image (checked by the caller).
void setSpriteButton(Engine& engine, int id, int sprite, int flags);
// setBtnRect.
void setRectButton(Engine& engine, int id, int left, int right, int top, int bottom);
// setBtnTool: the text is cut to 255 bytes, never inside a two-byte character.
void setButtonToolTip(Engine& engine, int id, std::string_view text);
// Called by the sprite setters: a button bound to the sprite follows its new position or
// scale.
void updateButtonRect(Engine& engine, int sprite);
// Called when a sprite is deleted: its button stops being reachable.
void forgetSpriteButton(Engine& engine, int sprite);
// eraseBtn: false when the sprite is not a button's.
bool eraseButton(Engine& engine, int sprite);
// clearBtn.
void clearButtons(Engine& engine);
// getBtn: the button's sprite, or -1 when it has none or the sprite cannot be seen.
int visibleButtonSprite(Engine& engine, int id);

// False for a message-window sprite's button while the window is hidden, and for a button
// whose sprite is gone.
bool buttonReachable(Engine& engine, const Button& button);
// The first reachable button hit at design point (x, y), or -1.
int buttonAt(Engine& engine, int x, int y);

}  // namespace tsumugi
