// Movie decoding at 1280 x 720: Theora frames through the TheoraLib plug-in and the engine's
// colour conversion, next to libtheora's decode alone (the floor; the ratio should stay
// <= 1.15, BM_TheoraRatio measures both in the same run); motion-JPEG frames read from an "MJPG" container through the frame table, next
// to the engine's JPEG decode of the same pictures alone.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/codec.h"
#include "image/formats.h"
#include "image/image_buffer.h"
#include "movie/movie_container.h"
#include "movie/theora_plugin.h"
#include "movie/yuv.h"
#include "movie_writer/theora_writer.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 24;

// Moving gradients and discs with a little noise: a scene that pans.
void fillFrame(int n, std::vector<unsigned char>& y, std::vector<unsigned char>& cb,
               std::vector<unsigned char>& cr, std::mt19937& rng) {
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            const int cx = 300 + n * 12, cy = 360;
            const bool disc = (x - cx) * (x - cx) + (row - cy) * (row - cy) < 150 * 150;
            y[size_t(row) * kWidth + x] =
                (unsigned char)(disc ? 200 : 16 + ((x + n * 8) * 200 / kWidth + rng() % 6) % 220);
        }
    for (int row = 0; row < kHeight / 2; ++row)
        for (int x = 0; x < kWidth / 2; ++x) {
            cb[size_t(row) * (kWidth / 2) + x] = (unsigned char)(64 + (x + n) % 128);
            cr[size_t(row) * (kWidth / 2) + x] = (unsigned char)(64 + row % 128);
        }
}

std::string encodeTheora() {
    tsumugi::movie_writer::TheoraWriter writer(kWidth, kHeight, 30, 48, 1);
    std::vector<unsigned char> y(size_t(kWidth) * kHeight), cb(y.size() / 4), cr(y.size() / 4);
    std::mt19937 rng(7);
    for (int n = 0; n < kFrames; ++n) {
        fillFrame(n, y, cb, cr, rng);
        writer.addFrame(y.data(), cb.data(), cr.data(), n == kFrames - 1);
    }
    return writer.finish();
}

const std::string& theoraStream() {
    static const std::string stream = encodeTheora();
    return stream;
}

// The floor: libtheora alone, every packet decoded and its picture fetched. The frames.
int decodeAlone(const std::string& stream) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(stream.size()));
    std::memcpy(buffer, stream.data(), stream.size());
    ogg_sync_wrote(&sync, long(stream.size()));
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    ogg_stream_state os;
    bool init = false;
    th_dec_ctx* dec = nullptr;
    ogg_page page;
    ogg_packet packet;
    int frames = 0;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!init) {
            ogg_stream_init(&os, ogg_page_serialno(&page));
            init = true;
        }
        ogg_stream_pagein(&os, &page);
        while (ogg_stream_packetout(&os, &packet) == 1) {
            if (!dec) {
                if (th_decode_headerin(&info, &comment, &setup, &packet) == 0) {
                    dec = th_decode_alloc(&info, setup);
                } else {
                    continue;
                }
            }
            th_decode_packetin(dec, &packet, nullptr);
            th_ycbcr_buffer out;
            th_decode_ycbcr_out(dec, out);
            benchmark::DoNotOptimize(out[0].data[0]);
            ++frames;
        }
    }
    th_decode_free(dec);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    ogg_stream_clear(&os);
    ogg_sync_clear(&sync);
    return frames;
}

void BM_TheoraLibtheoraAlone(benchmark::State& state) {
    for (auto _ : state) state.counters["frames"] = decodeAlone(theoraStream());
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TheoraLibtheoraAlone)->Unit(benchmark::kMillisecond);

struct PluginMovie {
    const std::string* stream;
    ImageBuffer* image;
    tsumugi::YuvPath path = tsumugi::YuvPath::streaming;
};
uint32_t readStream(void* movie, void* destination, uint32_t position, uint32_t count) {
    const std::string& s = *static_cast<PluginMovie*>(movie)->stream;
    if (position >= s.size()) return 0;
    const uint32_t n = std::min<uint32_t>(count, uint32_t(s.size() - position));
    std::memcpy(destination, s.data() + position, n);
    return n;
}
uint32_t streamSize(void* movie) {
    return uint32_t(static_cast<PluginMovie*>(movie)->stream->size());
}
void* rowAddress(void* user, int32_t row) {
    ImageBuffer* image = static_cast<PluginMovie*>(user)->image;
    return image->pixels + size_t(row) * image->width;
}
void release(void*) {}
void convert(void* user, void*, const TheoraLibFrame* f) {
    auto plane = [&](int i) {
        return tsumugi::YuvPlane{f->planes[i].data, f->planes[i].width, f->planes[i].height,
                                 f->planes[i].stride};
    };
    const PluginMovie& movie = *static_cast<PluginMovie*>(user);
    tsumugi::convertYuv420(plane(0), plane(1), plane(2), f->width, f->height, f->bottomFirst != 0,
                           *movie.image, movie.path);
}

