// regexp_replace's path (the bregexp plug-in, compiled pattern and result record made and
// freed per call as the command does) against Oniguruma called directly on the same 1 MB
// of Shift-JIS text; and sortText's sort of 100,000 lines, plain and kana-insensitive,
// against std::stable_sort of the same strings.
#include <benchmark/benchmark.h>
#include <oniguruma.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/regexp_library.h"
#include "files/text_list.h"

namespace {

// 「こんにちは」と彼女は言った。表示ソフト Hello, world! ｱｲｳ 漢字【名】
constexpr char kSjisLine[] =
    "\x81\x75\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x76\x82\xC6\x94\xDE\x8F\x97\x82\xCD"
    "\x8C\xBE\x82\xC1\x82\xBD\x81\x42\x95\x5C\x8E\xA6\x83\x5C\x83\x74\x83\x67 Hello, world! "
    "\xB1\xB2\xB3 \x8A\xBF\x8E\x9A\x81\x79\x96\xBC\x81\x7A\r\n";
// s/ソフト/そふと/kg
constexpr char kPattern[] = "\x83\x5C\x83\x74\x83\x67";
// Six bytes, the same as the pattern, so the replaced text is exactly as long as the input and
// both benchmarks write the same amount.
constexpr char kReplacement[] = "\x82\xBB\x82\xD3\x82\xC6";

// Built on the first call and shared by reference afterwards. Whole lines are appended, so no
// two-byte character is cut at the end: 71 bytes a line make 14,769 lines and 1,048,599 bytes,
// with one match of the pattern in each line.
const std::string& sampleText() {
    static const std::string text = [] {
        std::string t;
        while (t.size() < (1 << 20)) t += kSjisLine;
        return t;
    }();
    return text;
}

// The library is loaded once per process. lib is declared before loaded because the initializer of
// loaded fills it; without the plug-in there is nothing to measure, so the process aborts.
const tsumugi::RegexpLibrary& library() {
    static tsumugi::RegexpLibrary lib;
    static const bool loaded =
        tsumugi::loadRegexpLibraryFile(std::string(TSUMUGI_BINARY_DIR) + "/plugin/bregexp.so", lib);
    if (!loaded) std::abort();
    return lib;
}

void BM_RegexpReplacePlugin(benchmark::State& state) {
    const std::string& text = sampleText();
    const std::string op = std::string("s/") + kPattern + "/" + kReplacement + "/kg";
    for (auto _ : state) {
        tsumugi::EString out, message;
        // Both result strings are new in each iteration, so their allocation is part of the
        // measured cost, while the operation string is built once before the loop.
        benchmark::DoNotOptimize(tsumugi::regexpSubstitute(library(), op, text, out, message));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegexpReplacePlugin)->Unit(benchmark::kMillisecond);

// The floor: compile, search every match and build the new text with Oniguruma alone.
void BM_RegexpReplaceOniguruma(benchmark::State& state) {
    const std::string& text = sampleText();
    OnigEncoding encodings[] = {ONIG_ENCODING_SJIS};
    onig_initialize(encodings, 1);
    const auto* s = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* e = s + text.size();
    const auto* p = reinterpret_cast<const OnigUChar*>(kPattern);
    for (auto _ : state) {
        OnigRegex regex;
        OnigErrorInfo info;
        // The length leaves out the terminating NUL. The encoding matters for this pattern: its
        // first character is 0x83 0x5C, and read byte by byte the 0x5C would be a backslash that
        // escapes what follows.
        onig_new(&regex, p, p + sizeof kPattern - 1, ONIG_OPTION_NONE, ONIG_ENCODING_SJIS,
                 ONIG_SYNTAX_PERL, &info);
        OnigRegion* region = onig_region_new();
        std::string out;
        const OnigUChar* at = s;
        // Offset of the first byte of text not yet carried over to out.
        size_t copied = 0;
        while (at <= e) {
            // The whole string is passed along with the start position, so region holds offsets
            // from s, not from at; the copying below relies on that.
            const int r = onig_search(regex, s, e, at, e, region, ONIG_OPTION_NONE);
            if (r < 0) break;
            out.append(text, copied, static_cast<size_t>(region->beg[0]) - copied);
            out += kReplacement;
            copied = static_cast<size_t>(region->end[0]);
            // In the first line the match is bytes 34 to 40: bytes 0 to 34 are copied, then the
            // replacement, and copied becomes 40. The next match starts at 105, so 40 to 105
            // follow. An empty match would be found again at the same place forever, hence the
            // extra step of one.
            at = s + region->end[0] + (region->end[0] == region->beg[0] ? 1 : 0);
        }
        out.append(text, copied);
        benchmark::DoNotOptimize(out.data());
        onig_region_free(region, 1);
        onig_free(regex);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegexpReplaceOniguruma)->Unit(benchmark::kMillisecond);

// 100,000 lines of kana, katakana and Latin letters in a fixed pseudo-random order.
const std::vector<std::string>& sampleLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> v;
        uint32_t seed = 12345;
        for (int i = 0; i < 100000; ++i) {
            std::string line;
            for (int k = 0; k < 12; ++k) {
                // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same
                // on each run. The upper half is used because the low bits of such a generator
                // repeat after short periods.
                seed = seed * 1103515245u + 12345u;
                const uint32_t r = seed >> 16;
                switch (r % 3) {
                    case 0:
                        // The second byte stays within 0x9F to 0xEE here and within 0x40 to 0x7B
                        // in the next case, so both give valid two-byte characters.
                        line += static_cast<char>(0x82), line += static_cast<char>(0x9F + r % 80);
                        break;
                    case 1:
                        line += static_cast<char>(0x83), line += static_cast<char>(0x40 + r % 60);
                        break;
                    default:
                        line += static_cast<char>((r & 1 ? 'A' : 'a') + r % 26);
                }
            }
            v.push_back(line + "\r\n");
        }
        return v;
    }();
    return lines;
}

void BM_SortText(benchmark::State& state) {
    const int flags = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The sort works in place, so each iteration needs a new unsorted copy, made with the
        // clock stopped; otherwise later iterations would sort sorted lines.
        state.PauseTiming();
        std::vector<std::string> lines = sampleLines();
        state.ResumeTiming();
        tsumugi::sortLines(lines, 0, lines.size(), flags);
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_SortText)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

// The floor: a stable sort of the same strings by their bytes.
void BM_SortTextStdStableSort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> lines = sampleLines();
        state.ResumeTiming();
        // std::string compares bytes as unsigned values, so the lead bytes 0x82 and 0x83 sort
        // after the Latin letters.
        std::stable_sort(lines.begin(), lines.end());
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_SortTextStdStableSort)->Unit(benchmark::kMillisecond);

}  // namespace
