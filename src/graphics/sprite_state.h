// The drawable form of one sprite image and the display properties the renderer reads.
//
// Every sprite has two states (displayed and pending, see sprite_table.h). Textures are
// shared pointers: after a commit both states may hold the same tiles, so releasing one
// state's textures never frees what the other still draws.
//
// Vertices: one 4-vertex triangle strip per tile (top-left, top-right, bottom-left,
// bottom-right). Positions are in pixels of the image (x right, y down, z 0) relative to the
// anchor point, so the transform only scales, rotates and translates. Tiles outside the
// current cell collapse to a point and draw nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "image/image_buffer.h"
#include "platform/gpu.h"

namespace tsumugi {

struct RenderTextureTarget;

inline constexpr int kMaxTiles = 256;

struct SpriteVertex {
    float x, y, z;
    uint32_t diffuse;  // alpha << 24 | 0xFFFFFF
    float u0, v0;      // image texture
    float u1, v1;      // mask texture
};
static_assert(sizeof(SpriteVertex) == 32);

// Values of resolutionMode.
enum : int32_t { kAtRenderResolution = 0, kAtScriptResolution = 1, kAtHighResolution = 2 };

struct SpriteState {
    float world[16] = {}, view[16] = {}, projection[16] = {};
    std::array<platform::TexturePtr, kMaxTiles> tileTexture{};
    // Render-texture sprites: the target whose level-0 surface is renderSurface; a device
    // Reset makes its texture and surface again, so they are read through it.
    std::shared_ptr<RenderTextureTarget> renderTarget;
    std::array<platform::TexturePtr, kMaxTiles> maskTexture{};
    int32_t width = 0, height = 0;  // one cell
    int32_t loadFlags = 0;
    int32_t blendMode = 0;
    int32_t colourOp = 0;
    int32_t group = 0;
    int32_t maskSoftness = 0;
    int32_t alpha = 0;
    int32_t cell = 0;
    uint32_t colourFactor = 0;
    int32_t maskProgress = 0;
    int32_t maskInvert = 0;
    float x = 0, y = 0;
    float scaleX = 0, scaleY = 0;
    float rotX = 0, rotY = 0, rotZ = 0;  // rotZ negated
    int32_t tilesAcross = 0, tilesDown = 0, tileCount = 0;
    int32_t texWidth = 0, texHeight = 0;
    std::array<int32_t, kMaxTiles> tileTexWidth{}, tileTexHeight{};
    int32_t anchorX = 0, anchorY = 0;
    int32_t imageLeft = 0, imageTop = 0;
    int32_t imageWidth = 0, imageHeight = 0;
    // Bounding box of the pixels with non-zero alpha, for sp_gowh.
    int32_t opaqueLeft = 0, opaqueTop = 0, opaqueWidth = 0, opaqueHeight = 0;
    int32_t cellGrid = 0;  // (columns - 1) << 4 | (rows - 1)
    int32_t resolutionMode = 0;
    std::array<int32_t, kMaxTiles> tilePixelWidth{}, tilePixelHeight{};
    // The uploaded pixels (sp_sv, re-upload), often the image cache's own: never written.
    std::shared_ptr<const ImageBuffer> pixelCopy;
    std::array<SpriteVertex, kMaxTiles * 4> vertices{};
    int32_t dirty = 0;
};

inline int cellColumns(const SpriteState& s) {
    return (s.cellGrid >> 4 & 15) + 1;
}
inline int cellRows(const SpriteState& s) {
    return (s.cellGrid & 15) + 1;
}

// Texture and surface of tile i, whatever kind of sprite the state belongs to.
platform::Texture* tileTextureOf(const SpriteState& state, int tile);
platform::Surface* renderSurfaceOf(const SpriteState& state);

// Drops the textures, render target, mask and pixel copy; the properties stay.
void releaseTextures(SpriteState& state);

// Lays out the vertices of every tile for the current cell and anchor, coloured by alpha.
void buildVertices(SpriteState& state);
// Sets every vertex colour from the alpha.
void recolourVertices(SpriteState& state);

}  // namespace tsumugi
