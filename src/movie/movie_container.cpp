/*
 * Turns the bytes of a movie file into header fields, the place of each picture and the frame due
 * at a given time. parseMovieHeader comes first, because the firstFrame, dataEnd and frames it
 * fills in steer buildFrameTable, which calls readChunk repeatedly, each time at the offset the
 * last chunk gave as its next. The functions share no state; results travel in the caller's
 * structs. Lengths taken from the file are added in 64 bits and checked against the end of the
 * data.
 */
#include "movie/movie_container.h"

#include <algorithm>
#include <cstring>

namespace tsumugi {
namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Packs the characters in the order le32 reads them, so a tag compares directly with a word from
// the file. The cast to uint8_t keeps a negative char from spreading its sign bits.
constexpr uint32_t tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 |
           uint32_t(uint8_t(s[2])) << 16 | uint32_t(uint8_t(s[3])) << 24;
}

uint32_t clampToU32(uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
}

}  // namespace

bool isPictureStart(const uint8_t* p, size_t available) {
    if (available < 2) return false;
    return (p[0] == 0xFF && p[1] == 0xD8) || (p[0] == 0x89 && p[1] == 'P');
}

// A failed result leaves in out what was read up to then, so magic or fourcc can still be
// reported.
MovieHeaderResult parseMovieHeader(const uint8_t* data, size_t size, int fps, MovieHeader& out) {
    out = MovieHeader{};
    if (size < 4) return MovieHeaderResult::TooShort;
    out.magic = le32(data);
    if (out.magic == tag("RIFF")) {
        out.kind = MovieKind::Avi;
        if (size < kAviHeaderBytes) return MovieHeaderResult::TooShort;
        out.fourcc = le32(data + 196);
        if (out.fourcc != tag("MJPG")) return MovieHeaderResult::NotMjpgAvi;
        // The RIFF size does not count the 8 bytes of tag and size before it; adding them in 32
        // bits would wrap 0xFFFFFFFF to 7.
        out.dataEnd = uint32_t(std::min<uint64_t>(uint64_t(le32(data + 4)) + 8, size));
        out.frames = le32(data + 48);
        out.width = le32(data + 64);
        out.height = le32(data + 68);
        out.aviRate = le32(data + 132);
        out.firstFrame = uint32_t(kAviFirstChunk);
        const uint32_t rate = fps > 0 ? uint32_t(fps) : out.aviRate;
        if (rate == 0) return MovieHeaderResult::NoDuration;
        out.durationMs = clampToU32(uint64_t(out.frames) * 1000 / rate);
    } else if (out.magic == tag("MJPG") || out.magic == tag("THOR")) {
        out.kind = out.magic == tag("MJPG") ? MovieKind::MotionJpeg : MovieKind::Theora;
        if (size < kEngineHeaderBytes) return MovieHeaderResult::TooShort;
        out.durationMs = le32(data + 20);
        out.frames = le32(data + 24);
        out.width = le32(data + 28);
        out.height = le32(data + 32);
        out.soundLength = le32(data + 40);
        out.dataEnd = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
        // Summed in 64 bits, since a sound length near 2^32 would wrap and pass the check below.
        const uint64_t first = kEngineHeaderBytes + uint64_t(out.soundLength);
        if (first > out.dataEnd) return MovieHeaderResult::SoundOutside;
        out.firstFrame = uint32_t(first);
        if (out.kind == MovieKind::Theora)
            out.streamLength = std::min<uint32_t>(le32(data + 4), out.dataEnd - out.firstFrame);
        if (fps > 0) out.durationMs = clampToU32(uint64_t(out.frames) * 1000 / uint32_t(fps));
    } else {
        return MovieHeaderResult::UnknownKind;
    }
    if (out.frames == 0) return MovieHeaderResult::NoFrames;
    // Rounding down can also lead here: 1 frame at a rate of 2000 gives 1000 / 2000 = 0 ms.
    if (out.durationMs == 0) return MovieHeaderResult::NoDuration;
    if (out.width == 0 || out.height == 0 || out.width > kMaxMovieSide ||
        out.height > kMaxMovieSide)
        return MovieHeaderResult::BadSize;
    return MovieHeaderResult::Ok;
}

