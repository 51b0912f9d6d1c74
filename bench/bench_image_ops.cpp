// Image operations at screen size: blending (per processor path), resizing and blurring.
// Throughput is reported in megapixels per second of destination pixels.
#include <benchmark/benchmark.h>

#include <random>

#include "image/image_ops.h"

namespace {

using namespace tsumugi;

// One full-size pass covers 1280 * 720 = 921,600 pixels, or 0.9216 megapixels.
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// A picture with mixed alpha (about a third opaque, a third transparent, the rest partial)
// or, with `opaque`, alpha 255 everywhere.
ImageBuffer* noisePicture(int32_t width, int32_t height, bool opaque, uint32_t seed) {
    ImageBuffer* image = createImage(width, height, opaque ? 24 : 32);
    // The seed fixes the content: the same call gives the same picture in every run, while the
    // blend benchmarks use different seeds so that source and destination are unrelated.
    std::mt19937 random(seed);
    for (int32_t i = 0; i < image->pixelCount; ++i) {
        uint32_t alpha = 255;
        if (!opaque) {
            const uint32_t pick = random() % 3;
            // The partial third draws from 0 to 255 inclusive, so a few of its pixels are fully
            // clear or opaque too.
            alpha = pick == 0 ? 255 : pick == 1 ? 0 : random() % 256;
        }
        image->pixels[i] = alpha << 24 | (random() & 0xFFFFFF);
    }
    return image;
}

// Call it after the timed loop, when iterations() holds the number of passes done. 100 full-size
// passes are 92.16 megapixels; if they took half a second, the counter shows 184.32.
void reportPixels(benchmark::State& state, int64_t pixelsPerIteration) {
    state.SetItemsProcessed(state.iterations() * pixelsPerIteration);
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pixelsPerIteration) / 1e6,
                           benchmark::Counter::kIsRate);
}

// Arguments: path (0 plain, 1 SSE2), destination opaque (1) or mixed (0), opacity.
void BM_BlendNormal(benchmark::State& state) {
    const bool sse2 = state.range(0) == 1;
    // The call returns the path really chosen. If that is not the one asked for, the row is
    // skipped, since its figures would otherwise appear under the wrong path's name.
    if (chooseImageOpsPath(true, true, sse2) != (sse2 ? ImageOpsPath::Sse2 : ImageOpsPath::Plain)) {
        state.SkipWithError("path not available");
        return;
    }
    ImageBuffer* destination = noisePicture(kWidth, kHeight, state.range(1) == 1, 1);
    ImageBuffer* source = noisePicture(kWidth, kHeight, false, 2);
    ImageBuffer* work = nullptr;
    // work starts out null and is passed by address, so copyImage supplies the buffer.
    copyImage(&work, destination);
    const int32_t opacity = static_cast<int32_t>(state.range(2));
    for (auto _ : state) {
        blendImage(&work, source, kBlendNormal, 0, 0, opacity, 0);
        // Together these two calls make the compiler treat the pixels as read, so the blend's
        // writes cannot be dropped.
        benchmark::DoNotOptimize(work->pixels);
        benchmark::ClobberMemory();
    }
    reportPixels(state, int64_t{kWidth} * kHeight);
    freeImage(&work);
    freeImage(&source);
    freeImage(&destination);
    // The path choice outlives this function, so the default is restored for the benchmarks that
    // run later.
    chooseImageOpsPath();
}
// Rows come in pairs with the same destination and opacity, differing only in the path, so the
// gain from SSE2 can be read from neighbouring lines.
BENCHMARK(BM_BlendNormal)
    ->ArgNames({"sse2", "opaqueDst", "opacity"})
    ->Args({0, 1, 256})
    ->Args({1, 1, 256})
    ->Args({0, 1, 128})
    ->Args({1, 1, 128})
    ->Args({0, 0, 256})
    ->Args({1, 0, 256})
    ->Unit(benchmark::kMillisecond);

// Chooses no path itself and so runs on whichever is in force, here over an opaque destination
// with a mixed-alpha source at opacity 256.
void BM_BlendMultiply(benchmark::State& state) {
    ImageBuffer* destination = noisePicture(kWidth, kHeight, true, 1);
    ImageBuffer* source = noisePicture(kWidth, kHeight, false, 2);
    for (auto _ : state) {
        blendImage(&destination, source, kBlendMultiply, 0, 0, 256, 0);
        benchmark::ClobberMemory();
    }
    reportPixels(state, int64_t{kWidth} * kHeight);
    freeImage(&source);
    freeImage(&destination);
}
BENCHMARK(BM_BlendMultiply)->Unit(benchmark::kMillisecond);

// Arguments: target width, target height, shrink filter, enlarge filter.
void BM_Resize(benchmark::State& state) {
    ImageBuffer* source = noisePicture(kWidth, kHeight, false, 3);
    ImageBuffer* target = nullptr;
    const auto width = static_cast<double>(state.range(0));
    const auto height = static_cast<double>(state.range(1));
    for (auto _ : state) {
        // The target is handed back in on each pass, while the source stays the same full-size
        // picture.
        resizeImage(&target, source, width, height, 1, static_cast<int32_t>(state.range(2)),
                    static_cast<int32_t>(state.range(3)));
        benchmark::DoNotOptimize(target->pixels);
    }
    // Only target pixels count: 640 x 360 is 230,400, a quarter of the source. Rates for different
    // target sizes are therefore not directly comparable.
    reportPixels(state, state.range(0) * state.range(1));
    freeImage(&target);
    freeImage(&source);
}
// The first three rows halve the picture exactly and vary only the filters. 854 x 480 is about two
// thirds, a ratio that is not a whole number, and the last row is the one enlargement, by 1.5.
BENCHMARK(BM_Resize)
    ->ArgNames({"w", "h", "shrink", "enlarge"})
    ->Args({640, 360, 0, 0})
    ->Args({640, 360, 1, 1})
    ->Args({640, 360, 2, 2})
    ->Args({854, 480, 2, 2})
    ->Args({1920, 1080, 1, 1})
    ->Unit(benchmark::kMillisecond);

// Arguments: radius (both directions), depth.
void BM_Blur(benchmark::State& state) {
    // Depth 24 selects the opaque picture; the other rows get mixed alpha at depth 32.
    ImageBuffer* original = noisePicture(kWidth, kHeight, state.range(1) == 24, 4);
    ImageBuffer* work = nullptr;
    const auto radius = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        // blurImage works in place, so each pass needs a fresh copy; otherwise it would blur an
        // already smoothed picture. The pause keeps that copy out of the measured time.
        state.PauseTiming();
        copyImage(&work, original);
        state.ResumeTiming();
        blurImage(work, radius, radius);
        benchmark::DoNotOptimize(work->pixels);
    }
    reportPixels(state, int64_t{kWidth} * kHeight);
    freeImage(&work);
    freeImage(&original);
}
// Rows 1 and 2 differ only in depth, rows 2 and 3 only in radius, so each effect can be read
// separately.
BENCHMARK(BM_Blur)
    ->ArgNames({"radius", "depth"})
    ->Args({2, 24})
    ->Args({2, 32})
    ->Args({16, 32})
    ->Unit(benchmark::kMillisecond);

}  // namespace
