/*
 * Loads, inspects and saves images by picking a format, from the leading bytes or a format code,
 * and handing the work to that format's functions. On loading, detectFormat chooses the format,
 * readHeader gives the size, and loadImage checks that the data can hold that many pixels before
 * it allocates and decodes; TLG data goes straight to tlgDecode, which makes its own image. On
 * saving, saveImage checks its arguments, encode builds the whole file in memory, and only then is
 * the path written.
 */
#include "image/codec.h"

#include <string>

#include "image/codec_util.h"
#include "image/formats.h"

namespace tsumugi::image {

// TGA has no leading signature, so it is tried last, on plausible header values: a colour map flag
// of 0 or 1, a known image type and a known pixel depth at byte 16, which needs at least 17 bytes.
// Null data gives Unknown, and the exported functions rely on this instead of testing the pointer
// themselves.
FileFormat detectFormat(const uint8_t* d, size_t size) {
    if (!d || size < 2) return FileFormat::Unknown;
    if (d[0] == 'T' && d[1] == 'L') return FileFormat::Tlg;
    if (d[0] == 'B' && d[1] == 'M') return FileFormat::Bmp;
    if (d[0] == 0x89 && d[1] == 'P') return FileFormat::Png;
    if (d[0] == 0xFF && d[1] == 0xD8) return FileFormat::Jpeg;
    if (size <= 16 || d[1] > 1) return FileFormat::Unknown;
    const uint8_t type = d[2];
    const bool typeOk = type <= 3 || (type >= 9 && type <= 11);
    const uint8_t bits = d[16];
    const bool bitsOk = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    return typeOk && bitsOk ? FileFormat::Tga : FileFormat::Unknown;
}

namespace {

bool readHeader(FileFormat format, const uint8_t* d, size_t size, HeaderInfo& out) {
    switch (format) {
        case FileFormat::Tlg:
            return tlgHeader(d, size, out);
        case FileFormat::Bmp:
            return bmpHeader(d, size, out);
        case FileFormat::Png:
            return pngHeader(d, size, out);
        case FileFormat::Jpeg:
            return jpegHeader(d, size, out);
        case FileFormat::Tga:
            return tgaHeader(d, size, out);
        default:
            return false;
    }
}

// The default serves TGA alone: loadImage and loadImageData deal with TLG and unknown data before
// they call usableHeader.
const char* messagePrefix(FileFormat format) {
    switch (format) {
        case FileFormat::Bmp:
            return "BMP: ";
        case FileFormat::Png:
            return "PNG: ";
        case FileFormat::Jpeg:
            return "JPG: ";
        default:
            return "TGA: ";
    }
}

// The bytes a BMP needs follow from its header, so they can be checked exactly; PNG and JPEG data
// is compressed and gets only the general limit of pixels per byte.
bool bodyFits(FileFormat format, const uint8_t* d, size_t size, const HeaderInfo& header) {
    if (format == FileFormat::Bmp) return bmpBodyFits(d, size, header);
    if (format == FileFormat::Tga) return tgaBodyFits(d, size, header);
    return plausibleSize(header.width, header.height, size);
}

int32_t decodeInto(FileFormat format, ImageBuffer* image, const uint8_t* d, size_t size,
                   void* scratch, size_t scratchSize) {
    switch (format) {
        case FileFormat::Bmp:
            return bmpDecode(image, d, size);
        case FileFormat::Png:
            return pngDecode(image, d, size);
        case FileFormat::Jpeg:
            return jpegDecode(image, d, size);
        case FileFormat::Tga:
            return tgaDecode(image, d, size, scratch, scratchSize);
        default:
            return kLoadUnrecognised;
    }
}

// The size every decoder needs; prints the "header unreadable" line when it is missing.
bool usableHeader(FileFormat format, const uint8_t* d, size_t size, HeaderInfo& header) {
    // A negative size passes here without a message; loadImage then returns null for it.
    if (!readHeader(format, d, size, header) || header.width == 0 || header.height == 0) {
        consoleLine(std::string(messagePrefix(format)) + std::string(msg::kHeaderUnreadable));
        return false;
    }
    return true;
}

bool depthAllowed(int format, int depth) {
    return depth == 8 || depth == 24 || depth == 32 || (format == kSaveJpeg && depth == 16);
}

// Indexes the table directly, so saveImage must check the range of the format before any call.
// There is no trailing space, unlike in messagePrefix, because consolePathLine adds one.
const char* savePrefix(int format) {
    static constexpr const char* kPrefixes[] = {"BMP:", "PNG:", "JPEG:", "TLG:", "TGA:"};
    return kPrefixes[format];
}

// Encodes with the format's own failure messages; false when nothing may be written.
bool encode(ImageBuffer* image, const char* path, int format, int depth, int level, int option,
            Bytes& out) {
    switch (format) {
        case kSaveBmp:
            return bmpEncode(image, depth, out);
        case kSavePng:
            if (pngEncode(image, depth, level, option, out)) return true;
            consoleLine(std::string("PNG: ") + std::string(msg::kNoMemory));
            return false;
        case kSaveJpeg:
            if (jpegEncode(image, depth, level, option, out)) return true;
            consoleLine(std::string("JPEG: ") + std::string(msg::kNoMemory));
            return false;
        case kSaveTlg:
            return tlgEncode(image, depth, level, out);
        default:
            // depthAllowed lets 8 bits through for each format, so TGA has to refuse it here.
            if (depth <= 8) {
                consolePathLine("TGA:", path, msg::kEightBitOrLess);
                return false;
            }
            if (tgaEncode(image, depth, level != 0, out)) return true;
            consolePathLine("TGA:", path, msg::kNoMemory);
            return false;
    }
}

}  // namespace

}  // namespace tsumugi::image