ChunkResult readChunk(const uint8_t* data, size_t end, size_t offset, ChunkInfo& out) {
    out = ChunkInfo{};
    // The first test guards the subtraction, which would wrap when the offset lies past the end,
    // as kAviFirstChunk does in a short AVI.
    if (offset > end || end - offset < 8) return ChunkResult::Truncated;
    const uint8_t* p = data + offset;
    out.id = le32(p);
    if (out.id == tag("idx1") || out.id == tag("EOF ")) {
        out.kind = ChunkKind::End;
        return ChunkResult::Ok;
    }
    out.kind = out.id == tag("00dc") ? ChunkKind::Frame : ChunkKind::Unknown;
    const size_t left = end - offset;
    // Where the picture's start bytes are tells the layout. A repeated frame (size 0) has
    // none: the engine layout then has two zero words, the AVI layout one.
    uint64_t payload, size;
    const bool room12 = left >= 12;
    if (isPictureStart(p + 8, left - 8)) {
        out.layout = ChunkLayout::Avi;
    } else if (room12 && isPictureStart(p + 12, left - 12)) {
        out.layout = ChunkLayout::Engine;
    } else if (room12 && le32(p + 4) == 0 && le32(p + 8) == 0) {
        out.layout = ChunkLayout::Engine;
    } else if (le32(p + 4) == 0) {
        out.layout = ChunkLayout::Avi;
    } else {
        return ChunkResult::NoPicture;
    }
    if (out.layout == ChunkLayout::Avi) {
        size = le32(p + 4);
        payload = offset + 8;
    } else {
        size = le32(p + 8);
        payload = offset + 12;
    }
    if (payload + size > end) return ChunkResult::Truncated;
    // The start bytes must belong to the picture, not to what follows a tiny chunk.
    if (size != 0 && !isPictureStart(data + payload, size_t(size))) return ChunkResult::NoPicture;
    out.payload = uint32_t(payload);
    out.size = uint32_t(size);
    // RIFF chunks are padded to an even length; the engine layout is not.
    uint64_t next = payload + size;
    // A 5-byte AVI picture at 100 ends at 105 and the next chunk starts at 106; the min below
    // keeps a missing last pad byte from pushing next past the end.
    if (out.layout == ChunkLayout::Avi && (size & 1)) ++next;
    out.next = uint32_t(std::min<uint64_t>(next, end));
    return ChunkResult::Ok;
}

FrameTable buildFrameTable(const uint8_t* data, const MovieHeader& header) {
    FrameTable table;
    size_t offset = header.firstFrame;
    while (table.frames.size() < header.frames) {
        ChunkInfo chunk;
        const ChunkResult r = readChunk(data, header.dataEnd, offset, chunk);
        // With dataEnd 1000 and a chunk expected at 996, only 4 bytes are left: no issue is noted
        // if frames were found.
        if (r == ChunkResult::Truncated) {
            // A clean end of the data after at least one frame is how many files end.
            if (offset + 8 <= header.dataEnd || table.frames.empty())
                table.issues.push_back({ChunkIssue::Truncated, chunk.id, uint32_t(offset)});
            break;
        }
        if (r == ChunkResult::NoPicture) {
            table.issues.push_back({ChunkIssue::NoPicture, chunk.id, uint32_t(offset)});
            break;
        }
        if (chunk.kind == ChunkKind::End) break;
        if (chunk.kind == ChunkKind::Unknown)
            table.issues.push_back({ChunkIssue::UnknownId, chunk.id, uint32_t(offset)});
        // The repeated picture takes its own table entry, so an index into the table stays the
        // frame number. A first frame has nothing to repeat and ends the walk.
        if (chunk.size == 0) {
            if (table.frames.empty()) {
                table.issues.push_back({ChunkIssue::NoPicture, chunk.id, uint32_t(offset)});
                break;
            }
            table.frames.push_back(table.frames.back());
        } else {
            table.frames.push_back({chunk.payload, chunk.size});
        }
        if (chunk.next <= offset) break;  // cannot happen with 8-byte headers; never loop
        offset = chunk.next;
    }
    return table;
}

// Rounds down, so a frame is not due early: with 3 frames in 1000 ms, 333 gives 999 / 1000 = 0 and
// 334 gives 1002 / 1000 = 1.
int64_t dueFrame(int64_t elapsed, uint32_t frames, uint32_t durationMs) {
    if (elapsed < 0) return -1;
    if (frames == 0 || durationMs == 0) return 0;
    // From the duration on, the last frame; before it elapsed * frames < 2^64.
    if (uint64_t(elapsed) >= durationMs) return int64_t(frames) - 1;
    return int64_t(uint64_t(elapsed) * frames / durationMs);
}

// Leading zeros are dropped, so 0x00001234 becomes 1234; a value of zero would leave nothing and
// gives a single 0.
std::string fourccHex(uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[value >> shift & 15];
    const size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

}  // namespace tsumugi
