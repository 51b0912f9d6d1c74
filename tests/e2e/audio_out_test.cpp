// --audio-out through the real executable: a small game with music, a voice and a fade,
// recorded twice under the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "game_runner.h"
#include "platform/audio.h"

namespace tsumugi::test {
namespace {

void writeSine(const std::string& path, double seconds, double amplitude) {
    // A frame is two 16-bit samples, 4 bytes: 0.4 s gives 17640 frames and 70560 bytes.
    const uint32_t frames = static_cast<uint32_t>(seconds * 44100), data = frames * 4;
    std::string out = platform::pcmWavHeader(2, 44100, data);
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    for (uint32_t i = 0; i < frames; ++i) {
        // Going through int16_t and uint16_t keeps the two's complement bits, so -1 is written as
        // FF FF.
        const auto v = static_cast<uint16_t>(
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 440 * i / 44100.0))));
        le(v, 2), le(v, 2);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // game opens it.
    std::ofstream(path, std::ios::binary) << out;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(AudioOut, TwoVirtualClockRunsGiveTheSameFile) {
    const std::string dir = makeTempDir("audio-out");
    writeSine(dir + "/bgm.wav", 1.0, 12000);
    writeSine(dir + "/voice.wav", 0.4, 6000);
    // The sleeps add up to 2500 ms. The voice starts at 700 and its 0.4 s end at 1100; the fade
    // starts at 2000 and is over by 2400, before the end.
    const std::string script =
        "sd_create\n"
        "sd 1, \"" +
        dir +
        "/bgm.wav\", 500, 0, 100, 0, 0\n"
        "sleep 700\n"
        "sd 20, \"" +
        dir +
        "/voice.wav\", 0, 0, 100, -50, 1\n"
        "sleep 1300\n"
        "sd_stop 1, 400\n"
        "sleep 500\n"
        "end\n";
    std::string files[2];
    for (int run = 0; run < 2; ++run) {
        files[run] = dir + "/run" + std::to_string(run) + ".wav";
        const RunResult r = runGame({{"script/0.txt", script}}, "--audio-out '" + files[run] + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    const std::string a = readAll(files[0]), b = readAll(files[1]);
    ASSERT_GT(a.size(), 44u);
    EXPECT_TRUE(a == b) << "the two recordings differ";
    // 16-bit stereo 44100 Hz, from sd_create to the end: 2.5 s of engine time.
    EXPECT_EQ(a.substr(0, 4), "RIFF");
    EXPECT_EQ(static_cast<uint8_t>(a[22]), 2);
    EXPECT_EQ(static_cast<uint8_t>(a[34]), 16);
    // 2500 ms at 44.1 frames each is 110250 frames, or 441000 bytes after the 44-byte header.
    // Multiplying before dividing matters: 441 / 10 alone would truncate to 44.
    EXPECT_EQ(a.size() - 44, 2500u * 441 / 10 * 4);
}

}  // namespace
}  // namespace tsumugi::test
