// The screen camera (pan and zoom of the scene, double-buffered like a sprite's states)
// and the screen shake.
#pragma once

#include <array>
#include <cstdint>

namespace tsumugi {

struct Engine;
struct SpriteState;

struct CameraChannel {
    std::array<float, 2> value{};
    int32_t from = 0, delta = 0;
    uint32_t start = 0;
    int32_t duration = 0, easing = 0;
};

// Hook of a shake axis.
enum : int32_t { kShakeNone = 0, kShakeOneSided = 1, kShakeTwoSided = 2 };

struct ScreenShakeAxis {
    int32_t amplitude = 0, period = 0, count = 0, easing = 0, hook = kShakeNone;
    uint32_t start = 0;
    float offset = 0;
};

// Channels in the order x, y, w, h.
struct CameraState {
    CameraState();
    std::array<CameraChannel, 4> channels;
    int32_t index = 0;       // value[index] is displayed, value[index ^ 1] pending
    int32_t shakeFlags = 0;  // bit 0 scene sprites, bit 1 window sprites, bit 2 message layer
    std::array<ScreenShakeAxis, 2> shake;
    bool shakeRanThisFrame = false;
};

enum : int { kCamX = 0, kCamY = 1, kCamW = 2, kCamH = 3 };

// Camera command for one or two channels (sc_x ... sc_wh).
void moveCamera(Engine& engine, const int* channels, const int32_t* targets, int count, int time,
                int easing, int delay);
void startScreenShake(Engine& engine, int axis, int flags, int amplitude, int period, int count,
                      int easing, int shape, int delay);
// Per frame, before the sprite motions: the screen-shake hooks, the channels and the dirty
// marking.
void updateCamera(Engine& engine);
// The last step of the commit: the pending buffer becomes the displayed one.
void commitCamera(Engine& engine);

// The offsets and scale factors of the position rule for a sprite of the screen group.
struct CameraPlacement {
    double ox = 0, oy = 0, zoomX = 1, zoomY = 1;
};
CameraPlacement cameraPlacement(const Engine& engine, int n, const SpriteState& state,
                                bool pendingBuffer);
// The message layer's move by the screen shake.
void messageLayerShake(const Engine& engine, float* x, float* y);

void registerCameraCommands(Engine& engine);

}  // namespace tsumugi
