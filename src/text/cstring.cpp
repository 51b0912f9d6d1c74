// CString: font opening, sizing and the baseline rule, characters and their quads, the
// reveal alpha, drawing, and whole strings rendered into pictures.
#include "text/cstring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "core/limits.h"
#include "core/report.h"
#include "platform/fonts.h"
#include "platform/fs.h"
#include "render/device.h"
#include "render/renderer_state.h"
#include "render/tiles.h"
#include "text/font_state.h"
#include "util/encoding.h"

namespace tsumugi {
namespace {

using namespace platform;

constexpr uint16_t kPeriodComma1 = 0x8141;  // 、
constexpr uint16_t kPeriodComma2 = 0x8142;  // 。
constexpr uint16_t kFullWidthSpace = 0x8140;
// When the cache holds this many glyphs it is emptied as a whole; there is no eviction of single
// entries.
constexpr size_t kGlyphCacheLimit = 4096;
// Upper bound on the pause entries one punctuation mark can add, whatever PointWait says.
constexpr int kMaxPointWait = 64;

int textureSideFor(int pixelSize) {
    // The smallest power of two that holds the glyph plus four pixels: size 24 needs 28 and gets
    // 32, size 29 needs 33 and gets 64.
    int side = 1;
    while (side < pixelSize + 4) side <<= 1;
    return side;
}

// Whether the name holds a separator or a (drive) colon, stepping over two-byte characters
// so that a 0x5C trail byte is never taken for a backslash.
bool hasPathSyntax(std::string_view name, bool& driveColon) {
    bool separator = false;
    // Cleared first, so the caller can read it whatever the result. A colon makes the result true
    // as well.
    driveColon = false;
    for (size_t i = 0; i < name.size(); i += sjisCharLength(name, i)) {
        if (sjisCharLength(name, i) == 2) continue;
        if (name[i] == ':') driveColon = true;
        if (name[i] == '/' || name[i] == '\\') separator = true;
    }
    return separator || driveColon;
}

bool hasFontExtension(std::string_view name) {
    if (name.size() < 4) return false;
    std::string ext(name.substr(name.size() - 4));
    // The cast matters: tolower is undefined for negative values, and the bytes of a two-byte
    // character can be negative as plain char.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ttf" || ext == ".ttc" || ext == ".otf" || ext == ".otc";
}

GlyphQuad templateQuad() {
    GlyphQuad q;
    // Corner order is top left, top right, bottom left, bottom right, as a two-triangle strip
    // needs; placeQuad writes its positions in the same order. The colour starts as opaque white,
    // which leaves the texture unchanged.
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) q.v[size_t(k)] = {0, 0, 0, 1, 0xFFFFFFFFu, uv[k][0], uv[k][1]};
    return q;
}

template <class Vector>
bool allocate(Vector& v, size_t n) {
    // Turns running out of memory into false, so that Create can name the array that failed
    // instead of letting the exception escape.
    try {
        v.assign(n, typename Vector::value_type{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

CString::CString(Engine& engine, FontState& fonts) : engine_(engine), fonts_(fonts) {}

CString::~CString() = default;

void CString::report(std::string_view message) {
    errord(engine_, message, true);
}

double CString::scale() const {
    // Falls back to 1 without a renderer or with a scale that is not positive, so callers may
    // divide by the result.
    const double s = engine_.renderer ? engine_.renderer->screen.renderScale : 1.0;
    return s > 0 ? s : 1.0;
}

int CString::designSize() const {
    // Converts real pixels back to design pixels, rounded to nearest: 36 at scale 1.5 is 24, and
    // 25 at 1.5 is 17.
    return int(std::floor(pixelSize_ / scale() + 0.5));
}

// Sizes all the per-character arrays, then opens the font and applies the size. Returns 1 on
// success and 0 on failure. A capacity of 0 or less still succeeds but leaves no room for
// characters.
int CString::Create(std::string_view fontName, int pixelSize, int style, int capacity,
                    int colourMode) {
    const size_t n = size_t(std::max(0, capacity));
    const std::pair<bool, const char*> arrays[] = {
        {allocate(x_, n), "pX "},          {allocate(y_, n), "pY "},
        {allocate(advance_, n), "pW "},    {allocate(textureSize_, n), "pTW "},
        {allocate(code_, n), "pCode "},    {allocate(time_, n), "pTime "},
        {allocate(quads_, n), "pVertex "}, {allocate(textures_, n), "g_pTexture "},
    };
    for (const auto& [ok, word] : arrays) {
        if (ok) continue;
        report("CString::Create " + std::string(word) + std::string(fontName));
        // With no capacity addCharacter refuses every character, so arrays of unequal length are
        // not indexed.
        capacity_ = 0;
        return 0;
    }
    capacity_ = int(n);
    std::fill(quads_.begin(), quads_.end(), templateQuad());
    clear();
    format_ = colourMode == 1 ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8;
    fontName_ = fontName;
    applyStyle(style);
    setColours(0xFFFFFF, 0xFFFFFF, 0xFFFFFF);
    if (!openFont(fontName, pixelSize)) return 0;
    return applySize(pixelSize) ? 1 : 0;
}

void CString::applyStyle(int style) {
    // Bold and antialiasing change the glyph bitmaps themselves, so a change in either makes the
    // cached ones useless. An edge change keeps the cache, since the edge is added when a glyph is
    // composed.
    const int glyphBits = kStyleBold | kStyleAntialias;
    if ((style ^ style_) & glyphBits) glyphCache_.clear();
    // The baseline depends on the edge width, so a new edge re-runs the baseline rule.
    if (edgeWidthOf(style) != edgeWidthOf(style_) || ((style ^ style_) & glyphBits))
        sizeStale_ = true;
    style_ = style;
    bold_ = (style & kStyleBold) != 0;
    // The palette depends on style and pixel size too, so it is rebuilt here from its own three
    // colours.
    buildPalette(palette_, palette_.colour1, palette_.colour2, palette_.colour3, style_,
                 pixelSize_);
}

bool CString::setFont(std::string_view name, int pixelSize, int style) {
    // Setting the style first brings bold_ up to date, so setSize sees no change of weight and
    // acts on the size or on sizeStale_. A font that is already open under this name is not opened
    // again.
    applyStyle(style);
    if (name != fontName_ && !openFont(name, pixelSize)) return false;
    return setSize(pixelSize, bold_);
}

bool CString::setSize(int pixelSize, bool bold) {
    if (bold != bold_) {
        bold_ = bold;
        style_ = bold ? (style_ | kStyleBold) : (style_ & ~kStyleBold);
        glyphCache_.clear();
        sizeStale_ = true;
    }
    // An equal size is not enough to skip the work: a new face, weight or edge sets sizeStale_,
    // and then the size and baseline have to be applied again.
    if (pixelSize == pixelSize_ && !sizeStale_) return true;
    return applySize(pixelSize);
}

void CString::setColours(uint32_t c1, uint32_t c2, uint32_t c3) {
    buildPalette(palette_, c1, c2, c3, style_, pixelSize_);
}

// Finds and opens a face by file or by face name. The pixel size appears just in an error message
// here; the caller has to apply it afterwards.
bool CString::openFont(std::string_view name, int pixelSize) {
    FT_LibraryRec_* library = fonts_.freetype.get();
    if (!library) {
        report("FT_Init_FreeType");
        return false;
    }
    bool driveColon = false;
    const bool pathLike = hasPathSyntax(name, driveColon) || hasFontExtension(name);
    // A name with a drive colon or a leading slash is used as it is; others are taken relative to
    // the data directory. Even a plain face name is first tried as a file there.
    const EString path = driveColon || (!name.empty() && name[0] == '/')
                             ? EString(name)
                             : engine_.dataDirectory + EString(name);
    // The new face is opened apart from the current one, so a failure below leaves the old font
    // usable.
    FontFace fresh;
    int error = 0;
    if (fileExists(path)) {
        error = fresh.open(library, osPath(path), 0);
    } else if (pathLike) {
        error = -1;  // a font file that is not there: no face name to fall back on
    } else {
        FontMatch match;
        if (!matchFontFace(name, match)) {
            report("CreateFontIndirect " + EString(name) + "," + std::to_string(pixelSize));
            return false;
        }
        error = fresh.open(library, match.file, match.index);
    }
    if (error == kFreeTypeUnknownFormat) {
        report("FT_Err_Unknown_File_Format " + EString(name));
        return false;
    }
    if (error) {
        report("FT_New_Face " + EString(name));
        return false;
    }
    face_.swap(fresh);
    fontName_ = name;
    glyphCache_.clear();
    // The new face has no size yet. The flag makes the next setSize apply one even if the number
    // is unchanged.
    sizeStale_ = true;
    fixedPitch_ = pitchIsFixed(name);
    return true;
}

// Fixed unless the font list recorded the name (or the family it stands for) as variable.
bool CString::pitchIsFixed(std::string_view name) const {
    auto it = fonts_.pitchMap.find(EString(name));
    // The exact name is tried before its alias; a name found under neither counts as fixed pitch.
    if (it == fonts_.pitchMap.end()) it = fonts_.pitchMap.find(fontAlias(name));
    return it == fonts_.pitchMap.end() || (it->second & kFixedPitch) != 0;
}

bool CString::applySize(int pixelSize) {
    // The glyph textures are pixelSize squared and more: a size past the limit is refused
    // as the font library would refuse it.
    if (pixelSize < 1 || pixelSize > limits::kGlyphPixels || face_.setPixelSize(pixelSize)) {
        report("FT_Set_Pixel_Sizes " + fontName_ + "," + std::to_string(pixelSize));
        return false;
    }
    pixelSize_ = pixelSize;
    textureSide_ = textureSideFor(pixelSize);
    // The cache must be emptied before fixBaseline runs, because that renders the reference glyph
    // through the cache and needs it at the new size.
    glyphCache_.clear();
    sizeStale_ = false;
    buildPalette(palette_, palette_.colour1, palette_.colour2, palette_.colour3, style_,
                 pixelSize_);
    fixBaseline();
    return true;
}

// The reference glyph's top must sit within two rows of the texture's top edge (after the
// edge): a taller font moves the baseline down, a shorter one up.
void CString::fixBaseline() {
    baseline_ = face_.ascenderPixels();
    const GlyphBitmap* ref = glyph(sjisPairToUtf16(kReferenceGlyphCode));
    if (!ref || ref->coverage.empty()) return;
    // d is the texture row where the reference glyph's top lands. With edge 2, baseline 20 and top
    // 24 it is -2, so the baseline becomes 22 and the top lands on row 0. With edge 1, baseline 22
    // and top 18 it is 5, so the baseline becomes 19 and the top lands on row 2.
    const int d = edgeWidth() + baseline_ - ref->top;
    if (d < 0)
        baseline_ -= d;
    else if (d > 1)
        baseline_ -= d - 2;
}

uint32_t CString::glyphCode(uint16_t code) const {
    // An entry made by setReCode wins over the normal Shift-JIS conversion.
    auto it = fonts_.reCode.find(code);
    if (it != fonts_.reCode.end()) return it->second;
    return code < 256 ? sjisByteToUtf16(uint8_t(code)) : sjisPairToUtf16(code);
}

const GlyphBitmap* CString::glyph(uint32_t unicode) {
    auto it = glyphCache_.find(unicode);
    if (it != glyphCache_.end()) return &it->second;
    // Clearing here invalidates pointers handed out earlier, so a caller must finish with one
    // glyph before asking for the next.
    if (glyphCache_.size() >= kGlyphCacheLimit) glyphCache_.clear();
    GlyphBitmap bitmap;
    // A glyph that cannot be rendered is cached as an empty bitmap: it is not tried again, and the
    // result is not null, which renderInto relies on.
    if (!face_.render(unicode, (style_ & kStyleAntialias) != 0, bold_, bitmap))
        bitmap = GlyphBitmap{};
    return &glyphCache_.emplace(unicode, std::move(bitmap)).first->second;
}

int CString::renderInto(const Canvas& canvas, uint16_t code, int x, int y) {
    const GlyphPlacement place{pixelSize_, baseline_, style_};
    return composeGlyph(*glyph(glyphCode(code)), place, palette_, canvas, x, y);
}

int CString::addCharacter(int x, int y, uint8_t lead, uint8_t trail) {
    // A full layer returns -1 and changes nothing.
    if (count >= capacity_) return -1;
    const int i = count;
    const uint16_t code = cc::isLead(lead) ? uint16_t(lead << 8 | trail) : lead;
    // The comma and full stop add their index to pauses once per unit of PointWait: with 3,
    // character 7 adds 7, 7, 7. Indexes are added in rising order.
    if (code == kPeriodComma1 || code == kPeriodComma2)
        pauses.insert(pauses.end(),
                      size_t(std::clamp(engine_.settings.PointWait, 0, kMaxPointWait)), i);
    x_[size_t(i)] = x;
    y_[size_t(i)] = y;
    code_[size_t(i)] = code;
    time_[size_t(i)] = 0;
    // Must come before placeQuad, which reads the texture size stored here.
    advance_[size_t(i)] = renderCharacter(i, code);
    lineTallest = std::max(lineTallest, pixelSize_);
    // The slot may have been used before clear, so the quad is reset to drop the old colour and
    // fade alpha.
    quads_[size_t(i)] = templateQuad();
    placeQuad(i);
    ++count;
    return i;
}

// Renders the glyph into the character's texture and gives its advance in design pixels.
int CString::renderCharacter(int i, uint16_t code) {
    const int side = textureSide_;
    // Spaces get their width without a glyph: at 24 pixels, 12 for the narrow one and 24 for the
    // full-width one. They still upload an empty picture, because a reused texture may hold an
    // earlier character.
    int w = code == ' ' ? pixelSize_ / 2 : code == kFullWidthSpace ? pixelSize_ : 0;
    scratch_.assign(size_t(side) * side, 0);
    if (w == 0) w = renderInto(Canvas{scratch_.data(), side, side, side}, code, 0, 0);
    textureSize_[size_t(i)] = side;
    // Without a device the upload is skipped but the advance is still worked out, so layout does
    // not depend on the renderer.
    if (ensureTexture(i)) uploadTexture(i, scratch_);
    // With fixed pitch the code alone decides: at design size 24 a two-byte character advances 24
    // and a single-byte one 12. Otherwise the composed width is scaled back to design pixels.
    if (fixedPitch_) return code > 255 ? designSize() : designSize() / 2;
    return int(std::floor(w / scale() + 0.5));
}

bool CString::ensureTexture(int i) {
    if (!engine_.renderer || !engine_.renderer->device) return false;
    TexturePtr& texture = textures_[size_t(i)];
    if (texture) {
        // A texture left from an earlier character is reused when its side and format still fit;
        // otherwise it is released before a new one is made.
        D3DSURFACE_DESC desc;
        if (!FAILED(texture->GetLevelDesc(0, &desc)) && int(desc.Width) == textureSide_ &&
            desc.Format == format_)
            return true;
        texture.reset();
    }
    const HRESULT hr = engine_.renderer->device->CreateTexture(
        UINT(textureSide_), UINT(textureSide_), 1, 0, format_, D3DPOOL_MANAGED, &texture);
    if (FAILED(hr)) {
        report("SetChar CreateTexture " + d3dErrorName(hr));
        texture.reset();
        return false;
    }
    return true;
}

// Expects ensureTexture to have succeeded for this index, since the texture pointer is not
// checked.
bool CString::uploadTexture(int i, const std::vector<uint32_t>& pixels) {
    Texture* texture = textures_[size_t(i)].get();
    D3DLOCKED_RECT locked;
    HRESULT hr = texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        report("SetChar LockRect " + d3dErrorName(hr));
        return false;
    }
    const int side = textureSide_;
    // Rows are stepped by the locked pitch, which Direct3D may make wider than the pixels
    // themselves.
    for (int row = 0; row < side; ++row)
        convertPixels(format_, pixels.data() + size_t(row) * side,
                      static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(row) * locked.Pitch, side);
    hr = texture->UnlockRect(0);
    if (FAILED(hr)) {
        report("SetChar UnlockRect " + d3dErrorName(hr));
        return false;
    }
    return true;
}

void CString::placeQuad(int i) {
    const double s = scale();
    const float edge = float(edgeWidth());
    // Offsets are added in design pixels, then scaled and rounded. Half a pixel is taken off
    // because Direct3D 9 puts pixel centres on whole coordinates, and the edge is taken off so
    // that the glyph body, not its outline, starts at x. With a sum of 110, scale 1.5 and edge 2
    // this is 165 - 0.5 - 2 = 162.5.
    const float left =
        float(std::floor((x_[size_t(i)] + windowX_ + extraX_ + moveX_) * s + 0.5)) - 0.5f - edge;
    const float top =
        float(std::floor((y_[size_t(i)] + windowY_ + offsetY_ + moveY_) * s + 0.5)) - 0.5f - edge;
    // The texture was rendered at real size, so the quad is not scaled again.
    const float size = float(textureSize_[size_t(i)]);
    GlyphQuad& q = quads_[size_t(i)];
    const float xs[4] = {left, left + size, left, left + size};
    const float ys[4] = {top, top, top + size, top + size};
    for (size_t k = 0; k < 4; ++k) {
        q.v[k].x = xs[k];
        q.v[k].y = ys[k];
    }
}

void CString::setVisible(int n) {
    n = std::clamp(n, 0, count);
    const uint32_t now = engine_.clock.timeGetTime();
    // Characters that have just become visible start their fade now. Lowering n and raising it
    // again restarts the fade of those in between.
    for (int i = visible; i < n; ++i) time_[size_t(i)] = now;
    visible = n;
    fadeIndex = std::min(fadeIndex, visible);
    for (int i = fadeIndex; i < visible; ++i) {
        const uint32_t elapsed = now - time_[size_t(i)];
        // Alpha equals the milliseconds since the character appeared: 100 ms gives 100, and 255 is
        // the ceiling. The unsigned subtraction stays right when the timer wraps.
        const uint32_t alpha = std::min<uint32_t>(elapsed, 255);
        for (GlyphVertex& v : quads_[size_t(i)].v) v.diffuse = alpha << 24 | (v.diffuse & 0xFFFFFF);
        // Moves past finished characters at the front, so later calls skip them. Their alpha of
        // 255 was written just before, and they need no more updates.
        if (elapsed >= 256 && i == fadeIndex) ++fadeIndex;
    }
}

void CString::setColourFrom(int index, uint32_t argb) {
    // Replaces alpha as well as colour. For a character still fading, the next setVisible keeps
    // the colour and writes its own alpha.
    for (int i = std::max(0, index); i < count; ++i)
        for (GlyphVertex& v : quads_[size_t(i)].v) v.diffuse = argb;
}

void CString::move(int dx, int dy) {
    if (dx == moveX_ && dy == moveY_) return;
    moveX_ = dx;
    moveY_ = dy;
    // Quads hold final screen positions, so any change of offset has to place every character
    // again.
    for (int i = 0; i < count; ++i) placeQuad(i);
}

void CString::setWindowPosition(int x, int y) {
    windowX_ = x;
    windowY_ = y;
    for (int i = 0; i < count; ++i) placeQuad(i);
}

void CString::setOffsetY(int offsetY) {
    offsetY_ = offsetY;
    for (int i = 0; i < count; ++i) placeQuad(i);
}

void CString::clear() {
    // Textures and arrays are kept, so the next characters can reuse them.
    count = visible = revealStart = fadeIndex = 0;
    pauses.clear();
}

void CString::lastPosition(int& x, int& y) const {
    x = y = 0;
    if (count == 0) return;
    // Adds a whole cell whatever the character's own advance: a last character at x 48 with design
    // size 24 gives 72.
    x = x_[size_t(count - 1)] + designSize();
    y = y_[size_t(count - 1)];
}

void CString::draw() {
    if (count == 0 || !engine_.renderer || !engine_.renderer->device) return;
    Device& d = *engine_.renderer->device;
    d.SetPixelShader(nullptr);
    // Vertices are already in screen coordinates, so no transform applies. Point sampling suits
    // them because one texel covers one pixel.
    d.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Texture alpha times vertex alpha is what makes the fade from setVisible appear on screen.
    d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (int i = 0; i < visible; ++i) {
        Texture* texture = textures_[size_t(i)].get();
        // A character whose texture could not be made is left out; the others are still drawn.
        if (!texture) continue;
        d.SetTexture(0, texture);
        d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quads_[size_t(i)].v.data(), sizeof(GlyphVertex));
    }
    d.SetTexture(0, nullptr);
}

int CString::renderString(uint32_t* buffer, int pitch, std::string_view text, size_t bytesToClear) {
    return renderTextBlock(buffer, pitch, text, bytesToClear, 0, 0);
}

// lineWidth 0 never wraps and line breaks are then ordinary characters of the string.
int CString::renderTextBlock(uint32_t* buffer, int pitch, std::string_view text,
                             size_t bytesToClear, int lineWidth, int startY) {
    // The pitch is in bytes and is divided by below, so anything under one pixel is refused.
    if (!buffer || pitch < 4) return 0;
    std::memset(buffer, 0, bytesToClear);
    // The cleared size also sets the height that may be drawn on: a pitch of 1024 and 65536 bytes
    // give 256 by 64 pixels.
    const Canvas canvas{buffer, pitch / 4, pitch / 4, int(bytesToClear / size_t(pitch))};
    const int lineHeight = pixelSize_ + 2 * edgeWidth();
    int x = 0, y = startY, last = 0;
    for (size_t i = 0; i < text.size(); i += sjisCharLength(text, i)) {
        const uint8_t lead = uint8_t(text[i]);
        const uint16_t code =
            sjisCharLength(text, i) == 2 ? uint16_t(lead << 8 | uint8_t(text[i + 1])) : lead;
        if (lineWidth > 0 && (code == '\n' || code == '\f')) {
            x = 0;
            y += lineHeight;
            continue;
        }
        if (lineWidth > 0 && code == '\r') continue;
        int w = code == ' ' ? pixelSize_ / 2 : code == kFullWidthSpace ? pixelSize_ : -1;
        if (w < 0) w = glyph(glyphCode(code))->advance + 2 * edgeWidth();
        // A character that would cross the line width moves to the next line. With width 100 and
        // 24-pixel characters the fourth ends at 96 and the fifth wraps. The test for x > 0 keeps
        // one wider than the line from wrapping at the line start.
        if (lineWidth > 0 && x > 0 && x + w > lineWidth) {
            x = 0;
            y += lineHeight;
        }
        if (code != ' ' && code != kFullWidthSpace) renderInto(canvas, code, x, y);
        x += w;
        last = w;
    }
    // The width of the last character, not of the text; 0 when there was none.
    return last;
}

}  // namespace tsumugi
