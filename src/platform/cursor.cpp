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
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(window.nativeHandle()), x, y);
}

}  // namespace tsumugi::platform