using namespace tsumugi::image;

extern "C" ImageBuffer* loadImage(const void* data, uint32_t size) {
    const auto* d = static_cast<const uint8_t*>(data);
    const FileFormat format = detectFormat(d, size);
    if (format == FileFormat::Unknown) return nullptr;
    // Each TLG decoder checks its own header length: a 1 x 1 TLG5 file is only 46 bytes.
    if (format == FileFormat::Tlg) return tlgDecode(d, size);
    HeaderInfo header;
    if (!usableHeader(format, d, size, header)) return nullptr;
    if (header.width < 1 || header.height < 1 || !bodyFits(format, d, size, header)) {
        return nullptr;
    }
    ImageBuffer* image = createImage(header.width, header.height, 24);
    if (!image) return nullptr;
    // The same pointer is returned either way, so the null result after a failed decode depends on
    // freeImage clearing it.
    if (decodeInto(format, image, d, size, nullptr, 0) != kLoadOk) freeImage(&image);
    return image;
}

extern "C" int32_t loadImageData(ImageBuffer* image, const void* data, uint32_t size, void* scratch,
                                 uint32_t scratchSize) {
    const auto* d = static_cast<const uint8_t*>(data);
    const FileFormat format = detectFormat(d, size);
    if (format == FileFormat::Tlg) return kLoadOk;
    if (!image || !image->pixels || format == FileFormat::Unknown) return kLoadUnrecognised;
    HeaderInfo header;
    if (!usableHeader(format, d, size, header)) return kLoadUnrecognised;
    // The caller owns the image and its pixels, so nothing is resized: a file of another size is
    // refused before a decoder writes to it.
    if (header.width != image->width || header.height != image->height) return kLoadSizeMismatch;
    return decodeInto(format, image, d, size, scratch, scratchSize);
}

extern "C" int32_t loadHeader(const void* data, uint32_t size, int32_t* width, int32_t* height,
                              int32_t* depth) {
    const auto* d = static_cast<const uint8_t*>(data);
    HeaderInfo header;
    // Calls readHeader and not usableHeader, so a failure prints nothing and a zero size can still
    // be reported with result 1.
    if (!readHeader(detectFormat(d, size), d, size, header)) return 0;
    if (width) *width = header.width;
    if (height) *height = header.height;
    if (depth) *depth = header.depth;
    return 1;
}

extern "C" int32_t loadTags(const void* data, uint32_t size, int32_t* left, int32_t* top,
                            int32_t* mode) {
    const auto* d = static_cast<const uint8_t*>(data);
    Tags tags;
    switch (detectFormat(d, size)) {
        case FileFormat::Tlg:
            tags = tlgTags(d, size);
            break;
        case FileFormat::Png:
            tags = pngTextTags(d, size, nullptr);
            break;
        case FileFormat::Jpeg:
            tags = jpegTags(d, size);
            break;
        default:
            return 0;
    }
    if (!tags.carried) return 0;
    // A tag the file lacks leaves the caller's value as it was, so defaults can be set before the
    // call. The result is 1 even when none of the three was found.
    if (tags.hasLeft && left) *left = tags.left;
    if (tags.hasTop && top) *top = tags.top;
    if (tags.hasMode && mode) *mode = tags.mode;
    return 1;
}

extern "C" int32_t saveImage(const char* path, ImageBuffer* image, int32_t format, int32_t depth,
                             int32_t level, int32_t option) {
    if (format < kSaveBmp || format > kSaveTga) return 0;
    if (!image || !image->pixels) {
        consolePathLine(savePrefix(format), path, msg::kEmpty);
        return 0;
    }
    // 0 asks for the image's own depth and must be replaced before depthAllowed, which would
    // refuse it.
    if (depth == 0) depth = image->depth;
    if (!depthAllowed(format, depth)) return 0;
    Bytes out;
    // Opening the path for writing empties an existing file, so encoding comes first and a failed
    // encode leaves the old file as it was.
    if (!encode(image, path, format, depth, level, option, out)) return 0;
    if (writeWholeFile(path, out.data(), out.size())) return 1;
    if (format != kSaveTlg) consolePathLine(savePrefix(format), path, msg::kNotSaved);
    return 0;
}
