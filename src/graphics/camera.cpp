// The screen camera's channels and motions, the screen shake, and the position rule that
// applies both to the sprites of the screen group.
#include "graphics/camera.h"

#include "core/engine.h"
#include "graphics/easing.h"
#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "render/renderer_state.h"

namespace tsumugi {
namespace {

// Either of the two low load flags makes a sprite a window sprite; cameraPlacement and the dirty
// marking both rely on this one test.
bool windowSprite(const SpriteState& s) {
    return (s.loadFlags & 3) != 0;
}

// Marks the sprites of the screen group dirty: scene ones, window ones, or both.
void markScreenSprites(Engine& engine, bool scene, bool window) {
    SpriteTable& t = engine.sprites;
    // Group 0 is the screen group. Sprites in other groups are not marked here.
    auto found = t.groups.find(0);
    if (found == t.groups.end()) return;
    for (const auto& [key, n] : found->second.tree) {
        SpriteState* d = displayedState(t, n);
        SpriteState* p = pendingState(t, n);
        // The displayed state decides whether the sprite is a scene or a window one, so a sprite
        // that has just a pending state is passed over.
        if (!d) continue;
        const bool w = windowSprite(*d);
        if ((w && window) || (!w && scene)) {
            d->dirty = 1;
            if (p) p->dirty = 1;
        }
    }
}

}  // namespace

// Zoom is held in percent, so w and h start at 100 in both buffers, while the pan channels keep
// their zero defaults.
CameraState::CameraState() {
    channels[kCamW].value = {100, 100};
    channels[kCamW].from = 100;
    channels[kCamH].value = {100, 100};
    channels[kCamH].from = 100;
}

void moveCamera(Engine& engine, const int* which, const int32_t* targets, int count, int time,
                int easing, int delay) {
    CameraState& c = engine.renderer->camera;
    bool allStill = true;
    for (int i = 0; i < count; ++i) {
        CameraChannel& ch = c.channels[which[i]];
        ch.easing = easing;
        // A channel still in motion continues from the end of that motion, not from where it is
        // now. With from 0 and delta 100 interrupted halfway by a target of 150, the new from is
        // 100 and the new delta 50.
        ch.from = ch.delta != 0 ? ch.from + ch.delta : int32_t(ch.value[c.index]);
        ch.delta = targets[i] - ch.from;
        if (ch.delta != 0) allStill = false;
    }
    // In jump mode the targets go into both buffers at once, so they hold without waiting for a
    // commit.
    if (engine.jumpMode) {
        for (int i = 0; i < count; ++i) {
            CameraChannel& ch = c.channels[which[i]];
            ch.delta = 0;
            ch.value = {float(targets[i]), float(targets[i])};
        }
        markScreenSprites(engine, true, false);
        return;
    }
    // Times below 10, or targets that all equal their starting values, write just the pending
    // buffer; commitCamera makes the value the displayed one. Clearing delta also stops
    // updateCamera from overwriting it.
    if (time < 10 || allStill) {
        for (int i = 0; i < count; ++i) {
            CameraChannel& ch = c.channels[which[i]];
            ch.delta = 0;
            ch.value[c.index ^ 1] = float(targets[i]);
        }
        markScreenSprites(engine, true, false);
        return;
    }
    // All channels of one command share a start time. A delay puts it in the future, and
    // updateCamera holds the from value until then; a negative delay counts as 0.
    const uint32_t start = engine.clock.timeGetTime() + uint32_t(std::max(delay, 0));
    for (int i = 0; i < count; ++i) {
        CameraChannel& ch = c.channels[which[i]];
        ch.duration = time;
        ch.start = start;
    }
}

void startScreenShake(Engine& engine, int axis, int flags, int amplitude, int period, int count,
                      int easing, int shape, int delay) {
    CameraState& c = engine.renderer->camera;
    ScreenShakeAxis& q = c.shake[axis];
    // A zero amplitude, a period below 10, or a nonzero count in jump mode takes the other branch,
    // which resets the axis and thereby stops a shake that was running on it.
    if (amplitude != 0 && period >= 10 && !(engine.jumpMode && count != 0)) {
        q.count = std::max(count, 0);
        q.easing = easing;
        // The flags belong to the camera, not to the axis: starting a shake on one axis also
        // changes which layers the other axis moves.
        c.shakeFlags = flags;
        q.amplitude = amplitude;
        q.period = period;
        q.hook = shape != 0 ? kShakeTwoSided : kShakeOneSided;
        q.start =
            engine.clock.timeGetTime() + (engine.jumpMode ? 0u : uint32_t(std::max(delay, 0)));
        q.offset = 0;
    } else {
        q = ScreenShakeAxis{};
    }
    markScreenSprites(engine, true, true);
}

void updateCamera(Engine& engine) {
    CameraState& c = engine.renderer->camera;
    const uint32_t now = engine.clock.timeGetTime();
    bool hookRan = false;
    for (ScreenShakeAxis& q : c.shake) {
        if (q.hook == kShakeNone) continue;
        // Set even if this step turns out to be the last, so the sprites are marked once more and
        // get redrawn with the offset back at 0.
        hookRan = true;
        if (!shakeStep(now, q.start, q.period, q.count, q.easing, q.amplitude,
                       q.hook == kShakeTwoSided, q.offset))
            q = ScreenShakeAxis{};
    }
    bool moved = false;
    for (CameraChannel& ch : c.channels) {
        if (ch.delta == 0) continue;
        moved = true;
        float v;
        // The unsigned subtraction read as signed gives a negative value before a delayed start
        // and stays right when the millisecond clock wraps.
        const int32_t e = int32_t(now - ch.start);
        if (e < 0) {
            v = float(ch.from);
        } else if (e < ch.duration) {
            v = float(ch.from + E_float(ch.easing, ch.delta, e, ch.duration));
        } else {
            v = float(ch.from + ch.delta);
            // The last step lands exactly on the target and clears delta, which marks the channel
            // as idle for the next frame and for moveCamera.
            ch.delta = 0;
        }
        // A running motion fills both buffers, so its progress shows without a commit.
        ch.value = {v, v};
    }
    c.shakeRanThisFrame = hookRan;
    const int skip = engine.settings.EffectSkip;
    // The skip setting suppresses the dirty marking here, but the channels and shake hooks above
    // have advanced regardless, so their timing does not depend on it.
    const bool window = !(skip & 2) && (c.shakeFlags & 2) && hookRan;
    const bool scene = !(skip & 1) && (moved || ((c.shakeFlags & 1) && hookRan));
    if (window || scene) markScreenSprites(engine, scene, window);
}

void commitCamera(Engine& engine) {
    CameraState& c = engine.renderer->camera;
    c.index ^= 1;
    // After the flip the new pending buffer is brought level with the displayed one; otherwise the
    // next flip would bring back the older value of a channel nobody has changed since.
    for (CameraChannel& ch : c.channels) ch.value[c.index ^ 1] = ch.value[c.index];
}

CameraPlacement cameraPlacement(const Engine& engine, int n, const SpriteState& s,
                                bool pendingBuffer) {
    const CameraState& c = engine.renderer->camera;
    const SpriteRecord& r = engine.sprites.records[n];
    const int skip = engine.settings.EffectSkip;
    CameraPlacement p;
    // Window sprites take shake offsets but neither pan nor zoom. Load flag 0x02 exempts them from
    // the screen shake while their own shake still applies.
    if (windowSprite(s)) {
        if (skip & 2) return p;
        p.ox = r.shake[0].offset;
        p.oy = r.shake[1].offset;
        if ((c.shakeFlags & 2) && !(s.loadFlags & 0x02)) {
            p.ox += c.shake[0].offset;
            p.oy += c.shake[1].offset;
        }
        return p;
    }
    if (!(skip & 1)) {
        p.ox = r.shake[0].offset;
        p.oy = r.shake[1].offset;
        if ((c.shakeFlags & 1) && !(s.loadFlags & 0x10)) {
            p.ox += c.shake[0].offset;
            p.oy += c.shake[1].offset;
        }
    }
    // Load flag 0x20 detaches a scene sprite from pan and zoom; the shake offsets added above are
    // kept.
    if (s.loadFlags & 0x20) return p;
    const int b = pendingBuffer ? c.index ^ 1 : c.index;
    const SpriteGeometry g = spriteGeometry(engine);
    const double cx = g.width / 2, cy = g.height / 2;
    auto axis = [&](double X, int pan, int zoom, double centre, double& o, double& z) {
        const double zw = c.channels[zoom].value[b];
        if (zw == 100) {
            o += c.channels[pan].value[b];
        } else {
            // Zoom pushes the position away from the screen centre. With X 500, centre 400, zoom
            // 150 and pan 10 the offset grows by 100 * 50 / 100 + 10 = 60, so the sprite lands at
            // 560 and is scaled by 1.5.
            o += (X - centre) * (zw - 100) / 100 + c.channels[pan].value[b];
            z = zw / 100;
        }
    };
    axis(s.x, kCamX, kCamW, cx, p.ox, p.zoomX);
    axis(s.y, kCamY, kCamH, cy, p.oy, p.zoomY);
    return p;
}

void messageLayerShake(const Engine& engine, float* x, float* y) {
    // The message layer follows the screen shake alone, under flag bit 2, and shares the skip bit
    // of the scene sprites. With either condition unmet both outputs are set to 0.
    const CameraState& c = engine.renderer->camera;
    const bool on = (c.shakeFlags & 4) && !(engine.settings.EffectSkip & 1);
    *x = on ? c.shake[0].offset : 0;
    *y = on ? c.shake[1].offset : 0;
}

}  // namespace tsumugi
