// JPEG through libjpeg(-turbo), from and to memory, plus the engine's two segments: the
// position segment (APP1 "pos\0") and the alpha segment (APP2 "ALP"), whose plane is either
// carried in APP2 segments or appended after the end-of-image marker.
//
// libjpeg reports errors by calling error_exit, which longjmps back to the setjmp in the
// function that drives it; those functions keep only trivially destructible locals.
#include <jerror.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "image/codec.h"
#include "image/codec_util.h"
#include "image/formats.h"
#include "image/luma.h"

namespace tsumugi::image {

namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;
// The "pos" tag with its NUL, three 32-bit values, then 240 bytes for the name.
constexpr size_t kPositionBytes = 256;
constexpr size_t kAlphaHeaderBytes = 8;
// The most a segment can carry after the alpha header: 65535 less 2 length bytes and 8 header
// bytes.
constexpr size_t kFirstAlphaChunk = 65525;

// `pub` must stay the first member: libjpeg hands back a pointer to it, and the callbacks cast
// that pointer to the whole structure.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool truncated;
};

void jpegErrorExit(j_common_ptr cinfo) {
    // error_exit must not return to libjpeg, so control goes to the driving function, which must
    // still be active.
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// A stream that ends early is padded by libjpeg with a fake end marker and only warned
// about; the engine treats it as the failure it is.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    // Negative levels are warnings, positive ones trace output. The flag only records the event;
    // decodeJpeg turns it into a failure.
    if (level < 0 && err->pub.msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

// Replaces libjpeg's default, which prints to stderr.
void jpegOutputMessage(j_common_ptr) {}

// A progressive stream may hold any number of scans, each a full pass over the image; a
// real file has about ten, so past kMaxScans the stream is refused instead of decoded for
// minutes. Markers are never saved (only skipped), so their lengths cost nothing.
constexpr int kMaxScans = 256;

void limitScans(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // libjpeg calls this monitor repeatedly while it works, so ERREXIT here leaves the decode
    // midway through jpegErrorExit.
    if (cinfo->is_decompressor && d->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
}

void initErrors(ErrorManager& err) {
    // jpeg_std_error fills in every callback, so the overrides have to follow it.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegEmitMessage;
    err.pub.output_message = jpegOutputMessage;
    err.truncated = false;
}

struct Segment {
    uint8_t marker;
    const uint8_t* data;  // after the length field
    size_t length;        // data bytes
};

// Walks the marker segments from offset 2 up to the start of scan; `visit` returns true
// to stop. A 0xFF followed by a marker skips the segment, any other byte steps by one.
template <typename Visit>
void walkSegments(const uint8_t* d, size_t size, Visit visit) {
    size_t at = 2;
    while (at + 1 < size) {
        const uint8_t m = d[at + 1];
        // Stepping by one also handles fill bytes: in FF FF E1 the first FF is passed over and the
        // second is taken with E1 as the marker.
        if (d[at] != 0xFF || m == 0x00 || m == 0xFF) {
            ++at;
            continue;
        }
        // End of image or start of scan: entropy-coded data follows the latter and must not be
        // read as segments.
        if (m == 0xD9 || m == 0xDA) return;
        // Restart markers, start of image and TEM stand alone, with no length field to skip.
        if ((m >= 0xD0 && m <= 0xD8) || m == 0x01) {
            at += 2;
            continue;
        }
        if (at + 4 > size) return;
        // The length counts its own two bytes, so 2 means an empty segment and anything less is
        // malformed. A segment that runs past the buffer ends the walk before `visit` can see it.
        const size_t length = be16(d + at + 2);
        if (length < 2 || at + 2 + length > size) return;
        if (visit(Segment{m, d + at + 4, length - 2}, at)) return;
        at += 2 + length;
    }
}

bool findSegment(const uint8_t* d, size_t size, uint8_t marker, const char* magic,
                 size_t magicBytes, size_t minLength, Segment& out, size_t* offset = nullptr) {
    // Takes the first match and leaves `out` and `offset` untouched when there is none. minLength
    // must be at least magicBytes, because the length test is what keeps memcmp inside the
    // segment. The offset is that of the 0xFF byte, not of the data.
    bool found = false;
    walkSegments(d, size, [&](const Segment& s, size_t at) {
        if (s.marker != marker || s.length < minLength ||
            std::memcmp(s.data, magic, magicBytes) != 0) {
            return false;
        }
        out = s;
        if (offset) *offset = at;
        found = true;
        return true;
    });
    return found;
}

// Decodes into 4-byte pixels (colour or grey) or, when `plane` is given, into grey bytes.
int32_t decodeJpeg(const uint8_t* d, size_t size, int32_t width, int32_t height, uint32_t* pixels,
                   uint8_t* plane) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    initErrors(err);
    cinfo.err = &err.pub;
    // Without volatile, a local changed between setjmp and longjmp has an indeterminate value
    // after the jump, and the free below could get a stale pointer.
    uint8_t* volatile rowBuffer = nullptr;  // set after setjmp, read after longjmp
    // Every libjpeg error raised further down, including this function's own ERREXIT calls,
    // arrives here and shares one cleanup.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(rowBuffer);
        return kJpegDecodeError;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = limitScans;
    cinfo.progress = &progress;
    // Bounds libjpeg's working memory at 8 bytes per pixel plus 64 MiB: 1000 by 1000 allows
    // 75,108,864 bytes. The clamp matters where long has 32 bits.
    cinfo.mem->max_memory_to_use = static_cast<long>(
        std::min<int64_t>(int64_t{width} * height * 8 + (int64_t{64} << 20), LONG_MAX));
    jpeg_mem_src(&cinfo, d, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // The output was sized from width and height, so a stream of any other size has to be refused
    // before a row is written.
    if (cinfo.image_width != static_cast<JDIMENSION>(width) ||
        cinfo.image_height != static_cast<JDIMENSION>(height)) {
        ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);
    }
    // A plane request forces grey output even if the coded stream is in colour. Otherwise BGRA
    // matches the pixel words' byte order, and libjpeg-turbo fills the alpha byte with 255.
    const bool grey = plane || cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&cinfo);
    if (grey && !plane) {
        // Grey rows arrive as one byte per pixel and cannot go straight into 4-byte pixels, so a
        // single row is held here and widened after each read.
        rowBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width)));
        if (!rowBuffer) {
            jpeg_destroy_decompress(&cinfo);
            return kJpegNoRowBuffer;
        }
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        JSAMPROW row = plane  ? plane + y * width
                       : grey ? rowBuffer
                              : reinterpret_cast<JSAMPROW>(pixels + y * width);
        // Testing the flag after each row stops at the first padded row instead of filling the
        // rest of the image with invented data.
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1 || err.truncated) {
            ERREXIT(&cinfo, JERR_INPUT_EOF);
        }
        if (rowBuffer) {
            uint32_t* out = pixels + y * width;
            // The multiplication copies the grey byte into all three channels: 0x80 becomes
            // 0xFF808080.
            for (int32_t x = 0; x < width; ++x) out[x] = 0xFF000000u + rowBuffer[x] * 0x010101u;
        }
    }
    jpeg_finish_decompress(&cinfo);
    // Read again after finishing, since jpeg_finish_decompress reads on to the end marker and may
    // be the first to meet the early end.
    const bool truncated = err.truncated;
    jpeg_destroy_decompress(&cinfo);
    std::free(rowBuffer);
    return truncated ? kJpegDecodeError : kLoadOk;
}

