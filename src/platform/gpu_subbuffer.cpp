// The sub-buffer copy of X11 windows through GLX_MESA_copy_sub_buffer, and the read-back of
// what the X server shows.
#include "platform/gpu_subbuffer.h"

#include <SDL.h>

#include <cstring>

#if defined(TSUMUGI_HAVE_X11)
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>  // XGetPixel
#endif
#endif

namespace tsumugi::platform {

#if defined(TSUMUGI_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Finds the Xlib handles of an SDL window. False means that the window is null, runs on another
// video driver or has no usable handles; the outputs must then be ignored.
bool x11WindowOf(void* sdlWindow, ::Display*& display, ::Window& window) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own before filling the structure, so it must be set
    // before the query.
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    window = info.info.x11.window;
    return display && window;
}

// Whole words of a space-separated extension list.
bool listed(const char* list, const char* name) {
    // A bare strstr would also accept a longer name that merely contains this one, so a hit counts
    // only between spaces or the ends of the list. A null list gives false. The name must not be
    // empty, since the search moves on by its length.
    const size_t n = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// Runs as events enter SDL's queue (on the thread that pumps them).
int watchWindow(void* self, SDL_Event* e) {
    auto* s = static_cast<SubBufferCopy*>(self);
    // SDL ignores the return value of an event watch, so returning 1 filters nothing out.
    if (e->type != SDL_WINDOWEVENT || e->window.windowID != s->windowId()) return 1;
    switch (e->window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            // Only sets an atomic flag, because this may run on a different thread from the one
            // that draws and calls takeExposed().
            s->markExposed();
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace

// Each requirement is tested in turn and the first one missing gives null, so an existing object
// always has its display, window and copy function set and the other methods need no checks.
std::unique_ptr<SubBufferCopy> SubBufferCopy::open(void* sdlWindow) {
    ::Display* display = nullptr;
    ::Window window = 0;
    if (!x11WindowOf(sdlWindow, display, window)) return nullptr;
    using QueryExtensions = const char* (*)(::Display*, int);
    auto query =
        reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    // The extension list is asked before the function is looked up, because GLX may return a
    // non-null address even for a function the driver does not support.
    if (!query || !listed(query(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer"))
        return nullptr;
    void* copy = SDL_GL_GetProcAddress("glXCopySubBufferMESA");
    if (!copy) return nullptr;
    std::unique_ptr<SubBufferCopy> s(new SubBufferCopy());
    s->display_ = display;
    s->drawable_ = window;
    s->windowId_ = SDL_GetWindowID(static_cast<SDL_Window*>(sdlWindow));
    s->copySubBuffer_ = reinterpret_cast<void (*)(void*, unsigned long, int, int, int, int)>(copy);
    // Registered last, when windowId_ is already set for the handler to compare. SDL keeps the raw
    // pointer; the object lives on the heap, so its address stays the same when the unique_ptr
    // moves.
    SDL_AddEventWatch(watchWindow, s.get());
    return s;
}

SubBufferCopy::~SubBufferCopy() {
    // SDL finds the watch by function and pointer together, so both must equal those given in
    // open(). Without this call, later events would reach a destroyed object.
    SDL_DelEventWatch(watchWindow, this);
}

void SubBufferCopy::copy(int x, int y, int width, int height) {
    copySubBuffer_(display_, drawable_, x, y, width, height);
}

void SubBufferCopy::finish() {
    // Sends the buffered requests without waiting for the server to carry them out, unlike the
    // XSync in readShownWindow().
    XFlush(static_cast<::Display*>(display_));
}

bool SubBufferCopy::windowSizeIs(int width, int height) const {
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    // Asks the server itself, which costs a round trip per call. A failed query returns 0 and
    // counts as a different size.
    return XGetGeometry(static_cast<::Display*>(display_), drawable_, &root, &x, &y, &w, &h,
                        &border, &depth) &&
           int(w) == width && int(h) == height;
}

bool readShownWindow(void* sdlWindow, std::vector<uint32_t>& pixels, int& width, int& height) {
    ::Display* display = nullptr;
    ::Window window = 0;
    XWindowAttributes attributes;
    if (!x11WindowOf(sdlWindow, display, window) ||
        !XGetWindowAttributes(display, window, &attributes))
        return false;
    // Waits until the server has handled all earlier requests of this connection, so that copies
    // already sent are part of the image.
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    width = attributes.width;
    height = attributes.height;
    pixels.resize(size_t(width) * size_t(height));
    // XGetPixel hides the image's byte order and depth. The mask drops whatever lies above the 24
    // colour bits, such as the alpha of a 32-bit visual.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
}

#else

// Without X11 support no object is ever created, so the members below exist only for callers to
// link against.
std::unique_ptr<SubBufferCopy> SubBufferCopy::open(void*) {
    return nullptr;
}
SubBufferCopy::~SubBufferCopy() = default;
void SubBufferCopy::copy(int, int, int, int) {}
void SubBufferCopy::finish() {}
bool SubBufferCopy::windowSizeIs(int, int) const {
    return false;
}
bool readShownWindow(void*, std::vector<uint32_t>&, int&, int&) {
    return false;
}

#endif

}  // namespace tsumugi::platform
