// Loading pixels into a sprite's pending state (sp, sp_cut, sp_reload, sp_st, spg,
// sp_mask) and assigning that state to the sprite.
//
// The image is read and prepared before the pending state is touched, so a failed load
// leaves both states as they were.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/report.h"
#include "graphics/image_cache.h"
#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "graphics/sprite_messages.h"
#include "image/image_ops.h"
#include "movie/animation.h"
#include "render/device.h"
#include "render/tiles.h"

namespace tsumugi {
namespace {

// The copy is cut to capacity - 1 bytes and then terminated, so capacity must be at least 1. With
// capacity 4, "abcde" is stored as "abc".
void copyName(char* target, size_t capacity, std::string_view name) {
    const size_t n = std::min(name.size(), capacity - 1);
    std::memcpy(target, name.data(), n);
    target[n] = '\0';
}

// Rounds to the nearest integer, halves away from zero: 5 at factor 1.5 gives 8, and -5 gives -8.
int roundScaled(int v, double factor) {
    return int(std::lround(double(v) * factor));
}

// Whether any load-time filter is set: they are the record's last fields.
bool hasLoadFilters(const SpriteRecord& r) {
    // Scans raw bytes from kRecordClearedBytes to the record's end. Deletion clears only what lies
    // before that offset, so filters set for a sprite number outlive its deletion and apply to its
    // next image.
    const auto* first = reinterpret_cast<const char*>(&r) + kRecordClearedBytes;
    return std::any_of(first, reinterpret_cast<const char*>(&r + 1), [](char c) { return c != 0; });
}

}  // namespace

// The load-time filters, in their fixed order. Packed arguments are signed bytes.
void applySpriteLoadFilters(const SpriteRecord& r, ImageBuffer*& image) {
    if (r.negative) negaposiImage(image);
    if (r.gray) grayscalImage(image);
    // The rotation gets the pointer's address, which is why this function takes image by
    // reference: callers must go on with the pointer as it stands afterwards.
    if (r.rotate) rotateImage2(&image, r.rotate, 0, 1);
    if (r.brightnessContrast)
        bcImage(image, int8_t(r.brightnessContrast >> 8), int8_t(r.brightnessContrast));
    // Three bytes, highest first, each sign-extended: 0x00FF0010 gives -1, 0 and 16.
    if (r.colour)
        colorImage(image, int8_t(r.colour >> 16), int8_t(r.colour >> 8), int8_t(r.colour));
    // The first argument is wider than the others, a signed 16-bit value from the upper half:
    // 0x00B40A00 gives 180, 10 and 0.
    if (r.hsl) hslImage(image, int16_t(r.hsl >> 16), int8_t(r.hsl >> 8), int8_t(r.hsl));
    // Blur and mosaic pack two 16-bit halves instead of bytes: 0x00030005 gives 3 and 5.
    if (r.blur) blurImage(image, r.blur >> 16, r.blur & 0xFFFF);
    if (r.mosaic) mosaicImage(image, r.mosaic >> 16, r.mosaic & 0xFFFF);
}

namespace {

// Steps 3 to 6: read, cut, trim and filter. Null when the file could not be loaded. An
// image shown as decoded is the cache's own; cutting, trimming or filtering needs a copy.
SharedImage readSpriteImage(Engine& engine, const SpriteRecord& r, std::string_view file, int flags,
                            bool* highRes) {
    *highRes = false;
    const EString resolved = resolveImageName(engine, file, highRes);
    SharedImage decoded = loadSharedImage(engine, resolved, (flags & 0x04) == 0);
    if (!decoded) return nullptr;
    const SpriteGeometry g = spriteGeometry(engine);
    *highRes = *highRes && g.R > 1;
    // A cut needs both sizes; a zero in either one means the whole picture.
    const bool cut = r.cutW != 0 && r.cutH != 0;
    if (!cut && !(flags & 0x180) && !hasLoadFilters(r)) return decoded;
    ImageBuffer* image = takeOrCopyImage(engine, std::move(decoded), resolved);
    if (!image) return nullptr;
    if (cut) {
        // The cut rectangle is stored in script pixels, so it is scaled only for a high-resolution
        // picture: with F = 1.5 a cutW of 100 takes 150 pixels.
        const double f = *highRes ? g.F : 1.0;
        const int w = roundScaled(r.cutW, f), h = roundScaled(r.cutH, f);
        // A cutX of exactly -1 centres the cut horizontally, and is tested before scaling. An
        // 800-pixel image with a 200-pixel cut starts at x = 300. cutY has no such special value.
        const int x = r.cutX == -1 ? (image->width - w) >> 1 : roundScaled(r.cutX, f);
        clippingImage2(&image, x, roundScaled(r.cutY, f), w, h);
    }
    // Flag 0x100 contributes 12 and flag 0x80 contributes 3, so both together pass 15. Trimming
    // comes after the cut and therefore works on the cut area, not on the whole file.
    if (flags & 0x180)
        trimmingImage2(&image, ((flags & 0x100) ? 12 : 0) | ((flags & 0x80) ? 3 : 0), 0, 0);
    applySpriteLoadFilters(r, image);
    return shareImage(image);
}

// Finds the smallest rectangle holding every pixel whose alpha is not zero. The edges are
// inclusive, hence the + 1: opaque columns 3 to 7 give left 3 and width 5. A fully transparent
// picture gives four zeros.
void opaqueBounds(const ImageBuffer& image, SpriteState& s) {
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        const uint32_t* row = image.pixels + size_t(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            if ((row[x] >> 24) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    const bool any = right >= 0;
    s.opaqueLeft = any ? left : 0;
    s.opaqueTop = any ? top : 0;
    s.opaqueWidth = any ? right - left + 1 : 0;
    s.opaqueHeight = any ? bottom - top + 1 : 0;
}

// Step 7: tiles and textures; the state keeps the image. False when it fails (reported).
bool buildState(Engine& engine, SpriteState& s, SharedImage image, int cells, bool highRes) {
    // The grid must be stored first, because cellColumns and cellRows read it from the state. A
    // 400-pixel-wide picture in 4 columns gets width 100; the lower limit of 1 covers pictures
    // with fewer pixels than cells.
    s.cellGrid = cells & 0xFF;
    s.imageWidth = image->width;
    s.imageHeight = image->height;
    s.width = std::max(image->width / cellColumns(s), 1);
    s.height = std::max(image->height / cellRows(s), 1);
    s.resolutionMode = highRes ? kAtHighResolution : kAtScriptResolution;
    const TileRules rules = tileRules(engine);
    // In a direction with several cells the cell size is passed to the grid computation, otherwise
    // the full picture size.
    const TileGrid grid = computeTileGrid(rules, image->width, image->height,
                                          cellColumns(s) > 1 ? s.width : image->width,
                                          cellRows(s) > 1 ? s.height : image->height);
    if (grid.tooMany()) {
        errorc(engine,
               "Sprite Size Over " + std::to_string(grid.across) + "," + std::to_string(grid.down),
               true);
        return false;
    }
    applyTileGrid(grid, rules.square, s);
    // A failure may come after some tiles are uploaded, so everything the state holds is released.
    if (!uploadTiles(engine, s, *image, false, image)) {
        releaseTextures(s);
        return false;
    }
    s.imageLeft = image->left;
    s.imageTop = image->top;
    opaqueBounds(*image, s);
    // The move comes last, since the lines above still read through image.
    s.pixelCopy = std::move(image);
    return true;
}

// The pending state, created on first use.
SpriteState& pendingFor(SpriteTable& t, int n) {
    // The pending slot is the one stateIndex does not select; the commit flips the index to
    // publish it. An existing state is reused with its old fields and textures, so the loaders
    // release its textures before filling it.
    auto& slot = t.states[n][(t.records[n].stateIndex & 1) ^ 1];
    if (!slot) slot = std::make_unique<SpriteState>();
    return *slot;
}

// Step 1's animation rule: an animated sprite is deleted first; any movie animation of
// the sprite is stopped and dropped.
void leaveAnimation(Engine& engine, int n) {
    SpriteRecord& r = spriteTable(engine).records[n];
    if (r.animated) {
        // Assigning the flags, not adding to them, drops changes still waiting. The immediate
        // commit then deletes the sprite, and the load continues as for an unused number.
        r.flags = kSpriteDelete;
        commitSprite(engine, n);
    }
    stopAnimation(engine, n);  // its decoder thread must not outlive the picture it feeds
}

// Step 10: assigns the freshly built pending state to the sprite.
void assignPending(Engine& engine, int n, int loadFlags) {
    // The record's flags tell what the pending state already holds, and so where its properties
    // come from: defaults, itself or the displayed state. pendingFor must have created the state
    // before this call.
    SpriteTable& t = spriteTable(engine);
    SpriteRecord& r = t.records[n];
    SpriteState& p = *pendingState(t, n);
    SpriteState* d = displayedState(t, n);
    // The sprite was marked for deletion but not yet committed. Replacing the flags cancels the
    // deletion, and the sprite restarts with defaults, in group 0 at order 0.
    if (r.flags & kSpriteDelete) {
        applyDefaults(engine, p, loadFlags);
        // Every group is tried because the defaults have already been applied to the pending
        // state, so its group field is no guide to the tree that holds the sprite.
        for (const auto& [group, g] : t.groups)
            if (removeFromGroup(t, n, group)) break;
        r.order = 0;
        insertIntoGroup(t, n, 0, 0);
        r.flags = kSpriteNewImage | kSpriteReplace;
    } else if (r.flags & kSpriteNewImage) {
        // A second load before the commit: properties set since the first one stay, and so do the
        // flags.
        p.loadFlags = loadFlags;
    } else if (r.flags & kSpriteChanged) {
        // Property changes are waiting in the pending state, so copying the displayed placement
        // here would undo them.
        p.loadFlags = loadFlags;
        r.flags = kSpriteNewImage | kSpriteReplace;
    } else if (d) {
        p.loadFlags = loadFlags;
        // Nothing is waiting, so the new image takes the place, scale, colour and the like of the
        // picture on screen.
        copyPlacement(*d, p);
        r.flags = kSpriteNewImage | kSpriteReplace;
    } else {
        applyDefaults(engine, p, loadFlags);
        // First image of this number. A displayed state is created as well, so that code asking
        // for the displayed state finds the sprite before its first commit. kSpriteReplace is not
        // set, as there are no old textures to release.
        auto& slot = t.states[n][r.stateIndex & 1];
        slot = std::make_unique<SpriteState>();
        copyProperties(p, *slot);  // properties only: nothing shows before the commit
        r.order = 0;
        insertIntoGroup(t, n, 0, 0);
        r.flags = kSpriteNewImage;
    }
    // Vertices depend on cell, anchor, alpha and size, which are final only after the branches
    // above.
    buildVertices(p);
    p.dirty = 1;
    r.animated = 0;
}

// Layer modes 5..8 of the image file choose a blend mode.
void blendFromLayerMode(SpriteState& s, int mode) {
    // Mode 5 gives 4, 6 gives 7, 7 gives 2 and 8 gives 5; other modes leave the blend mode alone.
    static constexpr int kBlend[4] = {4, 7, 2, 5};
    if (mode >= 5 && mode <= 8) s.blendMode = kBlend[mode - 5];
}

// Without a '?' the find result is npos, which the minimum turns into the full length.
// "a.png?b.png" gives "a.png".
std::string_view beforeQuestionMark(std::string_view file) {
    return file.substr(0, std::min(file.find('?'), file.size()));
}

// Steps 2 and 7 to 10 for an image already read.
bool installImage(Engine& engine, int n, SharedImage image, std::string_view file, int flags,
                  int cells, bool highRes) {
    SpriteTable& t = spriteTable(engine);
    SpriteState& p = pendingFor(t, n);
    // Read now, because image is moved away before the mode is needed.
    const int layerMode = image->mode;
    releaseTextures(p);
    if (!buildState(engine, p, std::move(image), cells, highRes)) return false;
    assignPending(engine, n, flags);
    // Must follow assignPending, which may copy the displayed sprite's blend mode over this one.
    blendFromLayerMode(p, layerMode);
    copyName(t.records[n].fileName, sizeof t.records[n].fileName, beforeQuestionMark(file));
    return true;
}

// Jump mode reads no file: the pending state gets the given size and no textures, and is
// assigned as a loaded image would be, so later commands and queries find the sprite.
void installPlaceholder(Engine& engine, int n, std::string_view file, int flags, int cells,
                        int width, int height) {
    installSpritePlaceholder(engine, n, flags, cells, width, height);
    SpriteRecord& r = spriteTable(engine).records[n];
    copyName(r.fileName, sizeof r.fileName, beforeQuestionMark(file));
}

// Step 1 of every image load.
void prepareRecord(Engine& engine, int n) {
    leaveAnimation(engine, n);
    SpriteRecord& r = spriteTable(engine).records[n];
    // Clears what a text sprite left in the record. The first byte of textFont also stores the
    // sprite's kind, which the loaders write once they succeed.
    if (r.textSize != 0) {
        r.textSize = 0;
        r.textFont[0] = 0;
    }
    r.maskFileName[0] = '\0';
}

}  // namespace

bool loadSpriteImage(Engine& engine, int n, std::string_view file, int flags, int cells) {
    prepareRecord(engine, n);
    SpriteRecord& r = spriteTable(engine).records[n];
    if (engine.jumpMode) {
        // The real size is unknown without reading the file, so 1 by 1 is used.
        installPlaceholder(engine, n, file, flags, cells, 1, 1);
        r.textFont[0] = kKindImage;
        return true;
    }
    bool highRes = false;
    SharedImage image = readSpriteImage(engine, r, file, flags, &highRes);
    if (!image) return false;
    if (!installImage(engine, n, std::move(image), file, flags, cells, highRes)) return false;
    r.textFont[0] = kKindImage;
    return true;
}

// Neither the sprite table nor the vertices are touched: the caller places the state and builds
// its vertices. The picture counts as script resolution.
bool buildImageState(Engine& engine, SpriteState& state, ImageBuffer* image, int cells) {
    return buildState(engine, state, shareImage(image), cells, false);
}

void leaveSpriteAnimation(Engine& engine, int n) {
    leaveAnimation(engine, n);
}

// Unlike installImage this leaves the record's file name and kind alone, so the caller sets them.
bool installSpriteImage(Engine& engine, int n, ImageBuffer* image, int flags) {
    SpriteState& p = pendingFor(spriteTable(engine), n);
    releaseTextures(p);
    if (!buildState(engine, p, shareImage(image), 0, false)) return false;
    assignPending(engine, n, flags);
    return true;
}

void installSpritePlaceholder(Engine& engine, int n, int flags, int cells, int width, int height) {
    SpriteState& p = pendingFor(spriteTable(engine), n);
    releaseTextures(p);
    p.cellGrid = cells & 0xFF;
    p.imageWidth = std::max(width, 1);
    p.imageHeight = std::max(height, 1);
    p.width = std::max(p.imageWidth / cellColumns(p), 1);
    p.height = std::max(p.imageHeight / cellRows(p), 1);
    p.resolutionMode = kAtScriptResolution;
    p.pixelCopy.reset();
    p.imageLeft = p.imageTop = 0;
    assignPending(engine, n, flags);
}

bool makeRenderTextureSprite(Engine& engine, int n, int width, int height, int flags) {
    leaveAnimation(engine, n);
    SpriteTable& t = spriteTable(engine);
    const SpriteGeometry g = spriteGeometry(engine);
    int w = width, h = height, mode = kAtScriptResolution;
    // Flag 0x08 wins over 0x04, and 0x04 counts only when R is above 1. A width of 100 with 0x08
    // and R = 1.5 gives a 150-pixel target.
    if (flags & 0x08) {
        w = roundScaled(width, g.R), h = roundScaled(height, g.R), mode = kAtRenderResolution;
    } else if ((flags & 0x04) && g.R > 1) {
        w = roundScaled(width, g.F), h = roundScaled(height, g.F), mode = kAtHighResolution;
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    // Created before the pending state is touched, so a failure leaves that state unchanged.
    // Without a device the target stays null, but the sprite still gets its size and group.
    std::shared_ptr<RenderTextureTarget> target;
    if (engine.renderer->device) {
        target = createRenderTextureTarget(engine, w, h);
        if (!target) return false;  // reported by the renderer
    }
    SpriteState& p = pendingFor(t, n);
    releaseTextures(p);
    p.renderTarget = std::move(target);
    p.cellGrid = 0;
    p.imageWidth = p.width = w;
    p.imageHeight = p.height = h;
    p.imageLeft = p.imageTop = 0;
    p.opaqueLeft = p.opaqueTop = p.opaqueWidth = p.opaqueHeight = 0;
    p.resolutionMode = mode;
    TileGrid grid;
    // A single tile whose texture is exactly as large as the picture, so texture coordinates run
    // from 0 to 1.
    grid.across = grid.down = 1;
    grid.columnPixels[0] = grid.columnTexture[0] = w;
    grid.rowPixels[0] = grid.rowTexture[0] = h;
    applyTileGrid(grid, false, p);
    // Indexing creates the group only if absent, so an existing one keeps its members.
    // commitSprites erases groups whose sprite is not a displayed render texture, so the kind
    // below must be set before the next commit.
    t.groups[n];  // the group exists (empty) from now on
    assignPending(engine, n, flags);
    SpriteRecord& r = t.records[n];
    r.fileName[0] = '\0';
    r.textSize = 0;
    r.textFont[0] = kKindRenderTexture;
    return true;
}

bool switchSpriteImage(Engine& engine, int n, std::string_view file, int flags, int width,
                       int height, int fadeTime, int delay) {
    SpriteTable& t = spriteTable(engine);
    SpriteRecord& r = t.records[n];
    // Taken before installing, which creates a displayed state for a new sprite. The later tests
    // of this pointer therefore ask whether the sprite existed before the switch.
    SpriteState* displayed = displayedState(t, n);
    const int cells = displayed ? displayed->cellGrid : 0;
    if (engine.jumpMode) {
        installPlaceholder(engine, n, file, flags, cells, width, height);
        if (!displayed) r.flags |= kSpriteBothLive;
        r.textFont[0] = kKindSwitched;
        return true;
    }
    bool highRes = false;
    SharedImage image = readSpriteImage(engine, r, file, flags, &highRes);
    if (!image) return false;
    if (displayed) {
        // With an uncommitted image waiting, the new picture must match that one, not the one on
        // screen.
        const bool pending = (r.flags & kSpriteNewImage) != 0;
        const SpriteState& current = pending ? *pendingState(t, n) : *displayed;
        // The high four bits hold columns - 1 and the low four rows - 1: 0x31 is 4 columns by 2
        // rows. One cell's size is compared, so a 400-pixel-wide image needs a current width of
        // 100.
        const int columns = (cells >> 4 & 15) + 1, rows = (cells & 15) + 1;
        if (image->width / columns != current.width || image->height / rows != current.height) {
            reportSprite(engine, n,
                         pending ? spritemsg::kSwitchSizePending : spritemsg::kSwitchSizeDisplayed);
            return false;
        }
    }
    if (!installImage(engine, n, std::move(image), file, flags, cells, highRes)) return false;
    if (!displayed) r.flags |= kSpriteBothLive;
    // A fade time below 2 without a delay starts no motion, and the next commit swaps at once. For
    // a timed switch, commitOne skips the swap when it finds this flag together with
    // switchPending.
    if ((delay > 0 || fadeTime >= 2) && startTimedSwitch(engine, n, fadeTime, delay))
        r.flags |= kSpriteBothLive;
    const size_t mark = file.find('?');
    const std::string_view second = mark == std::string_view::npos ? "" : file.substr(mark + 1);
    copyName(r.subName, sizeof r.subName, second);
    r.textFont[0] = second.empty() ? kKindSwitched : kKindSwitchedNamed;
    return true;
}

bool loadSpriteMask(Engine& engine, int n, std::string_view file, int invert, int progress,
                    int softness, int param1, int param2) {
    SpriteTable& t = spriteTable(engine);
    SpriteRecord& r = t.records[n];
    if (file.empty()) {
        r.maskFileName[0] = '\0';
        // Only the textures go; the mask's progress, softness and invert fields keep their values.
        writeSpriteStates(t, n, [](SpriteState& s) {
            for (auto& m : s.maskTexture) m.reset();
        });
        return true;
    }
    const EString resolved = resolveImageName(engine, file, nullptr);
    SharedImage mask = loadSharedImage(engine, resolved, true);
    if (!mask) return false;
    SpriteState& p = *pendingState(t, n);
    if (mask->width != p.imageWidth || mask->height != p.imageHeight) {
        // The cached picture may be shared, so the resize works on an image taken over or copied.
        ImageBuffer* resized = takeOrCopyImage(engine, std::move(mask), resolved);
        if (!resized) return false;
        resizeImage2(&resized, p.imageWidth, p.imageHeight, 1, 2, 1);
        mask = shareImage(resized);
    }
    bool ok = true;
    writeSpriteStates(t, n, [&](SpriteState& s) {
        for (auto& m : s.maskTexture) m.reset();
        // After a failed upload the second state is not tried, though its mask fields are still
        // written.
        if (ok) ok = uploadTiles(engine, s, *mask, true);
        s.maskInvert = invert;
        s.maskProgress = progress;
        // Stored one lower, but at least 1: softness 5 gives 4, while 0, 1 and 2 all give 1.
        s.maskSoftness = std::max(softness - 1, 1);
    });
    r.maskParam1 = param1;
    r.maskParam2 = param2;
    copyName(r.maskFileName, sizeof r.maskFileName, file);
    return ok;
}

}  // namespace tsumugi