// Gathers the alpha plane's coded bytes: appended after the stream, or carried in the
// alpha segment and the APP2 segments after it.
bool codedAlpha(const uint8_t* d, size_t size, const Segment& alp, size_t alpOffset, Bytes& coded) {
    // Byte 3 holds the storage flag 0x10 and the coding number in its low four bits. The 32-bit
    // value after it is a file offset when the flag is set, and otherwise the total count of coded
    // bytes.
    const uint8_t kind = alp.data[3];
    const uint32_t value = le32(alp.data + 4);
    if (kind & 0x10) {
        // An appended plane has no stored length: it runs from the offset to the end of the file,
        // so at least one byte must be there.
        if (value >= size) return false;
        coded.assign(d + value, d + size);
        return true;
    }
    if (value > size) return false;
    const size_t first = std::min<size_t>(alp.length - kAlphaHeaderBytes, kFirstAlphaChunk);
    coded.assign(alp.data + kAlphaHeaderBytes,
                 alp.data + kAlphaHeaderBytes + std::min<size_t>(first, value));
    // Skips the marker, the length field and the data to reach the byte after the alpha segment.
    const size_t next = alpOffset + 2 + 2 + alp.length;
    if (coded.size() < value && next < size) {
        // walkSegments begins at offset 2, so the pointer is set back by two to make it start
        // exactly at `next`. Later APP2 segments are taken whole, without a tag check; other
        // markers are passed over.
        walkSegments(d + next - 2, size - next + 2, [&](const Segment& s, size_t) {
            if (s.marker != kApp2) return false;
            const size_t take = std::min<size_t>(s.length, value - coded.size());
            coded.insert(coded.end(), s.data, s.data + take);
            return coded.size() >= value;
        });
    }
    // Too few segments before the scan leaves the plane short, and a short plane is refused.
    return coded.size() == value;
}

