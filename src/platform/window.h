// The engine's one window over SDL2, and the video system behind it.
//
// Headless runs use SDL's offscreen video driver: the window exists (with a GL context
// made by the gpu device) but nothing appears on a display. The display of a headless run
// is a virtual one at least 1920x1080 and never smaller than the largest window made, so a
// game is never shrunk to fit it and its frames keep the game's own pixels; full screen
// there covers that display. Engine code sees only this interface; the SDL handle is for
// the platform layer's own use (the gpu device).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/estring.h"

namespace tsumugi::platform {

// Starts the video system once per process (offscreen when headless or when no display
// is available). False with the reason in `error` when SDL cannot start.
bool initVideo(bool headless, EString& error);
bool videoIsHeadless();
// Lets the desktop's screen saver and monitor power-off run (true) or blocks them.
void allowScreenSaver(bool allow);

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
// The window frame's thickness around the client area (0 where the system does not say).
struct FrameSize {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return left + right; }
    int height() const { return top + bottom; }
};

enum class FullScreenKind {
    Off,      // a framed window
    Desktop,  // borderless over the whole monitor at the desktop's mode
    Mode,     // the monitor switched to a given mode
};

struct WindowConfig {
    EString title;  // engine text (Shift-JIS)
    int clientWidth = 640;
    int clientHeight = 480;
    bool resizable = true;  // a thick frame the player may drag
    bool visible = false;   // created hidden; shown once the device and targets exist
};

class Window {
  public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Null with the reason in `error` when the window cannot be made.
    static std::unique_ptr<Window> create(const WindowConfig& config, EString& error);

    void show();
    void setTitle(std::string_view title);
    int clientWidth() const;
    int clientHeight() const;
    void setClientSize(int width, int height);
    // A band of `height` pixels above the picture, drawn by the engine (the fixed menu bar):
    // the window grows by it, while every size, limit and pointer position of this
    // interface stays the picture's (a pointer in the band has a negative y).
    void setTopBand(int height);
    int topBand() const { return band_; }
    // Limits for the player's resizing (client sizes).
    void setClientSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight);
    void setResizable(bool resizable);
    void setPosition(int x, int y);
    void setAlwaysOnTop(bool onTop);
    // Brings the window back from the task bar and in front of the others.
    void restoreAndRaise();
    bool isMinimised() const;
    bool isMaximised() const;

    // Kind Mode switches the monitor to the nearest mode of modeWidth x modeHeight. False
    // with the reason in `error` when the system refuses (the window keeps its old mode).
    bool setFullScreen(FullScreenKind kind, int modeWidth, int modeHeight, EString& error);
    FullScreenKind fullScreen() const;

    // The monitor the window is on: its whole area, the part free of panels, its refresh
    // rate (0 when unknown).
    Rect displayBounds() const;
    Rect workArea() const;
    int refreshRate() const;
    FrameSize frame() const;

    // The window's id for other programs: the X11 window when there is one, else SDL's id.
    uint64_t systemId() const;

    // The SDL window, for the platform layer only (the gpu device makes its context on it).
    void* nativeHandle() const { return handle_; }

  private:
    explicit Window(void* handle) : handle_(handle) {}
    void applySizeLimits();

    void* handle_;
    FullScreenKind headlessFullScreen_ = FullScreenKind::Off;  // the virtual display's
    int band_ = 0;
    int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;  // 0: none set
};

// The top band of an SDL window made by Window (0 for any other), for the platform layer:
// the gpu device presents the picture below it, the event translator maps the pointer.
int topBandOf(void* sdlWindow);

// Whether a headless window made by Window has its GL surface at this size (the offscreen
// driver keeps the size a window was made at): then the picture can go straight into it.
bool surfaceHasSize(void* sdlWindow, int width, int height);

}  // namespace tsumugi::platform
