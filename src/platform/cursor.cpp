/*
 * Drives the SDL mouse cursor: its visibility, its position and its picture. A ColourCursor owns
 * its SDL cursor from create until destruction, and the destructor puts the system arrow back
 * before it frees a cursor that is still in use.
 */
#include "platform/cursor.h"

#include <SDL.h>

#include "platform/window.h"

namespace tsumugi::platform {

void showCursor(bool show) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void warpCursor(const Window& window, int x, int y) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    // SDL counts y from the top of the whole window, band included: client y 10 under a band of 20
    // becomes 30.
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(window.nativeHandle()), x, y + window.topBand());
}

}  // namespace tsumugi::platform

namespace tsumugi::platform {

std::unique_ptr<ColourCursor> ColourCursor::create(const uint32_t* pixels, int width, int height,
                                                   int hotX, int hotY) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !pixels || width <= 0 || height <= 0) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
    // The surface only borrows the caller's pixels, while SDL's cursor keeps its own copy, so
    // neither is needed after this point.
    SDL_FreeSurface(surface);
    // The offscreen driver of headless runs has no cursors: there is nothing to show, and
    // the picture was good, so the cursor stands without a system one.
    if (!cursor && !videoIsHeadless()) return nullptr;
    std::unique_ptr<ColourCursor> c(new ColourCursor());
    c->cursor_ = cursor;
    return c;
}

ColourCursor::~ColourCursor() {
    if (!cursor_) return;
    if (static_cast<SDL_Cursor*>(cursor_) == SDL_GetCursor()) useSystemArrow();
    SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor_));
}

void ColourCursor::use() {
    // A cursor made under the headless driver has no SDL object, and use() then changes nothing.
    if (cursor_) SDL_SetCursor(static_cast<SDL_Cursor*>(cursor_));
}

void useSystemArrow() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetCursor(SDL_GetDefaultCursor());
}

}  // namespace tsumugi::platform
