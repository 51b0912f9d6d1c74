// CString: the text sprite. It holds one font at one pixel size, renders each added
// character once into a texture of its own (colours, gradient, edge and shadow baked in),
// and keeps one textured quad per character whose vertex alpha drives the reveal.
//
// Invariants: at most `capacity` characters are stored (further ones are refused); every
// stored character has its advance, position and quad; a character's texture, when it
// exists, is textureSide() square. Positions are design pixels; quads are screen pixels.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine.h"
#include "platform/gpu.h"
#include "text/font_face.h"
#include "text/glyph.h"

namespace tsumugi {

struct FontState;

// Pre-transformed position, diffuse colour and one texture coordinate pair: 28 bytes.
struct GlyphVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
struct GlyphQuad {
    std::array<GlyphVertex, 4> v;  // top-left, top-right, bottom-left, bottom-right
};

// The reference glyph 驫 (the tallest kanji) whose top fixes the baseline.
constexpr uint16_t kReferenceGlyphCode = 0xE98A;

class CString {
  public:
    CString(Engine& engine, FontState& fonts);
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;
    ~CString();

    // colourMode 1: 16-bit A4R4G4B4 textures, else 32-bit. 0 after a reported failure.
    int Create(std::string_view fontName, int pixelSize, int style, int capacity, int colourMode);
    // Applies the style, re-opens the font only when the name changed, then sets the size.
    bool setFont(std::string_view name, int pixelSize, int style);
    bool setSize(int pixelSize, bool bold);
    void setColours(uint32_t c1, uint32_t c2, uint32_t c3);

    // Appends a character at design position (x, y) and renders its glyph; the index, or
    // -1 when the object is full.
    int addCharacter(int x, int y, uint8_t lead, uint8_t trail);
    void setVisible(int n);
    void setColourFrom(int index, uint32_t argb);
    void move(int dx, int dy);
    void setWindowPosition(int x, int y);
    void setOffsetY(int offsetY);
    void clear();
    // x of the last character plus the font size, and its y (design pixels).
    void lastPosition(int& x, int& y) const;
    void draw();

    // A whole string side by side into 32-bit pixels (pitch in bytes; the first
    // bytesToClear bytes are zeroed and bound the rows painted). The last advance.
    int renderString(uint32_t* buffer, int pitch, std::string_view text, size_t bytesToClear);
    // As renderString, breaking lines at LF and FF and wrapping at lineWidth pixels,
    // starting at row startY.
    int renderTextBlock(uint32_t* buffer, int pitch, std::string_view text, size_t bytesToClear,
                        int lineWidth, int startY);

    // Reveal bookkeeping, driven by the message window.
    int count = 0, visible = 0, revealStart = 0, fadeIndex = 0;
    std::vector<int> pauses;
    int lineTallest = 0;  // the tallest pixel size since the last line advance

    int capacity() const { return capacity_; }
    const EString& fontName() const { return fontName_; }
    int pixelSize() const { return pixelSize_; }
    int textureSide() const { return textureSide_; }
    int style() const { return style_; }
    int edgeWidth() const { return edgeWidthOf(style_); }
    int baseline() const { return baseline_; }
    bool fixedPitch() const { return fixedPitch_; }
    platform::D3DFORMAT textureFormat() const { return format_; }
    const GlyphPalette& palette() const { return palette_; }
    int advance(int i) const { return advance_[size_t(i)]; }
    int characterX(int i) const { return x_[size_t(i)]; }
    int characterY(int i) const { return y_[size_t(i)]; }
    uint16_t code(int i) const { return code_[size_t(i)]; }
    const GlyphQuad& quad(int i) const { return quads_[size_t(i)]; }
    platform::Texture* texture(int i) const { return textures_[size_t(i)].get(); }

  private:
    bool openFont(std::string_view name, int pixelSize);
    bool pitchIsFixed(std::string_view name) const;
    bool applySize(int pixelSize);
    void fixBaseline();
    void applyStyle(int style);
    uint32_t glyphCode(uint16_t code) const;
    const GlyphBitmap* glyph(uint32_t unicode);
    int renderInto(const Canvas& canvas, uint16_t code, int x, int y);
    int renderCharacter(int i, uint16_t code);
    bool ensureTexture(int i);
    bool uploadTexture(int i, const std::vector<uint32_t>& pixels);
    void placeQuad(int i);
    double scale() const;
    int designSize() const;
    void report(std::string_view message);

    Engine& engine_;
    FontState& fonts_;
    int capacity_ = 0;
    EString fontName_;
    int pixelSize_ = 0, textureSide_ = 0, style_ = 0, baseline_ = 0;
    bool bold_ = false, fixedPitch_ = true;
    bool sizeStale_ = true;  // face, bold or edge changed since the size was applied
    platform::D3DFORMAT format_ = platform::D3DFMT_A8R8G8B8;
    FontFace face_;
    GlyphPalette palette_;
    std::unordered_map<uint32_t, GlyphBitmap> glyphCache_;  // this face, size and style

    std::vector<int> x_, y_, advance_, textureSize_;
    std::vector<uint16_t> code_;
    std::vector<uint32_t> time_;
    std::vector<GlyphQuad> quads_;
    std::vector<platform::TexturePtr> textures_;
    std::vector<uint32_t> scratch_;

    int windowX_ = 0, windowY_ = 0, extraX_ = 0, offsetY_ = 0;
    int moveX_ = 0, moveY_ = 0;
};

}  // namespace tsumugi
