// The engine's one window over SDL2, and the video system behind it.
//
// Headless runs use SDL's offscreen video driver: the window exists (with a GL context
// made by the gpu device) but nothing appears on a display. Engine code sees only this
// interface; the SDL handle is for the platform layer's own use (the gpu device).
#pragma once

#include <memory>
#include <string_view>

#include "core/estring.h"

namespace tsumugi::platform {

// Starts the video system once per process (offscreen when headless or when no display
// is available). False with the reason in `error` when SDL cannot start.
bool initVideo(bool headless, EString& error);
bool videoIsHeadless();

struct WindowConfig {
    EString title;          // engine text (Shift-JIS)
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

    // The SDL window, for the platform layer only (the gpu device makes its context on it).
    void* nativeHandle() const { return handle_; }

private:
    explicit Window(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace tsumugi::platform
