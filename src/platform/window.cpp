/*
 * Wraps SDL windows for the engine, on a real display or on a virtual one in headless runs.
 * initVideo must come first: it settles the headless flag that window creation, full screen and
 * the display queries follow. Client sizes leave out a band at the top of the window, so the size
 * SDL knows is the client height plus the band. The band and the headless surface size are also
 * attached to the SDL window, where topBandOf and surfaceHasSize read them from the raw handle.
 */
#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/encoding.h"

#if defined(TSUMUGI_HAVE_X11)
#include <SDL_syswm.h>  // Xlib, for coverDisplayWithoutWindowManager
#endif

namespace tsumugi::platform {
namespace {

bool gHeadless = false;  // process-wide: SDL itself is one per process

// The virtual display of headless runs (SDL's offscreen one is a fixed 1024x768), grown
// to hold every window made.
constexpr int kHeadlessDisplayWidth = 1920;
constexpr int kHeadlessDisplayHeight = 1080;
int gHeadlessWidth = kHeadlessDisplayWidth;
int gHeadlessHeight = kHeadlessDisplayHeight;

// A variable that is set but empty counts as no display.
bool displayPresent() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

SDL_Window* sdl(void* handle) {
    return static_cast<SDL_Window*>(handle);
}

// Where a window keeps its top band for the gpu device and the event translator.
constexpr const char* kBandData = "tsumugi.band";
// Where a headless window keeps the size its offscreen surface was made at.
constexpr const char* kSurfaceData = "tsumugi.surface";

}  // namespace

bool initVideo(bool headless, EString& error) {
    // The first successful call decides the mode; later calls return here and their headless
    // argument has no effect.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // With no display to connect to, the run becomes headless even if that was not asked for.
    gHeadless = headless || !displayPresent();
    // SDL picks its driver during SDL_InitSubSystem, so the hint has to be set before it.
    if (gHeadless) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Closing the window is a request the game answers, not the end of the program.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = utf8ToSjis(SDL_GetError());
        return false;
    }
    return true;
}

bool videoIsHeadless() {
    return gHeadless;
}

void allowScreenSaver(bool allow) {
    if (allow) {
        SDL_EnableScreenSaver();
    } else {
        SDL_DisableScreenSaver();
    }
}

std::unique_ptr<Window> Window::create(const WindowConfig& config, EString& error) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
    flags |= config.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (gHeadless) {
        // The virtual display only grows: a 2560x1440 window raises it from 1920x1080 to that
        // size, and a later 800x600 one leaves it there.
        gHeadlessWidth = std::max(gHeadlessWidth, config.clientWidth);
        gHeadlessHeight = std::max(gHeadlessHeight, config.clientHeight);
    }
    SDL_Window* w =
        SDL_CreateWindow(sjisToUtf8Readable(config.title).c_str(), SDL_WINDOWPOS_CENTERED,
                         SDL_WINDOWPOS_CENTERED, config.clientWidth, config.clientHeight, flags);
    if (!w) {
        error = utf8ToSjis(SDL_GetError());
        return nullptr;
    }
    if (gHeadless) {
        // The offscreen driver makes the window's GL surface now, at this size, for good.
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(w, &width, &height);
        // Packs both sides into one pointer-sized value, width in the upper 32 bits: 800x600
        // becomes 0x32000000258. The value itself is stored as the pointer, so there is nothing to
        // free, but uintptr_t must have 64 bits.
        const uintptr_t packed = uintptr_t(uint32_t(width)) << 32 | uint32_t(height);
        SDL_SetWindowData(w, kSurfaceData, reinterpret_cast<void*>(packed));
    }
    return std::unique_ptr<Window>(new Window(w));
}

Window::~Window() {
    // The object owns its SDL window, so raw handles given out end with it.
    SDL_DestroyWindow(sdl(handle_));
}

void Window::show() {
    SDL_ShowWindow(sdl(handle_));
}

void Window::setTitle(std::string_view title) {
    SDL_SetWindowTitle(sdl(handle_), sjisToUtf8Readable(title).c_str());
}

int Window::clientWidth() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl(handle_), &w, &h);
    return w;
}

int Window::clientHeight() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl(handle_), &w, &h);
    // With a band of 24 an SDL height of 504 is a client height of 480. A window shorter than its
    // band reports 0, not a negative height.
    return std::max(h - band_, 0);
}

void Window::setClientSize(int width, int height) {
    SDL_SetWindowSize(sdl(handle_), width, height + band_);
}