// The engine's path: the plug-in decodes frame by frame, rows bottom first, and the frame
// callback converts into a 1280 x 736 frame image.
void decodeThroughPlugin(const tsumugi::TheoraPlugin& plugin, PluginMovie& movie) {
    void* dec = plugin.create();
    plugin.load(dec, &movie, readStream, streamSize, &movie, rowAddress, release, convert);
    plugin.setvrevers(dec, 1);
    for (int n = 0; n < kFrames; ++n) plugin.decodeframe(dec, n);
    benchmark::DoNotOptimize(movie.image->pixels[0]);
    plugin.free(dec);
}

bool loadPlugin(benchmark::State& state, tsumugi::TheoraPlugin& plugin) {
    if (tsumugi::loadTheoraLibrary(TSUMUGI_BINARY_DIR "/plugin/TheoraLib.so", plugin)) return true;
    state.SkipWithError("TheoraLib.so not built");
    return false;
}

void BM_TheoraPluginAndConversion(benchmark::State& state) {
    tsumugi::TheoraPlugin plugin;
    if (!loadPlugin(state, plugin)) return;
    PluginMovie movie{&theoraStream(), createImage(kWidth, 736, 32)};
    for (auto _ : state) decodeThroughPlugin(plugin, movie);
    freeImage(&movie.image);
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TheoraPluginAndConversion)->Unit(benchmark::kMillisecond);

// The two above alternated, each iteration one pass of each over the same stream, so that
// the ratio (plug-in and conversion over libtheora alone; the goal is at most 1.15) comes
// from the same moments of a shared machine: "ratio" from the processor time both spent
// (everything runs on this thread), "wall_ratio" from the real time.
void theoraRatio(benchmark::State& state, tsumugi::YuvPath path) {
    tsumugi::TheoraPlugin plugin;
    if (!loadPlugin(state, plugin)) return;
    PluginMovie movie{&theoraStream(), createImage(kWidth, 736, 32), path};
    using Clock = std::chrono::steady_clock;
    Clock::duration alone{}, engine{};
    std::clock_t aloneCpu = 0, engineCpu = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        std::clock_t c = std::clock();
        decodeAlone(theoraStream());
        aloneCpu += std::clock() - c;
        alone += Clock::now() - t;
        t = Clock::now();
        c = std::clock();
        decodeThroughPlugin(plugin, movie);
        engineCpu += std::clock() - c;
        engine += Clock::now() - t;
    }
    freeImage(&movie.image);
    const double frames = double(state.iterations()) * kFrames;
    const double perFrameMs = 1000.0 / CLOCKS_PER_SEC / frames;
    state.counters["ratio"] = double(engineCpu) / double(std::max<std::clock_t>(aloneCpu, 1));
    state.counters["alone_cpu_ms"] = double(aloneCpu) * perFrameMs;
    state.counters["engine_cpu_ms"] = double(engineCpu) * perFrameMs;
    state.counters["wall_ratio"] =
        double(engine.count()) / double(std::max<int64_t>(alone.count(), 1));
}
void BM_TheoraRatio(benchmark::State& state) {
    theoraRatio(state, tsumugi::YuvPath::streaming);
}
BENCHMARK(BM_TheoraRatio)->Unit(benchmark::kMillisecond);
// The same with ordinary stores for the frame image, as the engine converted before: what
// the streaming stores win in place.
void BM_TheoraOrdinaryStoresRatio(benchmark::State& state) {
    theoraRatio(state, tsumugi::YuvPath::vector);
}
BENCHMARK(BM_TheoraOrdinaryStoresRatio)->Unit(benchmark::kMillisecond);


