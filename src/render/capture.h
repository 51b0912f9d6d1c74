// Screen capture: a 24-bit picture of the composed frame for screenshots and save
// thumbnails. When the frame cannot be read (or in the jump mode, where nothing is drawn)
// the picture is composed from the sprites' own pixels instead; the message layer is not
// part of that picture.
#pragma once

#include "core/engine.h"
#include "image/image_buffer.h"

namespace tsumugi {

// Replaces *holder (freed first) with the picture, resized to w x h when either is non-zero
// and differs (0 keeps the aspect ratio). crop keeps only the top width * 9 / 16 rows.
// *holder stays null when no picture can be made.
void captureScreen(Engine& engine, ImageBuffer** holder, int w, int h, bool crop);

// The composition from the sprites alone, at the script size (height width * 9 / 16 with
// crop); null when the picture cannot be created.
ImageBuffer* composeFromSprites(Engine& engine, bool crop);

}  // namespace tsumugi
