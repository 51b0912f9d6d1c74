// The engine's own screens (menu bar, find box, launcher) drawn with Dear ImGui into the
// window after the game's picture, so that no captured frame ever holds them.
//
// This holds the ImGui context, its OpenGL 3 renderer and the input fed to it. Input comes
// from the engine's message queue rather than from SDL, so scripted input drives these
// screens exactly as a player's mouse and keys do, headless too. ImGui 1.86 reads input as
// states sampled once per frame: events are queued and applied at most one button or key
// change per frame, so a press and release posted together still make a click.
//
// The shell builds its windows between beginFrame and endFrame with the ImGui API; only
// this file touches GL.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct ImGuiContext;
struct ImFont;

namespace tsumugi::platform {

struct UiFont {
    std::string file;  // OS path of a TrueType font; empty: the face below, else ImGui's own
    std::string face;  // a face name, looked up when the atlas is first built
    float pixelSize = 16.0f;
    std::string glyphs;  // UTF-8 text whose characters the atlas must hold
};

class UiOverlay {
  public:
    UiOverlay();
    ~UiOverlay();
    UiOverlay(const UiOverlay&) = delete;
    UiOverlay& operator=(const UiOverlay&) = delete;

    // Replaces the font; the atlas is rebuilt at the next frame.
    void setFont(const UiFont& font);

    // Input, applied in order at the next frames. Buttons: 0 left, 1 right, 2 middle.
    // Keys are Windows virtual-key codes.
    void mouseMove(int x, int y);
    void mouseButton(int button, bool down);
    void mouseWheel(float steps);
    void key(int vk, bool down);
    void text(const std::string& utf8);

    // Makes this overlay's context current and starts a frame of the given size. Needs the
    // window's GL context to be current (the device's window painter).
    void beginFrame(int width, int height, float seconds);
    // A frame with nothing to show: the queued input is taken into account without drawing,
    // and nothing (GL objects, the font atlas) is made until a frame draws.
    void idle();
    // Draws what was built since beginFrame into the current framebuffer.
    void endFrame();
    // Makes the context current without a frame (for queries between frames).
    void makeCurrent();
    // The GL context is about to go: GL objects are dropped, to be made again on next use.
    void releaseGl();

    // The mouse or keyboard was wanted by a window at the last frame.
    bool wantsMouse() const;
    bool wantsKeyboard() const;

    // A picture for drawing (0xAARRGGBB, top row first) as an ImGui texture id; repeats
    // when drawn with coordinates beyond 0..1. 0 when it cannot be made.
    uintptr_t createTexture(const uint32_t* pixels, int width, int height);
    void deleteTexture(uintptr_t texture);

    // The window's current framebuffer as 0xRRGGBB pixels, top row first (tests, the
    // README's pictures). Call inside the painter.
    static std::vector<uint32_t> readWindow(int width, int height);

  private:
    struct Event {
        enum Kind { Move, Button, Wheel, Key, Text } kind;
        int a = 0, b = 0;
        float f = 0;
        std::string text;
    };
    void applyInput();
    void buildFont();

    ImGuiContext* context_ = nullptr;
    std::deque<Event> events_;
    UiFont font_;
    bool fontDirty_ = true;
    std::string matchedFace_, matchedFile_;  // the last face looked up and its file
    std::string fontFile();
    bool glReady_ = false;
    std::vector<uint32_t> textures_;
};

}  // namespace tsumugi::platform
