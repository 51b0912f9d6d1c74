// PNG through libpng, read from and written to memory. libpng reports errors by longjmp,
// so the functions that call it keep only trivially destructible locals between setjmp and
// the end of the libpng work, and release their buffers after it.
#include <png.h>

#include <cstdlib>
#include <string>

#include "image/codec.h"
#include "image/codec_util.h"
#include "image/formats.h"
#include "image/luma.h"
#include "util/numtext.h"

namespace tsumugi::image {

namespace {

constexpr size_t kSignatureAndHeader = 33;  // signature (8) + IHDR chunk (25)

// Cursor over the caller's bytes, which it does not own. position never exceeds size, so size -
// position cannot wrap in readFromMemory.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// libpng asks for an exact byte count and accepts no short read, so a request beyond the remaining
// bytes must end in png_error, which jumps to the decoder's setjmp and does not return here.
void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->position) png_error(png, "read past the end");
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

// The vector may throw while growing, and an exception must not travel through libpng's C frames.
// The failure is kept in a flag and raised after the catch block has ended, since a longjmp out of
// the handler would skip the exception's own clean-up.
void writeToMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        grown = false;
    }
    if (!grown) png_error(png, "out of memory");
}

// Empty but needed: given a null flush function, libpng installs its stdio one, which would treat
// the Bytes pointer as a FILE.
void flushMemory(png_structp) {}

// Quiet handlers: failures surface as result codes, not as text on stderr.
void pngErrorHandler(png_structp png, png_const_charp) {
    // An error handler must not return to libpng; this resumes at the active setjmp with the value
    // 1, and the code there releases the structs.
    png_longjmp(png, 1);
}
void pngWarningHandler(png_structp, png_const_charp) {}

png_structp newReader() {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorHandler, pngWarningHandler);
    if (!png) return png;
    // The engine's own limits, so that no chunk of a small file can claim a huge buffer:
    // sides and area as every decoder, 8 MiB per ancillary chunk, at most 256 kept. The
    // reader treats an oversized chunk as a mere warning and allocates it anyway, so the
    // chunks that would be copied whole (text, profiles, palettes, Exif) are skipped
    // unread instead; the engine reads its text tags itself (pngTextTags).
    png_set_user_limits(png, static_cast<png_uint_32>(kMaxPixels),
                        static_cast<png_uint_32>(kMaxPixels));
    png_set_chunk_malloc_max(png, png_alloc_size_t{8} << 20);
    png_set_chunk_cache_max(png, 256);
    // Names are packed five bytes apart, four letters and a NUL; the literal's own terminator
    // serves the last one. The count passed below must match the list. tRNS is left out because
    // pngDecode needs it for transparency.
    static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 6);
    return png;
}

// Tag values in a PNG have no terminator, so the number parsers get a terminated copy, cut to 255
// bytes. Name uses the raw value and length instead, and is ignored when image is null. Unknown
// keys change nothing, and a repeated key overwrites the earlier value.
void applyTag(std::string_view key, const uint8_t* value, size_t length, Tags& tags,
              ImageBuffer* image) {
    char text[256];
    const size_t n = length < sizeof(text) ? length : sizeof(text) - 1;
    std::memcpy(text, value, n);
    text[n] = 0;
    if (key == "Name") {
        if (image) copyName(image->name, sizeof(image->name), value, length);
    } else if (key == "Left") {
        tags.left = static_cast<int32_t>(atoi16(text));
        tags.hasLeft = true;
    } else if (key == "Top") {
        tags.top = static_cast<int32_t>(atoi16(text));
        tags.hasTop = true;
    } else if (key == "Mode") {
        tags.mode = atoi10(text);
        tags.hasMode = true;
    }
}

}  // namespace

// Reads fixed offsets without starting libpng: width follows the signature (8), chunk length (4)
// and chunk type (4), hence byte 16. The last byte needed is the colour type at 25, so 26 bytes
// suffice.
bool pngHeader(const uint8_t* d, size_t size, HeaderInfo& out) {
    if (size < 26 || d[0] != 0x89 || d[1] != 'P') return false;
    out.width = static_cast<int32_t>(be32(d + 16));
    out.height = static_cast<int32_t>(be32(d + 20));
    const uint8_t colourType = d[25];
    // This depth describes the file, not the decoded buffer: grey and palette files give 8 here,
    // yet pngDecode expands them to 4-byte pixels and sets 24 or 32.
    out.depth = colourType == 2 ? 24 : (colourType == 4 || colourType == 6) ? 32 : 8;
    return true;
}