// Changes the band while the client area keeps its size, so the window itself grows or shrinks.
void Window::setTopBand(int height) {
    height = std::max(height, 0);
    if (height == band_) return;
    // Must be read before band_ changes, since clientHeight subtracts it. Going from 0 to 24 with
    // a client height of 480 keeps h at 480 and asks SDL for 504; read afterwards, h would be 456
    // and the client area would shrink.
    const int w = clientWidth(), h = clientHeight();
    band_ = height;
    // The number is stored as the pointer value itself, for topBandOf to cast back.
    SDL_SetWindowData(sdl(handle_), kBandData, reinterpret_cast<void*>(intptr_t(band_)));
    // Limits move first, or a window at its old maximum height could not grow by the band.
    applySizeLimits();
    SDL_SetWindowSize(sdl(handle_), w, h + band_);
}

void Window::setClientSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    minWidth_ = minWidth;
    minHeight_ = minHeight;
    maxWidth_ = maxWidth;
    maxHeight_ = maxHeight;
    // The limits are kept in client terms, so setTopBand can apply them again with a new band.
    applySizeLimits();
}

void Window::applySizeLimits() {
    // A maximum width of zero or less stands for no limits, and nothing is passed to SDL.
    if (maxWidth_ <= 0) return;
    SDL_SetWindowMinimumSize(sdl(handle_), minWidth_, minHeight_ + band_);
    SDL_SetWindowMaximumSize(sdl(handle_), maxWidth_, maxHeight_ + band_);
}

int topBandOf(void* sdlWindow) {
    // A window that never had a band has no data under this name; the null pointer reads as 0.
    return sdlWindow ? int(intptr_t(SDL_GetWindowData(sdl(sdlWindow), kBandData))) : 0;
}

bool surfaceHasSize(void* sdlWindow, int width, int height) {
    if (!sdlWindow || width <= 0 || height <= 0) return false;
    // Must be packed as in Window::create. Outside headless runs nothing is stored, so this is 0,
    // which no positive size matches, and the answer is false.
    const auto packed = uintptr_t(SDL_GetWindowData(sdl(sdlWindow), kSurfaceData));
    return packed == (uintptr_t(uint32_t(width)) << 32 | uint32_t(height));
}

void Window::setResizable(bool resizable) {
    SDL_SetWindowResizable(sdl(handle_), resizable ? SDL_TRUE : SDL_FALSE);
}

void Window::setPosition(int x, int y) {
    SDL_SetWindowPosition(sdl(handle_), x, y);
}

void Window::setAlwaysOnTop(bool onTop) {
    SDL_SetWindowAlwaysOnTop(sdl(handle_), onTop ? SDL_TRUE : SDL_FALSE);
}

void Window::restoreAndRaise() {
    // Restoring would also undo a maximised window, so it is done only for a minimised one.
    if (isMinimised()) SDL_RestoreWindow(sdl(handle_));
    SDL_RaiseWindow(sdl(handle_));
}

bool Window::isMinimised() const {
    return (SDL_GetWindowFlags(sdl(handle_)) & SDL_WINDOW_MINIMIZED) != 0;
}

bool Window::isMaximised() const {
    return (SDL_GetWindowFlags(sdl(handle_)) & SDL_WINDOW_MAXIMIZED) != 0;
}

namespace {

// Without a window manager nobody acts on SDL's full-screen request: the X window keeps its
// size and place while SDL believes it covers the display, so the picture no longer fits
// the window. There the window is moved and sized by us, which a manager would have done.
void coverDisplayWithoutWindowManager(SDL_Window* w) {
#if defined(TSUMUGI_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL requires the caller's version in the struct before it will fill it in.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
    ::Display* display = info.info.x11.display;
    // The leading :: selects Xlib's Window rather than this namespace's class.
    const ::Window window = info.info.x11.window;
    // A compliant manager owns the WM_Sn selection of its screen.
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    // An owner means a manager is running and will carry out SDL's request itself, so the window
    // is left alone.
    if (XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None)
        return;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w), &bounds) != 0) return;
    XMoveResizeWindow(display, window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                      static_cast<unsigned>(bounds.h));
    XRaiseWindow(display, window);
    // Waits until the X server has processed the move, so that the new size is in force when
    // setFullScreen returns.
    XSync(display, False);
#else
    (void)w;
#endif
}

}  // namespace

