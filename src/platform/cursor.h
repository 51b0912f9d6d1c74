// The mouse cursor over the game's window: showing and hiding it, and moving it.
//
// These calls touch the video system and belong on the main thread. Before the video
// system runs (no window yet) they do nothing.
#pragma once

namespace tsumugi::platform {

class Window;

// Shows (true) or hides the cursor while it is over the window.
void showCursor(bool show);
// Moves the cursor to client coordinates (x, y) of the window.
void warpCursor(const Window& window, int x, int y);

}  // namespace tsumugi::platform