// Walks the tEXt chunks that directly follow IHDR and stops at the first chunk of another type.
// pngEncode's tags are found this way because writePng sets them before png_write_info, ahead of
// the pixel data.
Tags pngTextTags(const uint8_t* d, size_t size, ImageBuffer* image) {
    Tags tags;
    tags.carried = true;
    size_t at = kSignatureAndHeader;
    // The 12 bytes are a chunk's length, type and CRC. This test also keeps size - at - 12 below
    // from wrapping.
    while (at + 12 <= size && std::memcmp(d + at + 4, "tEXt", 4) == 0) {
        const size_t length = be32(d + at);
        if (length > size - at - 12) break;
        const uint8_t* body = d + at + 8;
        const auto* nul = static_cast<const uint8_t*>(std::memchr(body, 0, length));
        if (nul) {
            const std::string_view key(reinterpret_cast<const char*>(body), nul - body);
            // Key and value are split at the first NUL. For a body of "Left", NUL, "10" the length
            // is 7 and the NUL is at 4, so the value has 7 - 5 = 2 bytes; the next chunk then
            // starts 7 + 12 = 19 bytes further on.
            applyTag(key, nul + 1, length - (nul + 1 - body), tags, image);
        }
        at += length + 12;
    }
    return tags;
}

// The caller must have set width and height and provided width * height pixels, as rows are
// decoded straight into that buffer. Tags are applied first, so name, position and mode may have
// changed even when the decoding fails.
int32_t pngDecode(ImageBuffer* image, const uint8_t* d, size_t size) {
    const Tags tags = pngTextTags(d, size, image);
    if (tags.hasLeft) image->left = tags.left;
    if (tags.hasTop) image->top = tags.top;
    if (tags.hasMode) image->mode = tags.mode;

    png_structp png = newReader();
    if (!png) return kPngNoReader;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kPngNoInfo;
    }
    MemoryReader reader{d, size, 0};
    png_bytep* rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * image->height));
    // Both a failed allocation and any later png_error arrive here. rows is assigned before setjmp
    // and not changed after it, so its value is still defined after the jump and can be freed.
    if (!rows || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        return kPngDecodeError;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    // The buffer was sized from image->width and image->height; a file with other sizes would
    // write outside it.
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(image->width) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(image->height)) {
        png_error(png, "size changed");
    }
    const int colourType = png_get_color_type(png, info);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // These settings bring the different PNG layouts to one: four 8-bit samples in the order blue,
    // green, red, alpha. They must be set before png_read_update_info, which computes the
    // resulting row size.
    png_set_strip_16(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (hasTrns) png_set_tRNS_to_alpha(png);
    const bool hasAlpha = hasTrns || (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    // Without alpha or tRNS, a fourth byte of 255 is added, so the pixels read as opaque.
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Confirms that the settings really gave 4 bytes per pixel, for example 400 bytes for a width
    // of 100, before libpng writes through the row pointers.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(image->width) * 4) {
        png_error(png, "unexpected row size");
    }
    for (int32_t y = 0; y < image->height; ++y) {
        rows[y] =
            reinterpret_cast<png_bytep>(image->pixels + static_cast<size_t>(y) * image->width);
    }
    png_read_image(png, rows);
    // Reads on to the end chunk, so a file cut off after its pixel data is still reported as a
    // decode error.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    image->depth = hasAlpha ? 32 : 24;
    return kLoadOk;
}

// Reads a bare width * height plane, one byte per pixel, with no conversions. Unlike pngDecode it
// stops after the pixels and does not read the chunks behind them.
bool pngDecodeGreyPlane(const uint8_t* d, size_t size, int32_t width, int32_t height,
                        uint8_t* plane) {
    png_structp png = newReader();
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{d, size, 0};
    png_bytep* rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!info || !rows || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::free(rows);
        return false;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    // With no conversions set, only 8-bit grey gives rows of exactly width bytes; 16-bit samples
    // would need twice the room that plane has.
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(width) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(height) ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY || png_get_bit_depth(png, info) != 8) {
        png_error(png, "not an 8-bit grey plane");
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    for (int32_t y = 0; y < height; ++y) rows[y] = plane + static_cast<size_t>(y) * width;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return true;
}

