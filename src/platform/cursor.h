// The mouse cursor over the game's window: showing and hiding it, and moving it.
//
// These calls touch the video system and belong on the main thread. Before the video
// system runs (no window yet) they do nothing.
#pragma once

#include <cstdint>
#include <memory>

namespace tsumugi::platform {

class Window;

// Shows (true) or hides the cursor while it is over the window.
void showCursor(bool show);
// Moves the cursor to client coordinates (x, y) of the window.
void warpCursor(const Window& window, int x, int y);

}  // namespace tsumugi::platform

namespace tsumugi::platform {

// A colour cursor made from a picture (0xAARRGGBB, top row first) with its hot spot. It
// becomes the cursor over the window with use(); the system arrow comes back when it is
// destroyed or useSystemArrow() is called.
class ColourCursor {
  public:
    ~ColourCursor();
    ColourCursor(const ColourCursor&) = delete;
    ColourCursor& operator=(const ColourCursor&) = delete;
    // Null when the video system does not run or cannot make it.
    static std::unique_ptr<ColourCursor> create(const uint32_t* pixels, int width, int height,
                                                int hotX, int hotY);
    void use();

  private:
    ColourCursor() = default;
    void* cursor_ = nullptr;  // SDL_Cursor*
};
void useSystemArrow();

}  // namespace tsumugi::platform
