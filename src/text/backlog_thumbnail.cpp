// getImgLog: a recorded page drawn again from its image records into a render-texture
// sprite. The texture is drawn once here; its group stays empty, so frames leave it alone.
#include <memory>

#include "graphics/image_cache.h"
#include "graphics/sprite.h"
#include "render/draw_sprites.h"
#include "render/renderer_state.h"
#include "text/backlog.h"

namespace tsumugi {
namespace {

// The recorded image as a state outside the table; false when its file cannot be read.
bool stateOf(Engine& engine, const BacklogImage& image, const BacklogEntry& entry,
             SpriteState& s) {
    bool highRes = false;
    const EString resolved = resolveImageName(engine, image.fileName, &highRes);
    ImageBuffer* pixels = loadImageFile(engine, resolved, true);
    if (!pixels || !buildImageState(engine, s, pixels, image.cellGrid)) return false;
    s.cell = image.cell;
    // The page's camera: the anchor moves about the zoom centre, the scale follows the zoom.
    const SpriteGeometry g = spriteGeometry(engine);
    const double cx = g.width / 2, cy = g.height / 2;
    const double zoomX = entry.screenW / 100.0, zoomY = entry.screenH / 100.0;
    s.x = float(cx + (image.x - cx) * zoomX + entry.screenX);
    s.y = float(cy + (image.y - cy) * zoomY + entry.screenY);
    s.anchorX = image.anchorX;
    s.anchorY = image.anchorY;
    s.scaleX = float(image.scaleX / 100 * zoomX);
    s.scaleY = float(image.scaleY / 100 * zoomY);
    s.rotZ = -image.rotation;
    s.alpha = image.alpha;
    s.blendMode = image.blendMode;
    s.colourOp = image.colourOp;
    s.colourFactor = image.colourFactor;
    buildVertices(s);
    return true;
}

}  // namespace

bool drawBacklogThumbnail(Engine& engine, int n, int back) {
    if (!checkSpriteNumber(engine, n)) return false;
    const BacklogEntry& entry = engine.backlog.back(back);
    if (entry.images.empty()) return false;
    const int width = spriteGeometry(engine).width;
    const int height = width * 9 / 16;
    if (!makeRenderTextureSprite(engine, n, width, height, 0)) return false;
    const SpriteState* owner = pendingState(engine.sprites, n);
    RendererState& r = *engine.renderer;
    if (!r.device || !owner || !owner->renderTarget) return true;  // nothing to draw on
    const RenderTextureTarget& target = *owner->renderTarget;
    platform::Surface* surface = target.surface.get();
    const bool scene = !platform::FAILED(r.device->BeginScene());
    if (!platform::FAILED(r.device->SetRenderTarget(0, surface)))
        r.device->Clear(0, nullptr, platform::D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    for (const BacklogImage& image : entry.images) {
        auto s = std::make_unique<SpriteState>();  // large: its vertex array
        if (stateOf(engine, image, entry, *s))
            drawDetachedState(engine, surface, target.width, target.height, n, *s);
    }
    if (scene) r.device->EndScene();
    return true;
}

}  // namespace tsumugi