bool decodeAlphaPlane(uint8_t coding, const Bytes& coded, int32_t width, int32_t height,
                      uint8_t* plane) {
    const size_t count = static_cast<size_t>(width) * height;
    switch (coding) {
        case 0:
            if (coded.size() < count) return false;
            std::memcpy(plane, coded.data(), count);
            return true;
        case 1:
            return coded.size() >= 2 &&
                   decodeJpeg(coded.data(), coded.size(), width, height, nullptr, plane) == kLoadOk;
        case 2: {
            // uncompress takes the capacity in `length` and returns the real size there. The
            // allowance accepts streams somewhat longer than the plane, 912 bytes for 800 pixels,
            // of which the first `count` are used.
            uLongf length = count + count / 8 + 12;
            Bytes inflated(length);
            if (uncompress(inflated.data(), &length, coded.data(), coded.size()) != Z_OK ||
                length < count) {
                return false;
            }
            std::memcpy(plane, inflated.data(), count);
            return true;
        }
        case 3:
            return pngDecodeGreyPlane(coded.data(), coded.size(), width, height, plane);
        default:
            return false;
    }
}

// Alpha is optional: if the segment is absent or its plane cannot be decoded, the image stays
// opaque at depth 24 and the load still succeeds. The plane is completed in its own buffer first,
// so a failure never leaves half the pixels changed.
void applyAlpha(ImageBuffer* image, const uint8_t* d, size_t size) {
    Segment alp;
    size_t offset = 0;
    if (!findSegment(d, size, kApp2, "ALP", 3, kAlphaHeaderBytes, alp, &offset)) return;
    Bytes coded;
    if (!codedAlpha(d, size, alp, offset, coded)) return;
    Bytes plane(static_cast<size_t>(image->pixelCount));
    if (!decodeAlphaPlane(alp.data[3] & 0x0F, coded, image->width, image->height, plane.data())) {
        return;
    }
    for (int32_t i = 0; i < image->pixelCount; ++i) {
        image->pixels[i] = (image->pixels[i] & 0x00FFFFFFu) | (uint32_t{plane[i]} << 24);
    }
    image->depth = 32;
}

}  // namespace

bool jpegHeader(const uint8_t* d, size_t size, HeaderInfo& out) {
    // Gets the size from the first frame header of type 0xC0 to 0xC3 without starting libjpeg. The
    // frame data is precision, height, width and component count, so three components give depth
    // 24 and one gives 8.
    if (size < 2 || d[0] != 0xFF || d[1] != 0xD8) return false;
    bool found = false;
    walkSegments(d, size, [&](const Segment& s, size_t) {
        if (s.marker < 0xC0 || s.marker > 0xC3 || s.length < 6) return false;
        out = {be16(s.data + 3), be16(s.data + 1), 8 * s.data[5]};
        found = true;
        return true;
    });
    return found;
}

Tags jpegTags(const uint8_t* d, size_t size) {
    Tags tags;
    tags.carried = true;
    Segment pos;
    // Comparing four bytes includes the NUL after "pos". The minimum of 16 covers the tag and the
    // three values read here.
    if (findSegment(d, size, kApp1, "pos", 4, 16, pos)) {
        tags.left = static_cast<int32_t>(le32(pos.data + 4));
        tags.top = static_cast<int32_t>(le32(pos.data + 8));
        tags.mode = static_cast<int32_t>(le32(pos.data + 12));
        tags.hasLeft = tags.hasTop = tags.hasMode = true;
    }
    return tags;
}

