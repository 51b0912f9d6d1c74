// The perspective is fixed by the eye distance 2 and a projection scale of 2 on y: a point
// on z = 0 at (x, y) lands at NDC (x / aspect, y), so one target pixel is 2 / height units.
#include "render/transform.h"

#include <cmath>

#include "graphics/camera.h"
#include "graphics/sprite.h"
#include "render/renderer_state.h"

namespace tsumugi {
namespace {

constexpr float kDegrees = 0.01745329f;
constexpr float kEyeDistance = 2.0f, kNear = 0.01f, kFar = 100.0f;

using Matrix = std::array<float, 16>;

Matrix identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Row vectors, as Direct3D: v' = v * (a * b).
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return m;
}

Matrix rotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}
Matrix rotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}
Matrix rotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Exact quarter turns keep the sprite pixel-exact: cos(90°) in floats is not 0.
float snapped(float v) {
    const float r = std::round(v);
    return std::fabs(v - r) < 1e-6f ? r : v;
}

void store(const Matrix& m, float out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = m[i];
}

}  // namespace

SpritePlacement placeSprite(const Engine& engine, int n, const SpriteState& s,
                            const GroupContext& group) {
    const SpriteGeometry g = spriteGeometry(engine);
    const SpriteRecord& r = engine.sprites.records[n];
    double ox = r.shake[0].offset, oy = r.shake[1].offset, zoomX = 1, zoomY = 1;
    if (group.screen) {
        // Shakes, the screen shake and the camera, each under its load-flag exceptions.
        const CameraPlacement c = cameraPlacement(engine, n, s, group.pendingCamera);
        ox = c.ox, oy = c.oy, zoomX = c.zoomX, zoomY = c.zoomY;
    }
    SpritePlacement p{s.x + ox, s.y + oy, s.scaleX * zoomX, s.scaleY * zoomY};
    const double R = g.R;
    const bool moving = spriteMotionRunning(engine, n, kMotionX | kMotionY);
    auto screenRule = [&] {
        if (s.resolutionMode == kAtRenderResolution) {
            p.x = ox == 0 && !moving ? std::round(s.x * R) : (s.x + ox) * R;
            p.y = oy == 0 && !moving ? std::round(s.y * R) : (s.y + oy) * R;
            return;
        }
        p.x = (s.x + ox) * R;
        p.y = (s.y + oy) * R;
        const double k = s.resolutionMode == kAtScriptResolution ? R
                         : g.hiresWidth > 0 ? double(g.renderWidth) / g.hiresWidth
                                            : 1.0;
        p.scaleX *= k;
        p.scaleY *= k;
    };
    if (group.screen) {
        if (R != 1) screenRule();
    } else if (group.groupAtScale) {
        if (R > 1 && s.resolutionMode != kAtRenderResolution) {
            p.x = (s.x + ox) * g.F;
            p.y = (s.y + oy) * g.F;
            if (s.resolutionMode == kAtScriptResolution) {
                p.scaleX *= g.F;
                p.scaleY *= g.F;
            }
        } else if (R != 1 && s.resolutionMode == kAtRenderResolution) {
            screenRule();
        }
    } else if (R != 1 && s.resolutionMode != kAtScriptResolution) {
        p.x = std::round(s.x * R) + ox;
        p.y = std::round(s.y * R) + oy;
    }
    return p;
}

void computeTransform(const SpritePlacement& place, const SpriteState& s, int targetWidth,
                      int targetHeight, float world[16], float view[16], float projection[16]) {
    const float h = float(std::max(targetHeight, 1)), w = float(std::max(targetWidth, 1));
    const float unit = 2.0f / h;  // world units per target pixel on the plane z = 0
    // Image pixels (y down) to world units (y up) at the sprite's scale.
    Matrix m = identity();
    m[0] = float(place.scaleX) * unit;
    m[5] = -float(place.scaleY) * unit;
    m[10] = unit;
    m = multiply(m, rotationX(s.rotX * kDegrees));
    m = multiply(m, rotationY(s.rotY * kDegrees));
    m = multiply(m, rotationZ(s.rotZ * kDegrees));
    for (float& v : m) v = snapped(v / unit) * unit;
    // The anchor lands on the position minus half a pixel.
    m[12] = (float(place.x) - 0.5f - w / 2) * unit;
    m[13] = -(float(place.y) - 0.5f - h / 2) * unit;
    store(m, world);

    Matrix v = identity();
    v[14] = kEyeDistance;
    store(v, view);

    const float yScale = kEyeDistance, xScale = yScale * h / w;
    Matrix p{};
    p[0] = xScale;
    p[5] = yScale;
    p[10] = kFar / (kFar - kNear);
    p[11] = 1;
    p[14] = -kNear * kFar / (kFar - kNear);
    store(p, projection);
}

}  // namespace tsumugi
