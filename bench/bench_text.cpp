// Throughput of the name hashes and the code-page-932 converters over about 1 MB of
// mixed Japanese and ASCII text, as script containers and message files hold it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/hash.h"
#include "util/encoding.h"

namespace {

// 「こんにちは」と彼女は言った。 Hello, world! ｱｲｳ 漢字【名】①
constexpr char kSjisLine[] =
    "\x81\x75\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x76\x82\xC6\x94\xDE\x8F\x97\x82\xCD"
    "\x8C\xBE\x82\xC1\x82\xBD\x81\x42 Hello, world! \xB1\xB2\xB3 \x8A\xBF\x8E\x9A\x81\x79\x96\xBC"
    "\x81\x7A\x87\x40\r\n";

// Made on the first call and kept, so the benchmarks read the same bytes. A line has 63 bytes, and
// whole lines are added until 1 MB is reached: 16,645 lines, 1,048,635 bytes.
const std::string& sampleText() {
    static const std::string text = [] {
        std::string t;
        while (t.size() < (1 << 20)) t += kSjisLine;
        return t;
    }();
    return text;
}

// Converted once, before the loop of the benchmark that uses it, so this conversion is not timed.
const std::u16string& sampleUtf16() {
    static const std::u16string units = tsumugi::sjisToUtf16(sampleText());
    return units;
}

// Takes the hash function as a parameter, so the sliced and bytewise forms run through the same
// loop over the same bytes and their rates compare directly.
template <typename Hash>
void hashBench(benchmark::State& state, Hash hash) {
    const std::string& text = sampleText();
    for (auto _ : state) benchmark::DoNotOptimize(hash(text.data(), text.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Crc32Sliced(benchmark::State& state) {
    hashBench(state, crc32_hash2);
}
void BM_Crc32Bytewise(benchmark::State& state) {
    hashBench(state, tsumugi::crc32Bytewise);
}
void BM_Crc64Sliced(benchmark::State& state) {
    hashBench(state, crc64_hash2);
}
void BM_Crc64Bytewise(benchmark::State& state) {
    hashBench(state, tsumugi::crc64Bytewise);
}

// Bytes processed count the input of each conversion.
void BM_SjisToUtf16(benchmark::State& state) {
    const std::string& text = sampleText();
    for (auto _ : state) {
        // The length is passed by address, so it is set again in each iteration and does not
        // depend on what the call leaves in it.
        size_t length = text.size();
        void* out = sjis_to_utf16(text.data(), &length);
        benchmark::DoNotOptimize(out);
        // The caller owns the returned buffer and frees it with std::free; this happens inside the
        // loop, so the time includes the release.
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Utf16ToSjis(benchmark::State& state) {
    const std::u16string& units = sampleUtf16();
    const auto* data = reinterpret_cast<const uint16_t*>(units.data());
    for (auto _ : state) {
        // The length is in bytes, two for each UTF-16 unit.
        size_t length = units.size() * 2;
        void* out = utf16_to_sjis(data, &length);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    // A line of 63 bytes becomes 42 units, or 84 bytes, so this rate counts a third more input for
    // the same text than BM_SjisToUtf16 does.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * units.size() * 2));
}

void BM_SjisToUtf8(benchmark::State& state) {
    const std::string& text = sampleText();
    for (auto _ : state) benchmark::DoNotOptimize(tsumugi::sjisToUtf8(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

// No unit is set, so times appear in nanoseconds.
BENCHMARK(BM_Crc32Sliced);
BENCHMARK(BM_Crc32Bytewise);
BENCHMARK(BM_Crc64Sliced);
BENCHMARK(BM_Crc64Bytewise);
BENCHMARK(BM_SjisToUtf16);
BENCHMARK(BM_Utf16ToSjis);
BENCHMARK(BM_SjisToUtf8);
