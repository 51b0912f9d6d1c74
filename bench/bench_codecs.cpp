// Decode and encode times of a 1280 x 720 RGBA picture in every codec, next to the plain
// libpng / libjpeg decode of the same file (the ratio ours / library should stay <= 1.1).
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "image/codec.h"
#include "image/formats.h"

namespace {

using tsumugi::image::Bytes;

// The library decoders take their buffer size and row stride from these two constants, not from
// the file's header, so the test files must be made at exactly this size.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Gradients, noise, a few discs and bars, and a soft alpha: a sprite-like picture.
ImageBuffer* makePicture() {
    ImageBuffer* image = createImage(kWidth, kHeight, 32);
    // A fixed seed gives the same noise in every run, so the encoded sizes and decode times of
    // separate runs can be compared.
    std::mt19937 rng(1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Red and green climb from 0 to 254 across and down. Blue rises by one every 8 pixels
            // of x + y and ends at (1279 + 719) / 8 = 249.
            uint32_t r = x * 255 / kWidth, g = y * 255 / kHeight, b = (x + y) / 8 % 256;
            for (int d = 0; d < 4; ++d) {
                // The centres fall at (200, 200), (480, 500), (760, 200) and (1040, 500), so discs
                // of radius 120 neither touch nor leave the picture.
                const int cx = 200 + d * 280, cy = 200 + (d % 2) * 300;
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 120 * 120)
                    r = 40 * d, g = 220, b = 90;
            }
            if (y % 90 < 12) b = 250;
            // The noise adds 0 to 5 to red. The clamp matters because red can reach 254 + 5 = 259,
            // which would spill into the alpha bits when the pixel is packed.
            r = std::min<uint32_t>(255, r + rng() % 6);
            const int dx = x - kWidth / 2, dy = y - kHeight / 2;
            // Pixels are opaque inside an ellipse 600 wide and 300 high from its centre. Outside
            // it alpha follows the column, from 0 at the left edge to 1279 / 5 = 255 at the right.
            const uint32_t a = dx * dx / 4 + dy * dy < 300 * 300 ? 255 : (x / 5) % 256;
            image->pixels[y * kWidth + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return image;
}

// The picture is made in the initialiser list, before the body encodes it, and is kept because the
// TLG encode benchmarks use it as their input.
struct Files {
    Bytes png, jpeg, jpegAlpha, tlg5, tlg6;
    ImageBuffer* picture;
    Files() : picture(makePicture()) {
        using namespace tsumugi::image;
        pngEncode(picture, 32, 6, 0, png);
        jpegEncode(picture, 24, 90, 0, jpeg);
        jpegEncode(picture, 32, 90, 0, jpegAlpha);
        // The number before the output picks the TLG kind, 0 for tlg5 and 1 for tlg6; encodeTlg
        // passes the same values.
        tlgEncode(picture, 32, 0, tlg5);
        tlgEncode(picture, 32, 1, tlg6);
    }
};

const Files& files() {
    // Built on the first call and shared afterwards. The benchmarks call files() before their
    // timed loops, so making the picture and encoding it is not measured.
    static const Files f;
    return f;
}

void decodeOurs(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        // Only bytes and a length are passed for every format, so recognising the format is part
        // of the measured time, as are creating and freeing the image.
        ImageBuffer* image = loadImage(file.data(), static_cast<uint32_t>(file.size()));
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
        freeImage(&image);
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}

void BM_DecodePng(benchmark::State& s) {
    decodeOurs(s, files().png);
}
void BM_DecodeJpeg(benchmark::State& s) {
    decodeOurs(s, files().jpeg);
}
void BM_DecodeJpegWithAlpha(benchmark::State& s) {
    decodeOurs(s, files().jpegAlpha);
}
void BM_DecodeTlg5(benchmark::State& s) {
    decodeOurs(s, files().tlg5);
}
void BM_DecodeTlg6(benchmark::State& s) {
    decodeOurs(s, files().tlg6);
}

// A read position in a file held in memory; the bytes stay owned by Files.
struct PngSource {
    const Bytes* data;
    size_t at;
};

// libpng calls this whenever it wants the next n bytes. The offset kept in PngSource carries the
// position from one call to the next.
void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    std::memcpy(out, src->data->data() + src->at, n);
    src->at += n;
}

// libpng alone: the same file into a 4-byte-per-pixel buffer, blue-green-red order.
void BM_DecodePngLibpngAlone(benchmark::State& state) {
    const Bytes& file = files().png;
    // Allocated once outside the loop, so the library figures contain no allocation of the output
    // picture.
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
    std::vector<png_bytep> rows(kHeight);
    // png_read_image wants one pointer per row; row 1 starts at byte 1280 * 4 = 5120.
    for (int y = 0; y < kHeight; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * kWidth * 4;
    for (auto _ : state) {
        // A libpng read struct serves a single image, so each pass makes a new one and starts a
        // new PngSource at offset 0.
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PngSource src{&file, 0};
        png_set_read_fn(png, &src, pngRead);
        png_read_info(png, info);
        // Transformations have to be requested before png_read_update_info, which applies them to
        // the row layout.
        png_set_bgr(png);
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// libjpeg alone: the same file into 4-byte pixels with the floating-point inverse DCT.
void decodeLibjpeg(benchmark::State& state, const Bytes& file) {
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The error manager must be in place before jpeg_create_decompress, which may already
        // report through it.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header fills in default settings and jpeg_start_decompress fixes them, so both
        // overrides belong between the two calls. JCS_EXT_BGRA is a libjpeg-turbo extension.
        cinfo.out_color_space = JCS_EXT_BGRA;
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_start_decompress(&cinfo);
        // jpeg_read_scanlines advances output_scanline, which therefore serves as both loop
        // counter and row index.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + size_t{cinfo.output_scanline} * kWidth * 4;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_DecodeJpegLibjpegAlone(benchmark::State& s) {
    decodeLibjpeg(s, files().jpeg);
}
void BM_DecodeJpegWithAlphaLibjpegAlone(benchmark::State& s) {
    decodeLibjpeg(s, files().jpegAlpha);
}

void encodeTlg(benchmark::State& state, int level) {
    ImageBuffer* picture = files().picture;
    for (auto _ : state) {
        // A fresh, empty buffer each pass makes the growth of the output part of the encode time.
        Bytes out;
        tsumugi::image::tlgEncode(picture, 32, level, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_EncodeTlg5(benchmark::State& s) {
    encodeTlg(s, 0);
}
void BM_EncodeTlg6(benchmark::State& s) {
    encodeTlg(s, 1);
}

// Each of our PNG and JPEG decoders is registered just before its library counterpart, so the two
// times of a ratio appear on neighbouring lines.
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngLibpngAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegLibjpegAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegWithAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegWithAlphaLibjpegAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTlg5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTlg6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTlg5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTlg6)->Unit(benchmark::kMillisecond);

}  // namespace
