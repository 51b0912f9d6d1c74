// Movie files as bytes: the three container kinds (AVI with motion-JPEG, the engine's "MJPG"
// and "THOR" containers), the frame chunks of the motion-JPEG kinds and the frame table.
//
// Pure code over a buffer: nothing here opens files, reports or allocates per claimed frame,
// so a header may claim anything and the readers still stay inside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tsumugi {

enum class MovieKind { Avi, MotionJpeg, Theora };

// Positions in AVI files and in the engine containers.
inline constexpr size_t kEngineHeaderBytes = 44;
inline constexpr size_t kAviFirstChunk = 2048;
inline constexpr size_t kAviHeaderBytes = 200;

enum class MovieHeaderResult {
    Ok,
    TooShort,     // fewer bytes than the header needs
    UnknownKind,  // none of the three: the first four bytes are reported
    NotMjpgAvi,   // an AVI whose compression fourcc is not "MJPG"
    NoFrames,     // a frame count of 0
    NoDuration,   // neither a duration nor a usable rate
    BadSize,      // a frame size of 0 or beyond the texture limits
    SoundOutside, // the sound part (or the first frame) lies beyond the end of the file
};

struct MovieHeader {
    MovieKind kind = MovieKind::MotionJpeg;
    uint32_t magic = 0;        // the first four bytes, little-endian (for the reports)
    uint32_t fourcc = 0;       // AVI: the compression fourcc
    uint32_t frames = 0;       // as the header claims
    uint32_t width = 0, height = 0;
    uint32_t durationMs = 0;   // after a caller's rate, when one was given
    uint32_t aviRate = 0;      // AVI: frames per second of the stream
    uint32_t dataEnd = 0;      // where the movie's data ends (never beyond the buffer)
    uint32_t soundLength = 0;  // engine containers: bytes of sound from offset 44
    uint32_t firstFrame = 0;   // motion-JPEG: the first frame chunk; Theora: the stream
    uint32_t streamLength = 0; // Theora: the stream's bytes
};

// The largest frame side the engine accepts (the texture limit of the devices it runs on).
inline constexpr uint32_t kMaxMovieSide = 8192;

// Reads the header of a movie held in data[0..size). fps > 0 replaces the duration with
// frames * 1000 / fps.
MovieHeaderResult parseMovieHeader(const uint8_t* data, size_t size, int fps, MovieHeader& out);

// One chunk of a motion-JPEG movie as it lies in the file.
enum class ChunkKind { Frame, End, Unknown };
enum class ChunkLayout { Avi, Engine };
enum class ChunkResult {
    Ok,
    Truncated,  // the chunk's header or its claimed payload runs past the data end
    NoPicture,  // neither JPEG nor PNG start bytes where either layout puts the payload
};
struct ChunkInfo {
    uint32_t id = 0;  // the identifier, little-endian
    ChunkKind kind = ChunkKind::Unknown;
    ChunkLayout layout = ChunkLayout::Avi;
    uint32_t payload = 0;  // offset of the picture
    uint32_t size = 0;     // 0: repeat the previous frame
    uint32_t next = 0;     // the following chunk
};
// Reads the chunk at `offset` of data[0..end).
ChunkResult readChunk(const uint8_t* data, size_t end, size_t offset, ChunkInfo& out);

// True when the bytes start a JPEG (0xFF 0xD8) or a PNG (0x89 'P').
bool isPictureStart(const uint8_t* p, size_t available);

// The frame table: the picture of every frame (a repeated frame points at the picture it
// repeats) and what was met on the way.
struct FrameRef {
    uint32_t offset = 0, size = 0;
};
struct ChunkIssue {
    enum Kind { UnknownId, NoPicture, Truncated } kind;
    uint32_t id = 0;
    uint32_t offset = 0;
};
struct FrameTable {
    std::vector<FrameRef> frames;
    std::vector<ChunkIssue> issues;
};
// Walks the chunks from header.firstFrame up to header.frames frames, the end marker, the
// data end or the first chunk that cannot be read. Unknown identifiers are noted and still
// read as frames.
FrameTable buildFrameTable(const uint8_t* data, const MovieHeader& header);

// The frame due at `elapsed` ms of a movie of `frames` frames lasting `durationMs`:
// frame n is due from n * durationMs / frames ms on. Never past the last frame; -1 before
// the start.
int64_t dueFrame(int64_t elapsed, uint32_t frames, uint32_t durationMs);

// Four bytes as the reports print them (upper-case hexadecimal, as read).
std::string fourccHex(uint32_t value);

}  // namespace tsumugi
