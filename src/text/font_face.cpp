// FreeType calls. Emboldening widens the outline by 37/64 pixel, as the bold style asks.
#include "text/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

namespace tsumugi {
namespace {

constexpr FT_Pos kEmbolden = 37;  // 26.6 fixed point: 37/64 pixel

// FreeType pads its rows, so each source row is reached through the pitch, not the width. Mono
// rows hold eight pixels per byte, highest bit first: x = 10 reads byte 1 shifted right by 5. A
// glyph without pixels leaves the coverage vector empty, which composeGlyph tests.
void copyBitmap(const FT_Bitmap& bitmap, bool antialias, GlyphBitmap& out) {
    out.width = int(bitmap.width);
    out.rows = int(bitmap.rows);
    out.coverage.assign(size_t(out.width) * out.rows, 0);
    for (int y = 0; y < out.rows; ++y) {
        const uint8_t* row = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
        uint8_t* dst = out.coverage.data() + size_t(y) * out.width;
        for (int x = 0; x < out.width; ++x) {
            uint8_t c = 0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                c = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                c = row[x];
            // A mono style never shows partial coverage, whatever the font delivered.
            dst[x] = antialias ? c : (c >= 128 ? 255 : 0);
        }
    }
}

}  // namespace

FreeTypeLibrary::~FreeTypeLibrary() {
    if (library_) FT_Done_FreeType(library_);
}

FT_LibraryRec_* FreeTypeLibrary::get() {
    // A failed start leaves the pointer null, so the next call tries again.
    if (!library_ && FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    return library_;
}

FontFace::~FontFace() {
    close();
}

void FontFace::close() {
    if (face_) FT_Done_Face(face_);
    face_ = nullptr;
}

int FontFace::open(FT_LibraryRec_* library, const std::string& osPath, int index) {
    // The old face goes before the new one is tried, so after a failed open the object holds no
    // face and setPixelSize and render report failure.
    close();
    FT_Face face = nullptr;
    const FT_Error error = FT_New_Face(library, osPath.c_str(), index, &face);
    if (error) return error;
    face_ = face;
    return 0;
}

int FontFace::setPixelSize(int pixelSize) {
    if (!face_) return 1;
    // Width 0 makes FreeType use the height for both axes.
    return FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixelSize > 0 ? pixelSize : 1));
}

int FontFace::ascenderPixels() const {
    if (!face_ || !face_->units_per_EM) return 0;
    // An ascender of 880 in 1000 units at 24 pixels is 21.12, so 22.
    return int(
        std::ceil(double(face_->ascender) * face_->size->metrics.y_ppem / face_->units_per_EM));
}

bool FontFace::render(uint32_t unicode, bool antialias, bool bold, GlyphBitmap& out) const {
    out = GlyphBitmap{};
    if (!face_) return false;
    const FT_UInt index = FT_Get_Char_Index(face_, unicode);
    if (FT_Load_Glyph(face_, index, antialias ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT)) return false;
    FT_GlyphSlot slot = face_->glyph;
    // The outline must be widened before it is rasterised. Embedded bitmaps have no outline and
    // stay as they are, and the advance is not widened.
    if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&slot->outline, kEmbolden);
    if (FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO))
        return false;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    // The advance is in 1/64 pixels and rounds to the nearest: 800 (12.5 pixels) becomes 13.
    out.advance = int((slot->advance.x + 32) >> 6);
    copyBitmap(slot->bitmap, antialias, out);
    return true;
}

}  // namespace tsumugi