// The image must already have the stream's dimensions and a pixel block to match. Pixels are
// decoded first, so position, name and alpha are applied only once that has succeeded.
int32_t jpegDecode(ImageBuffer* image, const uint8_t* d, size_t size) {
    image->depth = 24;
    const int32_t result = decodeJpeg(d, size, image->width, image->height, image->pixels, nullptr);
    if (result != kLoadOk) return result;
    Segment pos;
    if (findSegment(d, size, kApp1, "pos", 4, 16, pos)) {
        image->left = static_cast<int32_t>(le32(pos.data + 4));
        image->top = static_cast<int32_t>(le32(pos.data + 8));
        image->mode = static_cast<int32_t>(le32(pos.data + 12));
        copyName(image->name, sizeof(image->name), pos.data + 16, pos.length - 16);
    }
    applyAlpha(image, d, size);
    return kLoadOk;
}

namespace {

// Describes one compression, used both for the picture and for its alpha plane. The pointers are
// borrowed and must outlive the compressJpeg call.
struct JpegJob {
    const uint8_t* rows;  // first row; 1 byte per pixel when grey, else 4
    int32_t width;
    int32_t height;
    bool grey;
    int quality;
    bool optimise;
    bool progressive;
    int firstSampling;        // option bits 2-3; ignored for grey
    const uint8_t* position;  // 256-byte APP1 data or null
    bool alphaSegment;
};

// Sets the first component's sampling against the others: 0 gives 2x2, 4 gives 2x1, 8 gives 1x1,
// and 12 keeps libjpeg's default. It has to run after jpeg_set_defaults, which would overwrite the
// factors, and before compression starts.
void setSampling(jpeg_compress_struct& c, int bits) {
    if (bits == 12) return;
    c.comp_info[0].h_samp_factor = bits == 8 ? 1 : 2;
    c.comp_info[0].v_samp_factor = bits == 0 ? 2 : 1;
    for (int i = 1; i < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = 1;
        c.comp_info[i].v_samp_factor = 1;
    }
}

bool compressJpeg(const JpegJob& job, Bytes& out) {
    jpeg_compress_struct c;
    ErrorManager err;
    initErrors(err);
    c.err = &err.pub;
    unsigned char* volatile buffer = nullptr;  // grown by libjpeg after setjmp
    unsigned long length = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&c);
    // Given a null buffer and zero length, libjpeg allocates the output with malloc, and this
    // function has to free it.
    jpeg_mem_dest(&c, const_cast<unsigned char**>(&buffer), &length);
    c.image_width = static_cast<JDIMENSION>(job.width);
    c.image_height = static_cast<JDIMENSION>(job.height);
    c.input_components = job.grey ? 1 : 4;
    // BGRX makes libjpeg ignore the fourth byte, so alpha never reaches the colour stream.
    // jpeg_set_defaults derives its settings from this colour space, which must therefore be set
    // first.
    c.in_color_space = job.grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, job.quality, TRUE);
    c.dct_method = JDCT_FLOAT;
    c.optimize_coding = job.optimise ? TRUE : FALSE;
    if (job.progressive) jpeg_simple_progression(&c);
    if (!job.grey) setSampling(c, job.firstSampling);
    jpeg_start_compress(&c, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline.
    if (job.position) jpeg_write_marker(&c, JPEG_APP0 + 1, job.position, kPositionBytes);
    if (job.alphaSegment) {
        // Reserves the header with zero fields, because the stream's final length is not known
        // yet; markAppended fills them in afterwards.
        static constexpr uint8_t kEmptyAlpha[kAlphaHeaderBytes] = {'A', 'L', 'P', 0, 0, 0, 0, 0};
        jpeg_write_marker(&c, JPEG_APP0 + 2, kEmptyAlpha, kAlphaHeaderBytes);
    }
    const size_t stride = static_cast<size_t>(job.width) * (job.grey ? 1 : 4);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job.rows + c.next_scanline * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bool copied = true;
    // assign may throw, and without the catch the malloc'ed buffer would leak.
    try {
        out.assign(buffer, buffer + length);
    } catch (...) {
        copied = false;
    }
    std::free(buffer);
    return copied;
}

void buildPosition(const ImageBuffer* image, uint8_t* data) {
    std::memset(data, 0, kPositionBytes);
    std::memcpy(data, "pos", 4);
    putLe32(data + 4, static_cast<uint32_t>(image->left));
    putLe32(data + 8, static_cast<uint32_t>(image->top));
    putLe32(data + 12, static_cast<uint32_t>(image->mode));
    // The name may fill its field without a NUL, so the scan is bounded. Only 240 bytes are
    // available for it here.
    const size_t length = strnlen(image->name, sizeof(image->name));
    copyName(reinterpret_cast<char*>(data + 16), kPositionBytes - 16,
             reinterpret_cast<const uint8_t*>(image->name), length);
}

