/*
 * Identifies sound files held in memory and extracts what playback needs from their headers. The
 * first bytes give the kind; for PCM WAV, a walk over the RIFF chunks gives the format and the
 * range of sample data, and a Vorbis comment list may give three loop points. The functions keep
 * no state, and file bytes are read only after a check against the given size, so short input ends
 * in a failure value or a shortened range.
 */
#include "sound/sound_format.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tsumugi {
namespace {

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

}  // namespace

int detectSoundKind(const uint8_t* d, size_t n) {
    // Offset 20 is the format tag when fmt is the first chunk: 12 bytes of RIFF header and 8 of
    // chunk header come before it.
    if (n >= 22 && std::memcmp(d, "RIFF", 4) == 0) return le16(d + 20) == 1 ? 0 : -1;
    if (n >= 27 && std::memcmp(d, "OggS", 4) == 0) {
        // Byte 26 of an Ogg page counts the entries of the segment table that follows, so with one
        // entry the first packet starts at 27 + 1 = 28.
        const size_t packet = 27 + size_t(d[26]);
        if (n >= packet + 7 && std::memcmp(d + packet, "\x01vorbis", 7) == 0) return 1;
        if (n >= packet + 8 && std::memcmp(d + packet, "OpusHead", 8) == 0) return 2;
    }
    return -1;
}

bool readWavLayout(const uint8_t* d, size_t n, WavLayout& out) {
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false, haveData = false;
    size_t pos = 12;
    while (pos + 8 <= n && !(haveFormat && haveData)) {
        const uint32_t chunk = le32(d + pos + 4);
        const size_t body = pos + 8;
        if (std::memcmp(d + pos, "fmt ", 4) == 0 && chunk >= 16 && body + 16 <= n) {
            platform::WaveFormat& f = out.format;
            f.formatTag = le16(d + body);
            f.channels = le16(d + body + 2);
            f.samplesPerSec = le32(d + body + 4);
            f.avgBytesPerSec = le32(d + body + 8);
            f.blockAlign = le16(d + body + 12);
            f.bitsPerSample = le16(d + body + 14);
            haveFormat = true;
        } else if (std::memcmp(d + pos, "data", 4) == 0) {
            out.pcmOffset = body;
            const size_t available = n - std::min(body, n);
            // With 600 bytes left and a declared size of 1000, pcmBytes becomes 600 and truncated
            // is set.
            out.truncated = chunk > available;
            out.pcmBytes = static_cast<uint32_t>(out.truncated ? available : chunk);
            haveData = true;
        }
        // Chunks are padded to even sizes.
        const uint64_t next = uint64_t(body) + chunk + (chunk & 1);
        // The sum is 64-bit, so a huge chunk size cannot wrap back into the file. A chunk reaching
        // past the end stops the walk but keeps what was already found.
        if (next > n) break;
        pos = static_cast<size_t>(next);
    }
    if (!haveFormat || !haveData) return false;
    const platform::WaveFormat& f = out.format;
    if (f.formatTag != 1 || f.channels == 0 || f.samplesPerSec == 0 || f.bitsPerSample == 0 ||
        f.bitsPerSample % 8 != 0 || f.blockAlign != f.channels * (f.bitsPerSample / 8))
        return false;
    // A file declaring a wrong byte rate still plays at its sample rate.
    out.format.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    // The checks above rule out a zero blockAlign. With 4-byte frames, 1003 bytes are cut to 1000.
    out.pcmBytes -= out.pcmBytes % f.blockAlign;
    return true;
}

// The three outputs are written only when the result is Found; otherwise the caller's values stay.
LoopTag parseLoopTag(char* const* comments, uint32_t rate, uint32_t& restart, uint32_t& start,
                     uint32_t& end) {
    if (!comments) return LoopTag::None;
    const char* found = nullptr;
    // The list must end with a null pointer. The match is case-sensitive and looks at the whole
    // entry, not just the part before "=".
    for (char* const* c = comments; *c; ++c) {
        if (std::strstr(*c, "COMMENT")) {
            found = *c;
            break;
        }
    }
    if (!found) return LoopTag::None;
    const char* eq = std::strchr(found, '=');
    if (!eq) return LoopTag::None;
    const std::string text = trim(eq + 1);
    size_t letters = 0;
    while (letters < text.size() && letters < 63 &&
           std::isalpha(static_cast<unsigned char>(text[letters])))
        ++letters;
    const std::string verb = text.substr(0, letters);
    const bool inTime = verb == "setTime";
    if (!inTime && verb != "setSample") return LoopTag::None;
    // The numbers follow the verb after one separator: "setTime,0,2000,10000" or
    // "setTime(0,2000,10000)".
    std::string rest = text.substr(letters);
    if (!rest.empty() && (rest[0] == ',' || rest[0] == '(' || rest[0] == ' ')) rest.erase(0, 1);
    if (!rest.empty() && rest.back() == ')') rest.pop_back();
    std::vector<std::string> pieces;
    size_t from = 0;
    while (true) {
        const size_t comma = rest.find(',', from);
        pieces.push_back(
            trim(rest.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // Empty pieces count too, so a trailing comma makes four pieces and gives BadCount.
    if (pieces.size() != 3) return LoopTag::BadCount;
    uint32_t v[3];
    for (int i = 0; i < 3; ++i) {
        // Bounded so that the conversion to samples cannot overflow.
        const long long x = std::clamp(std::strtoll(pieces[size_t(i)].c_str(), nullptr, 10),
                                       -(1LL << 40), 1LL << 40);
        // At 44100 samples per second, 2000 ms becomes 88200; text that is not a number counts as
        // 0.
        const long long samples = inTime ? x * static_cast<long long>(rate) / 1000 : x;
        v[i] = static_cast<uint32_t>(samples);
    }
    restart = v[0];
    start = v[1];
    end = v[2];
    return LoopTag::Found;
}

}  // namespace tsumugi