namespace {

// The entries point into the strings of the same object and into the image's name, so a filled
// PngText must not be copied or moved, and both must live until writePng is done.
struct PngText {
    std::string left, top, mode;
    png_text entries[4];
};

void fillText(ImageBuffer* image, PngText& text) {
    char number[72];
    // The cast passes a negative position as its 32-bit pattern: -1 becomes 4294967295. Each
    // result is copied into its string before number is reused.
    text.left = itoa16(static_cast<uint32_t>(image->left), number);
    text.top = itoa16(static_cast<uint32_t>(image->top), number);
    text.mode = itoa10(image->mode, number);
    const char* keys[4] = {"Name", "Left", "Top", "Mode"};
    char* values[4] = {image->name, text.left.data(), text.top.data(), text.mode.data()};
    for (int i = 0; i < 4; ++i) {
        png_text& entry = text.entries[i];
        std::memset(&entry, 0, sizeof(entry));
        // Uncompressed text is stored as tEXt, the one chunk type that pngTextTags looks for.
        entry.compression = PNG_TEXT_COMPRESSION_NONE;
        entry.key = const_cast<char*>(keys[i]);
        entry.text = values[i];
        entry.text_length = std::strlen(values[i]);
    }
}

// Writes `rows` (already in the file's sample layout, or 4-byte pixels when `filler`).
bool writePng(Bytes& out, int32_t width, int32_t height, int colourType, bool filler, int level,
              bool interlace, png_bytep* rows, PngText* text) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorHandler, pngWarningHandler);
    if (!png) {
        consoleLine("png_create_write_struct");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        consoleLine("png_create_info_struct");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Set once both structs exist, so the clean-up can destroy them together. The rows and texts
    // belong to the caller, and no local here needs a destructor that the jump would skip.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, writeToMemory, flushMemory);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, width, height, 8, colourType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (text) png_set_text(png, info, text->entries, 4);
    png_write_info(png, info);
    if (colourType != PNG_COLOR_TYPE_GRAY) png_set_bgr(png);
    // On writing, the filler setting drops the fourth byte of each 4-byte pixel, and the value 0
    // is not used.
    if (filler) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool pngEncodeGreyPlane(const uint8_t* plane, int32_t width, int32_t height, Bytes& out) {
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        rows[y] = const_cast<png_bytep>(plane + static_cast<size_t>(y) * width);
    }
    out.clear();
    return writePng(out, width, height, PNG_COLOR_TYPE_GRAY, false, 9, false, rows.data(), nullptr);
}

bool pngEncode(ImageBuffer* image, int depth, int level, int option, Bytes& out) {
    const size_t w = static_cast<size_t>(image->width);
    const size_t h = static_cast<size_t>(image->height);
    PngText text;
    // Position alone does not cause tags: with an empty name and a mode of 0 or less, left and top
    // are not saved.
    const bool tagged = image->name[0] != 0 || image->mode > 0;
    if (tagged) {
        // Must come before fillText, which measures the name and keeps a pointer to it.
        replaceNameExtension(image, "png");
        fillText(image, text);
    }
    std::vector<png_bytep> rows(h);
    std::vector<uint8_t> grey;
    if (depth == 8) {
        grey.resize(w * h);
        const LumaTables& luma = lumaTables();
        for (size_t i = 0; i < w * h; ++i) grey[i] = lumaOf(luma, image->pixels[i]);
        for (size_t y = 0; y < h; ++y) rows[y] = grey.data() + y * w;
    } else {
        for (size_t y = 0; y < h; ++y) {
            rows[y] = reinterpret_cast<png_bytep>(image->pixels + y * w);
        }
    }
    out.clear();
    // Raw pixel size plus some room for headers and tags: 100 x 50 at 24 bits reserves 15000 +
    // 1024 bytes. It is no limit, as writeToMemory grows the vector when needed.
    out.reserve(h * w * static_cast<size_t>(depth) / 8 + 1024);
    const int colourType = depth == 8    ? PNG_COLOR_TYPE_GRAY
                           : depth == 24 ? PNG_COLOR_TYPE_RGB
                                         : PNG_COLOR_TYPE_RGB_ALPHA;
    const int clampedLevel = level < 0 ? 0 : level > 9 ? 9 : level;
    return writePng(out, image->width, image->height, colourType, depth == 24, clampedLevel,
                    option != 0, rows.data(), tagged ? &text : nullptr);
}

}  // namespace tsumugi::image
