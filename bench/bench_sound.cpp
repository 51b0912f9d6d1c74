// Sound: Ogg Vorbis decoding through the wuvorbis plug-in next to libvorbisfile called
// directly (ratio goal <= 1.05); the CPU one second of audio costs with 1, 8 and 30
// channels playing on the null device, next to decoding the same audio alone; and the
// delay from sd to the mixer's first use of the sound on SDL's audio thread (the dummy
// driver here: no sound hardware, so the figure is the engine's share of the latency).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/engine.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "sound/sound.h"
#include "sound/sound_state.h"
#include "sound/vorbis_plugin.h"

namespace {

using namespace tsumugi;

std::string benchDir() {
    static const std::string dir = [] {
        const auto d = std::filesystem::temp_directory_path() /
                       ("tsumugi_bench_sound_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d.string();
    }();
    return dir;
}

// A 10-second stereo piece (chords and noise, so the encoder has work) as WAV and Ogg.
void makeFiles() {
    static bool made = false;
    if (made) return;
    made = true;
    const uint32_t frames = 10 * 44100, data = frames * 4;
    std::string out = platform::pcmWavHeader(2, 44100, data);
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    uint32_t noise = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        noise = noise * 1664525u + 1013904223u;
        const double v = 5000 * std::sin(2 * M_PI * 220 * t) + 4000 * std::sin(2 * M_PI * 277 * t) +
                         3000 * std::sin(2 * M_PI * 330 * t * (1 + 0.01 * std::sin(t))) +
                         static_cast<int32_t>(noise >> 20) - 2048;
        le(static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
        le(static_cast<uint16_t>(static_cast<int16_t>(v * 0.8)), 2);
    }
    std::ofstream(benchDir() + "/music.wav", std::ios::binary) << out;
    const std::string cmd =
        "oggenc -Q -q 4 -o '" + benchDir() + "/music.ogg' '" + benchDir() + "/music.wav'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "bench_sound: oggenc failed\n");
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// --- decoding ---

struct Memory {
    const std::string* bytes;
    size_t at;
};
size_t memRead(void* p, size_t size, size_t n, void* src) {
    auto* m = static_cast<Memory*>(src);
    const size_t k = std::min(size * n, m->bytes->size() - m->at);
    std::memcpy(p, m->bytes->data() + m->at, k);
    m->at += k;
    return size ? k / size : 0;
}
int memSeek(void* src, ogg_int64_t off, int whence) {
    auto* m = static_cast<Memory*>(src);
    const int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(m->at) : int64_t(m->bytes->size());
    const int64_t to = base + off;
    if (to < 0 || to > int64_t(m->bytes->size())) return -1;
    m->at = static_cast<size_t>(to);
    return 0;
}
long memTell(void* src) {
    return static_cast<long>(static_cast<Memory*>(src)->at);
}

void BM_VorbisDecode_Libvorbisfile(benchmark::State& state) {
    makeFiles();
    const std::string ogg = readAll(benchDir() + "/music.ogg");
    std::vector<char> pcm(65536);
    int64_t bytes = 0;
    for (auto _ : state) {
        Memory m{&ogg, 0};
        OggVorbis_File vf;
        ov_open_callbacks(&m, &vf, nullptr, 0, ov_callbacks{memRead, memSeek, nullptr, memTell});
        int bs = 0;
        long n;
        while ((n = ov_read(&vf, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &bs)) > 0)
            bytes += n;
        ov_clear(&vf);
    }
    state.SetBytesProcessed(bytes);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(bytes) / 176400, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VorbisDecode_Libvorbisfile)->Unit(benchmark::kMillisecond);

// The engine's path: the plug-in's entries and the engine's memory-stream callbacks.
void BM_VorbisDecode_Plugin(benchmark::State& state) {
    makeFiles();
    const std::string ogg = readAll(benchDir() + "/music.ogg");
    VorbisPlugin p;
    if (loadVorbisLibrary(TSUMUGI_BINARY_DIR "/plugin/wuvorbis.so", p) != kVorbisLoaded) {
        state.SkipWithError("wuvorbis.so not built");
        return;
    }
    alignas(16) uint8_t decoder[kVorbisStateBytes];
    std::vector<char> pcm(65536);
    int64_t bytes = 0;
    for (auto _ : state) {
        MemoryStream m{reinterpret_cast<const uint8_t*>(ogg.data()), ogg.size(), 0};
        p.open_callbacks(&m, decoder, nullptr, 0, memoryStreamCallbacks());
        int bs = 0;
        long n;
        while ((n = p.read(decoder, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &bs)) > 0)
            bytes += n;
        p.clear(decoder);
    }
    unloadVorbisPlugin(p);
    state.SetBytesProcessed(bytes);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(bytes) / 176400, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VorbisDecode_Plugin)->Unit(benchmark::kMillisecond);

// --- channels playing ---

// One second of audio with N channels looping the piece (Ogg, or WAV when range(1) is 1),
// mixed by the null device. CPU share of one core = time per iteration / 1 s.
void BM_ChannelsOneSecond(benchmark::State& state) {
    makeFiles();
    const int channels = static_cast<int>(state.range(0));
    const bool wav = state.range(1) == 1;
    Engine engine;
    engine.dialogs.headless = true;
    engine.clock.reset(true);
    engine.options.nullAudio = true;
    engine.options.pluginDirectory = TSUMUGI_BINARY_DIR "/plugin/";
    engine.dataDirectory = benchDir() + "/";
    createSoundDevice(engine);
    for (int i = 0; i < channels; ++i) {
        soundCommand(engine, i, wav ? "music.wav" : "music.ogg", 0, 0, 100, 0, 0, 0);
        soundSeekSample(engine, i, i * 9000);  // not all in step
    }
    for (auto _ : state) {
        engine.clock.sleep(1000);
        pumpSound(engine);
    }
    state.counters["cpu_share_of_core"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    shutdownSound(engine);
}
BENCHMARK(BM_ChannelsOneSecond)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({30, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({30, 1})
    ->Unit(benchmark::kMillisecond);

// The floor for the channel figures: decoding N seconds of the piece, nothing else.
void BM_ChannelsOneSecond_DecodeFloor(benchmark::State& state) {
    makeFiles();
    const int channels = static_cast<int>(state.range(0));
    const std::string ogg = readAll(benchDir() + "/music.ogg");
    std::vector<OggVorbis_File> vf(static_cast<size_t>(channels));
    std::vector<Memory> m(static_cast<size_t>(channels), Memory{&ogg, 0});
    for (int i = 0; i < channels; ++i)
        ov_open_callbacks(&m[size_t(i)], &vf[size_t(i)], nullptr, 0,
                          ov_callbacks{memRead, memSeek, nullptr, memTell});
    std::vector<char> pcm(176400);
    for (auto _ : state) {
        for (auto& f : vf) {
            long left = 176400;
            int bs = 0;
            while (left > 0) {
                const long n = ov_read(&f, pcm.data(), static_cast<int>(left), 0, 2, 1, &bs);
                if (n <= 0) {
                    ov_pcm_seek(&f, 0);
                    continue;
                }
                left -= n;
            }
        }
    }
    for (auto& f : vf) ov_clear(&f);
}
BENCHMARK(BM_ChannelsOneSecond_DecodeFloor)->Arg(1)->Arg(8)->Arg(30)->Unit(benchmark::kMillisecond);

// --- latency on the SDL backend ---

// From sd to the first callback of SDL's audio thread that mixed the sound, on the real
// clock; a sound leaves the device one callback period (512 frames, 11.6 ms) after that.
void BM_SdlLatency(benchmark::State& state) {
    makeFiles();
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Engine engine;
    engine.dialogs.headless = true;
    engine.options.pluginDirectory = TSUMUGI_BINARY_DIR "/plugin/";
    engine.dataDirectory = benchDir() + "/";
    createSoundDevice(engine);
    if (!engine.sound->device || engine.sound->device->backend() != platform::AudioBackend::Sdl) {
        state.SkipWithError("no SDL audio device");
        return;
    }
    double worst = 0, total = 0;
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        soundCommand(engine, 3, "music.ogg", 0, 0, 100, 0, 1, 0);
        platform::AudioBuffer* buffer = nullptr;
        platform::DWORD cursor = 0;
        while (cursor == 0) {
            {
                std::lock_guard<std::mutex> hold(engine.sound->lock);
                buffer = engine.sound->channels[3].buffer;
            }
            if (buffer) buffer->GetCurrentPosition(&cursor, nullptr);
            if (cursor == 0) platform::sleepRealMs(0);
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        state.SetIterationTime(ms / 1000);
        worst = std::max(worst, ms);
        total += ms;
        ++n;
        soundStop(engine, 3, 0);
    }
    state.counters["mean_ms"] = n ? total / n : 0;
    state.counters["worst_ms"] = worst;
    state.counters["with_period_ms"] = (n ? total / n : 0) + 512 * 1000.0 / 44100;
    shutdownSound(engine);
}
BENCHMARK(BM_SdlLatency)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
