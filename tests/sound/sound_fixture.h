// A headless engine with the null sound device under the virtual clock, a temporary data
// folder for the sounds the tests make, and the recording of everything mixed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/hash.h"
#include "platform/audio.h"
#include "script/commands.h"
#include "sound/sound.h"
#include "sound/sound_state.h"

namespace tsumugi::test {

inline void putLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A canonical PCM WAV; `dataBytesOverride` writes a different length into the data chunk.
inline std::string wavBytes(const std::vector<int16_t>& samples, int channels, uint32_t rate,
                            int64_t dataBytesOverride = -1) {
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::string out = platform::pcmWavHeader(static_cast<uint32_t>(channels), rate,
                                             dataBytesOverride >= 0
                                                 ? static_cast<uint32_t>(dataBytesOverride)
                                                 : data);
    for (int16_t s : samples) putLe(out, static_cast<uint16_t>(s), 2);
    return out;
}

// Interleaved stereo sine of `seconds` at `amplitude`.
inline std::vector<int16_t> sine(double seconds, double amplitude, double hz = 440.0,
                                 uint32_t rate = 44100, int channels = 2) {
    std::vector<int16_t> s;
    const size_t frames = static_cast<size_t>(seconds * rate);
    for (size_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) s.push_back(v);
    }
    return s;
}

inline std::vector<int16_t> readRaw16(const std::string& path, size_t skip = 0) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out;
    for (size_t i = skip; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                           static_cast<uint8_t>(bytes[i + 1]) << 8));
    return out;
}

// RMS of the left channel over [fromMs, fromMs + ms) of a 44100 Hz stereo recording.
inline double rmsAt(const std::vector<int16_t>& rec, double fromMs, double ms = 10) {
    const size_t a = static_cast<size_t>(fromMs * 44.1), n = static_cast<size_t>(ms * 44.1);
    double sum = 0;
    size_t count = 0;
    for (size_t i = a; i < a + n && 2 * i < rec.size(); ++i, ++count)
        sum += double(rec[2 * i]) * rec[2 * i];
    return count ? std::sqrt(sum / count) : 0.0;
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tsumugi_sound_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        engine.dialogs.headless = true;
        engine.dataDirectory = dir.string() + "/";
        engine.userFolder = dir.string() + "/";
        engine.clock.reset(true);
        engine.options.nullAudio = true;
        engine.options.pluginDirectory = TSUMUGI_BINARY_DIR "/plugin/";
        engine.options.audioOut = (dir / "out.wav").string();
        registerCommands(engine);
    }
    void TearDown() override {
        shutdownSound(engine);
        std::filesystem::remove_all(dir);
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    int sh(const std::string& command) { return std::system(command.c_str()); }

    // Encodes a WAV already written into an Ogg Vorbis file, with an optional comment.
    void oggFrom(const std::string& wav, const std::string& ogg, const std::string& comment = "") {
        std::string c = "oggenc -Q -q 3 ";
        if (!comment.empty()) c += "-c '" + comment + "' ";
        ASSERT_EQ(sh(c + "-o '" + path(ogg) + "' '" + path(wav) + "'"), 0);
    }
    // An independent decode: oggdec's raw 16-bit little-endian signed output.
    std::vector<int16_t> oggdec(const std::string& ogg) {
        EXPECT_EQ(sh("oggdec -Q -R -o '" + path("dec.raw") + "' '" + path(ogg) + "'"), 0);
        return readRaw16(path("dec.raw"));
    }

    void create() { createSoundDevice(engine); }
    // Moves the virtual clock and mixes up to it.
    void advance(uint32_t ms) {
        engine.clock.sleep(ms);
        pumpSound(engine);
    }
    // Ends the run and reads what the mixer produced (without the WAV header).
    std::vector<int16_t> recording() {
        shutdownSound(engine);
        return readRaw16(engine.options.audioOut, 44);
    }
    void run(const char* name, std::string_view arguments = {}) {
        runOwnCommand(engine, engine.commandTable.at(crc32(name)), arguments);
    }
    template <class Fn>
    std::string errors(Fn&& body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    SoundChannel& channel(int n) { return soundState(engine).channels[n]; }

    std::filesystem::path dir;
    Engine engine;
};

}  // namespace tsumugi::test