// Codes the alpha plane three ways and keeps the smallest: `coding` 1 JPEG, 2 zlib, 3 PNG.
bool codeAlphaPlane(const Bytes& alpha, const ImageBuffer* image, int quality, int option,
                    Bytes& best, uint8_t& coding) {
    // Ties go to the lossless codings, and among those to zlib: three results of 500 bytes each
    // select coding 2. Failure of any one coder fails the whole choice.
    const size_t count = alpha.size();
    Bytes zlibbed(compressBound(count));
    uLongf zlibLength = zlibbed.size();
    if (compress2(zlibbed.data(), &zlibLength, alpha.data(), count, 9) != Z_OK) return false;
    zlibbed.resize(zlibLength);
    Bytes png;
    if (!pngEncodeGreyPlane(alpha.data(), image->width, image->height, png)) return false;
    Bytes jpeg;
    const JpegJob job{alpha.data(), image->width, image->height, true,
                      quality,      option == 1,  option == 2,   0,
                      nullptr,      false};
    if (!compressJpeg(job, jpeg)) return false;
    const bool zlibWins = zlibbed.size() <= png.size();
    Bytes& lossless = zlibWins ? zlibbed : png;
    if (jpeg.size() < lossless.size()) {
        best.swap(jpeg);
        coding = 1;
    } else {
        best.swap(lossless);
        coding = zlibWins ? 2 : 3;
    }
    return true;
}

void markAppended(Bytes& out, uint8_t coding, uint32_t streamLength) {
    Segment alp;
    size_t offset = 0;
    if (!findSegment(out.data(), out.size(), kApp2, "ALP", 3, kAlphaHeaderBytes, alp, &offset)) {
        return;
    }
    // Skips the marker and length field to reach the data, going through the offset because the
    // segment's own pointer is const. The header is patched in place, so the stream keeps its
    // length and the stored offset stays right.
    uint8_t* data = out.data() + offset + 4;
    // PNG coding 3 is stored as 0x13, which codedAlpha and applyAlpha split back into the flag and
    // the number.
    data[3] = static_cast<uint8_t>(0x10 + coding);
    putLe32(data + 4, streamLength);
}

}  // namespace

bool jpegEncode(ImageBuffer* image, int depth, int quality, int option, Bytes& out) {
    const size_t count = static_cast<size_t>(image->pixelCount);
    // Depth selects the layout: up to 16 is grey, above that colour, and exactly 16 or 32 adds an
    // alpha plane.
    const bool grey = depth < 17;
    const bool withAlpha = depth == 32 || depth == 16;
    // Declared outside the try block because the job keeps a pointer to it until compression is
    // done.
    uint8_t position[kPositionBytes];
    const bool tagged = image->name[0] != 0 || image->mode > 0;
    if (tagged) {
        replaceNameExtension(image, "jpg");
        buildPosition(image, position);
    }
    try {
        Bytes greyPlane;
        if (grey) {
            greyPlane.resize(count);
            const LumaTables& luma = lumaTables();
            for (size_t i = 0; i < count; ++i) greyPlane[i] = lumaOf(luma, image->pixels[i]);
        }
        const JpegJob job{grey ? greyPlane.data() : reinterpret_cast<const uint8_t*>(image->pixels),
                          image->width,
                          image->height,
                          grey,
                          quality,
                          (option & 3) == 1,
                          (option & 3) == 2,
                          option & 12,
                          tagged ? position : nullptr,
                          withAlpha};
        if (!compressJpeg(job, out)) return false;
        if (!withAlpha) return true;
        Bytes alpha(count);
        for (size_t i = 0; i < count; ++i) alpha[i] = static_cast<uint8_t>(image->pixels[i] >> 24);
        Bytes coded;
        uint8_t coding = 0;
        if (!codeAlphaPlane(alpha, image, quality, option, coded, coding)) return false;
        // The size is taken before the plane is appended, so it is the plane's offset: after a
        // 5000-byte stream the header stores 5000 and the coded bytes start there.
        markAppended(out, coding, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), coded.begin(), coded.end());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace tsumugi::image