// The conversion alone, 1280 x 720 4:2:0 into 32-bit pixels: the plain path and the vector
// path with ordinary and with streaming stores (the same results, see the tests).
// copy: each converted frame is then read once, as the engine copies it for the sprite's
// texture (streaming stores leave it in memory rather than in the caches).
void BM_YuvConvert(benchmark::State& state, tsumugi::YuvPath path, bool copy) {
    if (path != tsumugi::YuvPath::plain && !tsumugi::yuvVectorPathAvailable()) {
        state.SkipWithError("no AVX2");
        return;
    }
    std::vector<unsigned char> y(size_t(kWidth) * kHeight), cb(y.size() / 4), cr(y.size() / 4);
    std::mt19937 rng(3);
    fillFrame(5, y, cb, cr, rng);
    ImageBuffer* image = createImage(kWidth, kHeight, 32);
    ImageBuffer* copied = createImage(kWidth, kHeight, 32);
    for (auto _ : state) {
        tsumugi::convertYuv420({y.data(), kWidth, kHeight, kWidth},
                               {cb.data(), kWidth / 2, kHeight / 2, kWidth / 2},
                               {cr.data(), kWidth / 2, kHeight / 2, kWidth / 2}, kWidth, kHeight,
                               true, *image, path);
        if (copy) std::memcpy(copied->pixels, image->pixels, size_t(kWidth) * kHeight * 4);
        benchmark::DoNotOptimize(image->pixels[0]);
        benchmark::DoNotOptimize(copied->pixels[0]);
    }
    freeImage(&copied);
    freeImage(&image);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_YuvConvert, plain, tsumugi::YuvPath::plain, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YuvConvert, vector, tsumugi::YuvPath::vector, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YuvConvert, streaming, tsumugi::YuvPath::streaming, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YuvConvert, vector_then_copy, tsumugi::YuvPath::vector, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YuvConvert, streaming_then_copy, tsumugi::YuvPath::streaming, true)
    ->Unit(benchmark::kMillisecond);

struct MjpgMovie {
    std::vector<tsumugi::image::Bytes> pictures;
    std::string container;
    MjpgMovie() {
        std::vector<unsigned char> y(size_t(kWidth) * kHeight), cb(y.size() / 4), cr(y.size() / 4);
        std::mt19937 rng(7);
        ImageBuffer* image = createImage(kWidth, kHeight, 32);
        std::string body;
        for (int n = 0; n < 8; ++n) {
            fillFrame(n, y, cb, cr, rng);
            for (int i = 0; i < kWidth * kHeight; ++i) {
                const int row = i / kWidth, x = i % kWidth;
                image->pixels[i] = tsumugi::yuvPixel(y[size_t(i)],
                                                     cb[size_t(row / 2) * (kWidth / 2) + x / 2],
                                                     cr[size_t(row / 2) * (kWidth / 2) + x / 2]);
            }
            tsumugi::image::Bytes jpeg;
            tsumugi::image::jpegEncode(image, 24, 85, 0, jpeg);
            pictures.push_back(jpeg);
            body += "00dc";
            for (uint32_t v : {0u, uint32_t(jpeg.size())})
                for (int b = 0; b < 4; ++b) body.push_back(char(v >> (8 * b)));
            body.append(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
        }
        freeImage(&image);
        container.assign(44, '\0');
        std::memcpy(container.data(), "MJPG", 4);
        auto put = [&](size_t at, uint32_t v) {
            for (int b = 0; b < 4; ++b) container[at + b] = char(v >> (8 * b));
        };
        put(20, 8 * 1000 / 30);
        put(24, 8);
        put(28, kWidth);
        put(32, kHeight);
        container += body;
    }
};
const MjpgMovie& mjpg() {
    static const MjpgMovie movie;
    return movie;
}

// The floor: the engine's JPEG decode of the same pictures.
void BM_MjpegDecodeAlone(benchmark::State& state) {
    const MjpgMovie& m = mjpg();
    for (auto _ : state)
        for (const auto& p : m.pictures) {
            ImageBuffer* image = loadImage(p.data(), uint32_t(p.size()));
            benchmark::DoNotOptimize(image->pixels[0]);
            freeImage(&image);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(m.pictures.size()));
}
BENCHMARK(BM_MjpegDecodeAlone)->Unit(benchmark::kMillisecond);

// The engine's path: header, frame table, each frame decoded from the container.
void BM_MjpegContainerFrames(benchmark::State& state) {
    const MjpgMovie& m = mjpg();
    const auto* bytes = reinterpret_cast<const uint8_t*>(m.container.data());
    for (auto _ : state) {
        tsumugi::MovieHeader h;
        tsumugi::parseMovieHeader(bytes, m.container.size(), 0, h);
        const tsumugi::FrameTable t = tsumugi::buildFrameTable(bytes, h);
        for (const tsumugi::FrameRef& f : t.frames) {
            ImageBuffer* image = loadImage(bytes + f.offset, f.size);
            benchmark::DoNotOptimize(image->pixels[0]);
            freeImage(&image);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(m.pictures.size()));
}
BENCHMARK(BM_MjpegContainerFrames)->Unit(benchmark::kMillisecond);

}  // namespace
