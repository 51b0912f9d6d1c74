// FreeType behind two small owners: the library (one per engine, opened on first use) and
// one face at one pixel size, which renders glyphs into GlyphBitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "text/glyph.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace tsumugi {

class FreeTypeLibrary {
  public:
    FreeTypeLibrary() = default;
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
    ~FreeTypeLibrary();

    // Null when FreeType cannot be initialised.
    FT_LibraryRec_* get();

  private:
    FT_LibraryRec_* library_ = nullptr;
};

// FreeType's "unknown file format" error code.
constexpr int kFreeTypeUnknownFormat = 2;

class FontFace {
  public:
    FontFace() = default;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

    // 0 or FreeType's error code; the previous face is released first.
    int open(FT_LibraryRec_* library, const std::string& osPath, int index);
    void close();
    bool isOpen() const { return face_ != nullptr; }
    void swap(FontFace& other) noexcept { std::swap(face_, other.face_); }

    // 0 or FreeType's error code.
    int setPixelSize(int pixelSize);
    // ceil(ascender x y pixels per em / units per em) at the current size.
    int ascenderPixels() const;

    // The glyph of a Unicode code point (the font's missing-glyph box when it has none).
    // Antialiased: 8-bit coverage from the outline; mono: 0/255, embedded bitmaps allowed.
    bool render(uint32_t unicode, bool antialias, bool bold, GlyphBitmap& out) const;

  private:
    FT_FaceRec_* face_ = nullptr;
};

}  // namespace tsumugi
