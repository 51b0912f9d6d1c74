// Showing parts of a window's back buffer without a swap (GLX_MESA_copy_sub_buffer): the
// back buffer keeps its pixels, so the next frame needs to draw only what changed in it.
// Kept apart from the device's GL code because Xlib's names clash with the device's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tsumugi::platform {

class SubBufferCopy {
  public:
    // Null when the window is not an X11 window or the driver has no sub-buffer copy
    // (EGL, Wayland, other drivers): those keep blit and swap.
    static std::unique_ptr<SubBufferCopy> open(void* sdlWindow);
    ~SubBufferCopy();
    SubBufferCopy(const SubBufferCopy&) = delete;
    SubBufferCopy& operator=(const SubBufferCopy&) = delete;

    // Shows the rectangle (GL window coordinates: x, y from the bottom-left corner) of the
    // back buffer in the window; finish() hands the copies to the X server.
    void copy(int x, int y, int width, int height);
    void finish();
    // True once after the window was exposed, shown or resized: the window's pixels on the
    // screen may be lost, so the next frame is shown whole.
    bool takeExposed() { return exposed_.exchange(false); }
    void markExposed() { exposed_ = true; }
    // Whether the X server's window has this size now (SDL learns of a change later).
    bool windowSizeIs(int width, int height) const;
    // The driver learns of a new window size at a swap: copies before one would take rows
    // of a back buffer of the old size.
    void swapped(int width, int height) {
        swappedWidth_ = width;
        swappedHeight_ = height;
    }
    bool swappedAtSize(int width, int height) const {
        return width == swappedWidth_ && height == swappedHeight_;
    }
    uint32_t windowId() const { return windowId_; }

  private:
    SubBufferCopy() = default;

    void* display_ = nullptr;  // Display*
    unsigned long drawable_ = 0;
    uint32_t windowId_ = 0;
    void (*copySubBuffer_)(void*, unsigned long, int, int, int, int) = nullptr;
    std::atomic<bool> exposed_{false};
    int swappedWidth_ = 0, swappedHeight_ = 0;
};

// What the X server shows of the window (0xRRGGBB, top row first), for tests and checks of
// the presented picture; false when the window is not an X11 window.
bool readShownWindow(void* sdlWindow, std::vector<uint32_t>& pixels, int& width, int& height);

}  // namespace tsumugi::platform
