// The presenters. The scene is drawn into g_pBackBuffer (direct, or a sampler at the render
// size) or g_pBackSurface, which the sampler or a filter shader then scales onto the back
// buffer. The plain frame redraws only what changed since the frame before.
#include "render/compose.h"

#include "core/report.h"
#include "graphics/motion.h"
#include "movie/animation.h"
#include "graphics/sprite.h"
#include "graphics/sprite_messages.h"
#include "render/compose_partial.h"
#include "render/device.h"
#include "render/draw_sprites.h"
#include "render/effect.h"
#include "input/tooltip.h"
#include "render/presenter.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

using namespace platform;

// On failure this also ends the scene that composeFrame began, so the caller must return at once,
// without drawing or presenting.
bool switchTarget(Engine& engine, Surface* target, const char* name) {
    const HRESULT hr = engine.renderer->device->SetRenderTarget(0, target);
    if (!FAILED(hr)) return true;
    errorc(engine, std::string("SetRenderTarget ") + name + " " + d3dErrorName(hr), true);
    engine.renderer->device->EndScene();
    return false;
}

// Releases the textures after drawing, so that the back texture is not still bound for sampling
// when the next frame renders into its surface.
void unbindStages(Device& d) {
    d.SetTexture(0, nullptr);
    d.SetTexture(1, nullptr);
}

// Two passes within one BeginScene: the scene goes into the back surface at render size, then that
// picture is stretched over the whole back buffer. The target has to be switched between them, as
// a surface cannot be drawn into while it is being sampled.
int presentScaled(Engine& engine, const SceneFunction& scene) {
    RendererState& r = *engine.renderer;
    Device& d = *r.device;
    if (!switchTarget(engine, r.g_pBackSurface.get(), "g_pBackSurface")) return 1;
    scene(engine, r.g_pBackSurface.get());
    if (!switchTarget(engine, r.g_pBackBuffer.get(), "g_pBackBuffer")) return 1;
    const RECT dest{0, 0, int32_t(r.params.BackBufferWidth), int32_t(r.params.BackBufferHeight)};
    // The Interpolation setting counts only for the shader presenter; the others pass 0 and rely
    // on stretchFilter.
    const int interpolation = r.presenter == Presenter::Shader ? engine.settings.Interpolation : 0;
    d.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    drawScaled(engine, r.g_pBackTexture.get(), r.screen.renderWidth, r.screen.renderHeight, dest,
               interpolation, r.stretchFilter);
    unbindStages(d);
    return presentFrame(engine);
}

void cmdSetRenderTarget2(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "SetRenderTarget2");
    const int index = args.getInt(1), n = args.getInt(2);
    RendererState& r = *engine.renderer;
    Surface* surface = r.g_pBackSurface.get();
    // An n of 0 or less selects the back surface. A sprite without an image ends the command
    // early, leaving argument 3 as it was.
    if (n > 0) {
        const SpriteState* s = spriteWithImage(engine, n);
        if (!s) return;
        surface = renderSurfaceOf(*s);
    }
    // Without a device the script still gets a failing result in argument 3.
    const HRESULT hr =
        r.device ? r.device->SetRenderTarget(DWORD(index), surface) : D3DERR_INVALIDCALL;
    args.setInt(3, hr);
}

}  // namespace

int composeFrame(Engine& engine, const SceneFunction& scene) {
    RendererState& r = *engine.renderer;
    if (!r.device) return 0;
    Device& d = *r.device;
    if (FAILED(d.BeginScene())) return 1;
    // Motions, animations and the frameUpdate hook run before any drawing, so the scene shows
    // their new state. When BeginScene fails they are not run for that frame.
    updateMotions(engine);
    updateAnimations(engine);
    if (r.frameUpdate) r.frameUpdate(engine);
    if (!r.g_pBackBuffer) return presentFrame(engine);  // lost: only the recovery runs
    if (!r.composeInBackBuffer) return presentScaled(engine, scene);
    if (!switchTarget(engine, r.g_pBackBuffer.get(), "g_pBackBuffer")) return 1;
    scene(engine, r.g_pBackBuffer.get());
    unbindStages(d);
    return presentFrame(engine);
}

int presentSpriteFrame(Engine& engine) {
    RendererState& r = *engine.renderer;
    // Motion blur goes around drawChangedParts and draws its frame directly.
    if (r.effect.motionBlur)
        return composeFrame(engine, [](Engine& e, Surface* target) {
            drawMotionBlurFrame(e, target);
            drawToolTip(e);
        });
    return composeFrame(engine, [](Engine& e, Surface* target) {
        // The inner function may run twice per frame: first recorded with `sides` true, then
        // clipped to the changed rectangles with `sides` false. It must therefore issue the same
        // frame-target draws both times and change no state that would alter them.
        drawChangedParts(e, target, [](Engine& en, Surface* t, bool sides) {
            // The frame starts black: nothing of the previous frame may show through,
            // unless an opaque sprite covers all of it.
            if (!coveredByOpaqueSprite(en, t))
                en.renderer->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                                           0xFF000000, 1.0f, 0);
            // The tooltip is drawn after the sprites so that it lies on top.
            drawSprites(en, t, false, sides);
            drawToolTip(en);
        });
    });
}

void registerComposeCommands(Engine& engine) {
    registerCommand(engine, "SetRenderTarget2", cmdSetRenderTarget2, kInBridges);
}

}  // namespace tsumugi
