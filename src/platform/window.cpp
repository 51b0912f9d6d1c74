#include "platform/window.h"

#include <SDL.h>

#include <cstdlib>

#include "util/encoding.h"

namespace tsumugi::platform {
namespace {

bool gHeadless = false;  // process-wide: SDL itself is one per process

bool displayPresent() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

SDL_Window* sdl(void* handle) { return static_cast<SDL_Window*>(handle); }

}  // namespace

bool initVideo(bool headless, EString& error) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    gHeadless = headless || !displayPresent();
    if (gHeadless) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = utf8ToSjis(SDL_GetError());
        return false;
    }
    return true;
}

bool videoIsHeadless() { return gHeadless; }

std::unique_ptr<Window> Window::create(const WindowConfig& config, EString& error) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
    flags |= config.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    SDL_Window* w = SDL_CreateWindow(sjisToUtf8(config.title).c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, config.clientWidth,
                                     config.clientHeight, flags);
    if (!w) {
        error = utf8ToSjis(SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<Window>(new Window(w));
}

Window::~Window() { SDL_DestroyWindow(sdl(handle_)); }

void Window::show() { SDL_ShowWindow(sdl(handle_)); }

void Window::setTitle(std::string_view title) {
    SDL_SetWindowTitle(sdl(handle_), sjisToUtf8(title).c_str());
}

int Window::clientWidth() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl(handle_), &w, &h);
    return w;
}

int Window::clientHeight() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl(handle_), &w, &h);
    return h;
}

void Window::setClientSize(int width, int height) { SDL_SetWindowSize(sdl(handle_), width, height); }

}  // namespace tsumugi::platform