bool Window::setFullScreen(FullScreenKind kind, int modeWidth, int modeHeight, EString& error) {
    SDL_Window* w = sdl(handle_);
    if (gHeadless) {
        // The virtual display has one mode, its own size, which serves every smaller request.
        if (kind == FullScreenKind::Mode &&
            (modeWidth > gHeadlessWidth || modeHeight > gHeadlessHeight)) {
            error = "no display mode of that size";
            return false;
        }
        // Any accepted request gets the whole virtual display: a mode of 1280x720 on 1920x1080
        // makes the window 1920x1080. Off changes no size and is only recorded.
        if (kind != FullScreenKind::Off) SDL_SetWindowSize(w, gHeadlessWidth, gHeadlessHeight);
        headlessFullScreen_ = kind;
        return true;
    }
    Uint32 flags = 0;
    if (kind == FullScreenKind::Desktop) flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (kind == FullScreenKind::Mode) {
        SDL_DisplayMode wanted{}, found{};
        wanted.w = modeWidth;
        wanted.h = modeHeight;
        const int display = SDL_GetWindowDisplayIndex(w);
        // SDL looks for a mode at least as large as the one wanted and returns null if there is
        // none. The mode is set on the window before the switch below, which uses it.
        if (display < 0 || !SDL_GetClosestDisplayMode(display, &wanted, &found) ||
            SDL_SetWindowDisplayMode(w, &found) != 0) {
            error = utf8ToSjis(SDL_GetError());
            return false;
        }
        flags = SDL_WINDOW_FULLSCREEN;
    }
    if (SDL_SetWindowFullscreen(w, flags) != 0) {
        error = utf8ToSjis(SDL_GetError());
        return false;
    }
    // Only needed on entering full screen; flags are 0 when leaving it.
    if (flags != 0) coverDisplayWithoutWindowManager(w);
    return true;
}

uint64_t Window::systemId() const {
#if defined(TSUMUGI_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    // Under X11 this gives the X window's own id, which other X clients understand. Elsewhere it
    // falls back to SDL's number, which has meaning only inside this process.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl(handle_), &info) && info.subsystem == SDL_SYSWM_X11)
        return uint64_t(info.info.x11.window);
#endif
    return SDL_GetWindowID(sdl(handle_));
}

FullScreenKind Window::fullScreen() const {
    // Headless full screen never reaches SDL, so its flags would not show it.
    if (gHeadless) return headlessFullScreen_;
    const Uint32 flags = SDL_GetWindowFlags(sdl(handle_));
    // The desktop value contains the plain full-screen bit plus one more, so all its bits are
    // compared, and before the single bit is tested; otherwise Desktop would be reported as Mode.
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP)
        return FullScreenKind::Desktop;
    if (flags & SDL_WINDOW_FULLSCREEN) return FullScreenKind::Mode;
    return FullScreenKind::Off;
}

namespace {

int displayOf(void* handle) {
    const int display = SDL_GetWindowDisplayIndex(sdl(handle));
    return display < 0 ? 0 : display;  // a window off every monitor belongs to the primary
}

Rect toRect(const SDL_Rect& r) {
    return Rect{r.x, r.y, r.w, r.h};
}

}  // namespace

Rect Window::displayBounds() const {
    if (gHeadless) return Rect{0, 0, gHeadlessWidth, gHeadlessHeight};
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(displayOf(handle_), &r) != 0) return {};
    return toRect(r);
}

Rect Window::workArea() const {
    // The virtual display has no panels, so the work area is all of it.
    if (gHeadless) return displayBounds();
    SDL_Rect r{};
    // If the usable area cannot be had, the full bounds stand in for it.
    if (SDL_GetDisplayUsableBounds(displayOf(handle_), &r) != 0) return displayBounds();
    return toRect(r);
}

int Window::refreshRate() const {
    SDL_DisplayMode mode{};
    // 0 means unknown, both when the query fails and when SDL reports no rate.
    if (SDL_GetDesktopDisplayMode(displayOf(handle_), &mode) != 0) return 0;
    return mode.refresh_rate;
}

FrameSize Window::frame() const {
    FrameSize f;
    // SDL fills the sides in the order top, left, bottom, right. Where borders cannot be queried,
    // the default frame is returned.
    if (SDL_GetWindowBordersSize(sdl(handle_), &f.top, &f.left, &f.bottom, &f.right) != 0)
        return {};
    return f;
}

}  // namespace tsumugi::platform
