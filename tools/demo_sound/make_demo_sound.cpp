// make_demo_sound OUT_DIR: synthesises the demo game's music and effects as 44100 Hz
// 16-bit stereo WAV files (the build encodes the music to Ogg Vorbis with its loop tag and
// has espeak-ng speak the voiced line).
//
//   title.wav   an 8-bar music box phrase in C major, 9.6 s, one bar of intro then the loop
//   scene.wav   a slower phrase in A minor over a soft drone, 12 s, the same shape
//   click.wav   a short wooden tick
//   choice.wav  a two-note chime
// Each music file's loop runs from the end of its first bar to its end; the build writes
// that as "COMMENT=setSample,<start>,<start>,<end>" (printed by --loop NAME).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

struct Track {
    std::vector<float> left, right;
    explicit Track(double seconds)
        : left(static_cast<size_t>(seconds * kRate)), right(left.size()) {}
    void add(size_t at, float l, float r) {
        if (at < left.size()) left[at] += l, right[at] += r;
    }
};

double noteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A plucked tone: a few harmonics with an exponential decay, panned.
void pluck(Track& t, double start, double length, int midi, double level, double pan) {
    const double hz = noteHz(midi);
    const size_t from = static_cast<size_t>(start * kRate);
    const size_t n = static_cast<size_t>(length * kRate);
    for (size_t i = 0; i < n; ++i) {
        const double s = double(i) / kRate;
        const double env = std::exp(-3.2 * s / length) * std::min(1.0, s * 400.0);
        const double v = std::sin(2 * M_PI * hz * s) + 0.35 * std::sin(4 * M_PI * hz * s) +
                         0.12 * std::sin(6 * M_PI * hz * s);
        const double x = level * env * v;
        t.add(from + i, static_cast<float>(x * (1.0 - pan) / 2 * 2),
              static_cast<float>(x * (1.0 + pan) / 2 * 2));
    }
}

// A held tone with slow attack and release (the scene's drone).
void pad(Track& t, double start, double length, int midi, double level) {
    const double hz = noteHz(midi);
    const size_t from = static_cast<size_t>(start * kRate);
    const size_t n = static_cast<size_t>(length * kRate);
    for (size_t i = 0; i < n; ++i) {
        const double s = double(i) / kRate;
        const double env = std::min({1.0, s / 0.5, (length - s) / 0.5});
        const double v = std::sin(2 * M_PI * hz * s) + 0.2 * std::sin(2 * M_PI * hz * 2.003 * s);
        t.add(from + i, static_cast<float>(level * env * v), static_cast<float>(level * env * v));
    }
}

bool writeWav(const std::string& path, const Track& t) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t frames = static_cast<uint32_t>(t.left.size());
    const uint32_t data = frames * 4;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto clip = [](float v) {
            return static_cast<int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, v)) * 32000));
        };
        u16(static_cast<uint16_t>(clip(t.left[i])));
        u16(static_cast<uint16_t>(clip(t.right[i])));
    }
    return std::fclose(f) == 0;
}

// Bar length and bar count of each phrase; the loop skips the first bar.
constexpr double kTitleBar = 1.2, kSceneBar = 1.5;
constexpr int kBars = 8;

Track title() {
    Track t(kTitleBar * kBars);
    // Arpeggios over C, Am, F, G, twice; the first bar is a quieter lead-in.
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (int bar = 0; bar < kBars; ++bar) {
        const int* c = chords[bar % 4];
        const double level = bar == 0 ? 0.12 : 0.2;
        for (int k = 0; k < 6; ++k) {
            const int note = c[k % 3] + (k >= 3 ? 12 : 0);
            pluck(t, bar * kTitleBar + k * kTitleBar / 6, 0.9, note, level, (k % 2) ? 0.3 : -0.3);
        }
        pluck(t, bar * kTitleBar, kTitleBar, c[0] - 12, 0.18, 0.0);
    }
    return t;
}

Track scene() {
    Track t(kSceneBar * kBars);
    const int melody[kBars][4] = {{69, 72, 76, 72}, {71, 74, 77, 74}, {72, 76, 79, 76},
                                  {71, 74, 76, 74}, {69, 72, 76, 81}, {77, 76, 74, 72},
                                  {71, 72, 74, 76}, {72, 71, 69, 64}};
    for (int bar = 0; bar < kBars; ++bar) {
        for (int k = 0; k < 4; ++k)
            pluck(t, bar * kSceneBar + k * kSceneBar / 4, 1.4, melody[bar][k], 0.16,
                  k % 2 ? 0.4 : -0.4);
        pad(t, bar * kSceneBar, kSceneBar, bar % 2 ? 52 : 45, 0.08);
    }
    return t;
}

Track click() {
    Track t(0.06);
    for (size_t i = 0; i < t.left.size(); ++i) {
        const double s = double(i) / kRate;
        const float v =
            static_cast<float>(0.5 * std::exp(-s * 120) * std::sin(2 * M_PI * 1800 * s));
        t.left[i] = t.right[i] = v;
    }
    return t;
}

Track choice() {
    Track t(0.7);
    pluck(t, 0.0, 0.5, 84, 0.3, -0.2);
    pluck(t, 0.12, 0.55, 91, 0.3, 0.2);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--loop") == 0) {
        // The loop tag of a music file: restart and start after the first bar, end at the end.
        const double bar = std::strcmp(argv[2], "title") == 0 ? kTitleBar : kSceneBar;
        const long start = std::lround(bar * kRate), end = static_cast<long>(bar * kBars * kRate);
        std::printf("COMMENT=setSample,%ld,%ld,%ld\n", start, start, end);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_sound OUT_DIR | --loop title|scene\n");
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";
    const bool ok = writeWav(out + "title.wav", title()) && writeWav(out + "scene.wav", scene()) &&
                    writeWav(out + "click.wav", click()) && writeWav(out + "choice.wav", choice());
    if (!ok) std::perror(argv[1]);
    return ok ? 0 : 1;
}
