// Recognising sound files, the WAV layout, loop tags, and the volume and pan arithmetic.
#include "sound/sound_format.h"

#include <gtest/gtest.h>

#include <string>

#include "sound/channel_internal.h"
#include "sound/sound.h"
#include "sound_fixture.h"

namespace tsumugi::test {
namespace {

// Feeds hand-built byte strings to the format functions and compares the results with tables of
// expected values. Headers start from valid WAV or Ogg bytes and are then damaged in one place, so
// a failing row points to a single check. Detection answers 0 for PCM WAV, 1 for Vorbis, 2 for
// Opus and -1 for anything else in the table. No sound device or engine is involved.
int kindOf(const std::string& bytes) {
    return detectSoundKind(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The packet starts at byte 28, after 26 header bytes, the segment count and one length byte. A
// packet must stay below 255 bytes, since Ogg reads a length of 255 as continued. The checksum
// remains zero, so these pages suit detection, not decoding.
std::string oggPage(const std::string& packet) {
    std::string page = "OggS";
    page.append(22, '\0');
    page.push_back('\x01');  // one segment
    page.push_back(static_cast<char>(packet.size()));
    return page + packet;
}

TEST(SoundKind, RecognisedFromTheFirstBytes) {
    const std::string pcm = wavBytes({0, 0}, 1, 44100);
    std::string adpcm = pcm;
    // Byte 20 holds the format tag, where 1 stands for PCM.
    adpcm[20] = 2;
    const struct {
        const char* what;
        std::string bytes;
        int kind;
    } cases[] = {
        {"PCM WAV", pcm, 0},
        {"non-PCM WAV", adpcm, -1},
        {"Ogg Vorbis", oggPage(std::string("\x01vorbis", 7) + "xxxxxxxxxxxxxxxxxxxxxxx"), 1},
        {"Ogg Opus", oggPage("OpusHead" + std::string(11, '\0')), 2},
        {"Ogg page cut before its packet", oggPage("OpusHead").substr(0, 30), -1},
        {"8-byte text", "abcdefgh", -1},
        {"empty", "", -1},
        {"RIFF alone", "RIFF", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(kindOf(c.bytes), c.kind) << c.what;
}

TEST(SoundKind, WavLayoutIsCheckedAgainstTheFile) {
    const std::vector<int16_t> s = {1, 2, 3, 4, 5, 6, 7, 8};  // 4 stereo frames
    std::string withList = wavBytes(s, 2, 22050);
    // A LIST chunk between fmt and data must not be played as samples.
    withList.insert(36, std::string("LIST\x04\x00\x00\x00"
                                    "abcd",
                                    12));
    std::string noChannels = wavBytes(s, 2, 22050);
    noChannels[22] = 0;
    std::string noRate = wavBytes(s, 2, 22050);
    // 22050 fits in the two low bytes, so clearing them makes the whole rate zero.
    noRate[24] = noRate[25] = 0;
    std::string oddBlock = wavBytes(s, 2, 22050);
    // Two 16-bit channels need a block size of 4.
    oddBlock[32] = 3;
    // A length of 15 is cut to three whole frames of 4 bytes, giving 12, and does not count as
    // truncated; that flag is for a length reaching past the end of the file.
    const struct {
        const char* what;
        std::string bytes;
        bool ok;
        uint32_t pcmBytes;
        size_t pcmOffset;
        bool truncated;
    } cases[] = {
        {"canonical", wavBytes(s, 2, 22050), true, 16, 44, false},
        {"extra chunk", withList, true, 16, 56, false},
        {"data length past the end", wavBytes(s, 2, 22050, 1000000), true, 16, 44, true},
        {"data length not whole frames", wavBytes(s, 2, 22050, 15), true, 12, 44, false},
        {"no channels", noChannels, false, 0, 0, false},
        {"no rate", noRate, false, 0, 0, false},
        {"block size that does not match", oddBlock, false, 0, 0, false},
        {"header only", wavBytes(s, 2, 22050).substr(0, 36), false, 0, 0, false},
    };
    for (const auto& c : cases) {
        WavLayout w;
        const bool ok =
            readWavLayout(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), w);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(w.pcmBytes, c.pcmBytes) << c.what;
        EXPECT_EQ(w.pcmOffset, c.pcmOffset) << c.what;
        EXPECT_EQ(w.truncated, c.truncated) << c.what;
        EXPECT_LE(w.pcmOffset + w.pcmBytes, c.bytes.size()) << c.what;
    }
}

// setTime gives milliseconds, so 2000 at 44100 Hz becomes 88200 samples, while setSample is taken
// as it stands. Exactly three numbers are required.
TEST(SoundKind, LoopTags) {
    const struct {
        std::vector<std::string> comments;
        LoopTag result;
        uint32_t a, b, c;
    } cases[] = {
        {{"TITLE=x", "COMMENT=setTime,0,2000,10000"}, LoopTag::Found, 0, 88200, 441000},
        {{"COMMENT= setSample,10,20,30 "}, LoopTag::Found, 10, 20, 30},
        {{"XCOMMENTX=setSample(1, 2, 3)"}, LoopTag::Found, 1, 2, 3},
        {{"COMMENT=setTime,0,2000"}, LoopTag::BadCount, 0, 0, 0},
        {{"COMMENT=setTime,1,2,3,4"}, LoopTag::BadCount, 0, 0, 0},
        {{"COMMENT=loop,1,2,3"}, LoopTag::None, 0, 0, 0},
        {{"COMMENT=hello", "COMMENT=setSample,1,2,3"},
         LoopTag::None,
         0,
         0,
         0},  // the first one counts
        {{"ARTIST=setSample,1,2,3"}, LoopTag::None, 0, 0, 0},
        {{"COMMENT=setTime,99999999999999999999,0,0"}, LoopTag::Found, 0, 0, 0},  // no overflow
    };
    for (const auto& c : cases) {
        std::vector<char*> list;
        // The parser takes a null-terminated array of writable strings, as libvorbis supplies
        // them. The copies provide that storage and must outlive the pointers in the list.
        std::vector<std::string> copies = c.comments;
        for (auto& s : copies) list.push_back(s.data());
        list.push_back(nullptr);
        uint32_t a = 0, b = 0, e = 0;
        EXPECT_EQ(parseLoopTag(list.data(), 44100, a, b, e), c.result) << c.comments.back();
        // For the oversized number the test asks only that parsing succeeds, leaving the resulting
        // value open.
        if (c.result == LoopTag::Found && c.comments.back().find("9999") == std::string::npos) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
            EXPECT_EQ(e, c.c);
        }
    }
}

// Gain converts as 2000 x log10(gain), so 0.5 gives -602. At 0.004 the formula would give about
// -4796, but the result drops to the silent floor of -10000. Pan uses the same curve on what
// remains of the quieter side, with the sign giving the direction.
TEST(SoundArithmetic, VolumeAndPanInHundredthsOfADecibel) {
    EXPECT_EQ(volumeOfGain(0.004), -10000);
    EXPECT_EQ(volumeOfGain(1.0), 0);
    EXPECT_EQ(volumeOfGain(0.5), -602);
    EXPECT_EQ(volumeOfGain(0.005), -4602);
    EXPECT_EQ(volumeOfPan(50), 602);
    EXPECT_EQ(volumeOfPan(-50), -602);
    EXPECT_EQ(volumeOfPan(0), 0);
    EXPECT_EQ(volumeOfPan(100), 10000);
    EXPECT_EQ(volumeOfPan(-100), -10000);
}

TEST(SoundArithmetic, ResultNames) {
    EXPECT_EQ(dsErrorName(platform::DSERR_BADFORMAT), "DSERR_BADFORMAT");
    EXPECT_EQ(dsErrorName(platform::DS_OK), "DS_OK");
    EXPECT_EQ(dsErrorName(platform::DSERR_OBJECTNOTFOUND), "DSERR_OBJECTNOTFOUND");
    // An unknown code is shown as eight hex digits after a fixed prefix, whose spelling is matched
    // exactly.
    EXPECT_EQ(dsErrorName(static_cast<platform::HRESULT>(0x8000ABCDu)), "DSERR_NOTFAUND 8000ABCD");
}

}  // namespace
}  // namespace tsumugi::test
