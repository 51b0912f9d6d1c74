// Movie containers as bytes: header kinds and their refusals, frame chunks in both layouts,
// the frame table, and the frame schedule.
#include <gtest/gtest.h>

#include "movie/movie_container.h"
#include "movie_fixture.h"

namespace tsumugi::test {
namespace {

// The pointer borrows the string's own storage, so it is good only while that Bytes object lives
// and stays unchanged. The tests keep the file in a local that outlives each parse.
const uint8_t* bytesOf(const Bytes& b) {
    return reinterpret_cast<const uint8_t*>(b.data());
}

// A fake picture: JPEG or PNG start bytes and some filler.
Bytes fakePicture(size_t size, bool png = false) {
    // Size must be at least 2, because the two start bytes are written by index. Everything after
    // them is 'x', so nothing here can be decoded as an image; only the start bytes matter to
    // these tests.
    Bytes b(size, 'x');
    b[0] = char(png ? 0x89 : 0xFF);
    b[1] = png ? 'P' : char(0xD8);
    return b;
}

// Each row builds a file and gives the caller's rate (0 for none) with the expected result. Engine
// containers keep their stored duration whatever rate is passed: 300 ms stays 300 at rate 10. AVI
// files derive it: 2 frames at 4 per second last 500 ms, and at the caller's 20 per second 100 ms.
TEST(MovieHeader, KindsAndRefusals) {
    const Bytes pic = fakePicture(20);
    struct Case {
        const char* name;
        Bytes file;
        int fps;
        MovieHeaderResult result;
        // Compared only in the rows that expect Ok; the zeros in the refusal rows are filler.
        uint32_t frames, durationMs;
    } cases[] = {
        {"mjpg", mjpgContainer({pic, pic, pic}, 300, 8, 4), 0, MovieHeaderResult::Ok, 3, 300},
        {"mjpg with a caller's rate", mjpgContainer({pic, pic, pic}, 300, 8, 4), 10,
         MovieHeaderResult::Ok, 3, 300},
        {"avi at its own rate", aviFile({pic, pic}, 4, 8, 4), 0, MovieHeaderResult::Ok, 2, 500},
        {"avi at the caller's rate", aviFile({pic, pic}, 4, 8, 4), 20, MovieHeaderResult::Ok, 2,
         100},
        {"avi DIVX", aviFile({pic}, 4, 8, 4, "DIVX"), 0, MovieHeaderResult::NotMjpgAvi, 0, 0},
        {"avi rate 0", aviFile({pic}, 0, 8, 4), 0, MovieHeaderResult::NoDuration, 0, 0},
        {"unknown", Bytes("WXYZ") + Bytes(60, '\0'), 0, MovieHeaderResult::UnknownKind, 0, 0},
        {"empty", Bytes(), 0, MovieHeaderResult::TooShort, 0, 0},
        {"short engine header", Bytes("MJPG") + Bytes(30, '\0'), 0, MovieHeaderResult::TooShort,
         0, 0},
        {"short avi header", Bytes("RIFF") + Bytes(100, '\0'), 0, MovieHeaderResult::TooShort, 0,
         0},
        {"no frames", engineHeader("MJPG", 0, 100, 0, 8, 4, 0), 0, MovieHeaderResult::NoFrames,
         0, 0},
        {"no duration", engineHeader("MJPG", 0, 0, 3, 8, 4, 0), 0, MovieHeaderResult::NoDuration,
         0, 0},
        {"zero width", engineHeader("THOR", 0, 100, 3, 0, 4, 0), 0, MovieHeaderResult::BadSize,
         0, 0},
        {"huge height", engineHeader("THOR", 0, 100, 3, 8, 0x80000000u, 0), 0,
         MovieHeaderResult::BadSize, 0, 0},
        {"sound past the end", engineHeader("MJPG", 0, 100, 3, 8, 4, 1000), 0,
         MovieHeaderResult::SoundOutside, 0, 0},
        {"2^31 frames is only a number", engineHeader("THOR", 0, 1000, 0x80000000u, 8, 4, 0), 0,
         MovieHeaderResult::Ok, 0x80000000u, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieHeader h;
        EXPECT_EQ(parseMovieHeader(bytesOf(c.file), c.file.size(), c.fps, h), c.result);
        // After a refusal the frame count and duration are not checked, so the loop moves on.
        if (c.result != MovieHeaderResult::Ok) continue;
        EXPECT_EQ(h.frames, c.frames);
        EXPECT_EQ(h.durationMs, c.durationMs);
    }
}

// Checks where the payload begins. The engine header takes 44 bytes, so 10 bytes of sound put the
// first frame chunk at 44 + 10 = 54.
TEST(MovieHeader, FieldsAndTheSoundPart) {
    const Bytes sound(10, 's');
    Bytes file = mjpgContainer({fakePicture(20)}, 500, 100, 50, sound);
    MovieHeader h;
    ASSERT_EQ(parseMovieHeader(bytesOf(file), file.size(), 0, h), MovieHeaderResult::Ok);
    EXPECT_EQ(h.kind, MovieKind::MotionJpeg);
    EXPECT_EQ(h.width, 100u);
    EXPECT_EQ(h.height, 50u);
    EXPECT_EQ(h.soundLength, 10u);
    EXPECT_EQ(h.firstFrame, 54u);

    // A Theora container's stream starts after the sound part and is cut to the file.
    Bytes thor = engineHeader("THOR", 5000, 1000, 30, 64, 32, 4) + "ssss" + "OggS...";
    // The header claims 5000 data bytes, but the file has 44 + 4 + 7 = 55. The stream starts at 48
    // and its length must come out as the 7 bytes really there.
    ASSERT_EQ(parseMovieHeader(bytesOf(thor), thor.size(), 0, h), MovieHeaderResult::Ok);
    EXPECT_EQ(h.kind, MovieKind::Theora);
    EXPECT_EQ(h.firstFrame, 48u);
    EXPECT_EQ(h.streamLength, 7u);

    Bytes divx = aviFile({fakePicture(4)}, 4, 8, 4, "DIVX");
    // A refused codec still leaves its code in the header for error messages to use. The bytes D I
    // V X (44 49 56 58) read as a little-endian word give 58564944, last letter first.
    ASSERT_EQ(parseMovieHeader(bytesOf(divx), divx.size(), 0, h), MovieHeaderResult::NotMjpgAvi);
    EXPECT_EQ(fourccHex(h.fourcc), "58564944");
}

TEST(MovieChunks, BothLayoutsAndRepeats) {
    // The odd size of 7 matters: in the AVI layout it forces a pad byte, which the reader must
    // skip to find the next chunk. The second picture has PNG start bytes, so both kinds are
    // accepted in one movie.
    const Bytes a = fakePicture(7), b = fakePicture(12, true);
    // Both bodies sit behind the same MJPG header, so the reader has to tell the layouts apart
    // from the chunks themselves.
    for (bool engineLayout : {false, true}) {
        SCOPED_TRACE(engineLayout ? "engine layout" : "avi layout");
        Bytes body;
        appendChunk(body, a, engineLayout);
        appendChunk(body, Bytes(), engineLayout);  // size 0 repeats frame 0
        appendChunk(body, b, engineLayout);
        const Bytes file = engineHeader("MJPG", 0, 300, 3, 8, 4, 0) + body;
        MovieHeader h;
        ASSERT_EQ(parseMovieHeader(bytesOf(file), file.size(), 0, h), MovieHeaderResult::Ok);
        const FrameTable t = buildFrameTable(bytesOf(file), h);
        EXPECT_TRUE(t.issues.empty());
        ASSERT_EQ(t.frames.size(), 3u);
        // The offset points at the picture, past the chunk header: 44 + 8 = 52 in the AVI layout,
        // 44 + 12 = 56 with the extra word.
        EXPECT_EQ(t.frames[0].offset, 44u + (engineLayout ? 12 : 8));
        EXPECT_EQ(t.frames[0].size, 7u);
        EXPECT_EQ(t.frames[1].offset, t.frames[0].offset);
        // Fails if the reader lost its place after the padded or the empty chunk. In the AVI
        // layout this picture starts at 76: 52 + 7 + 1 pad + 8 for the empty chunk + 8 for its own
        // header.
        EXPECT_EQ(file.substr(t.frames[2].offset, t.frames[2].size), b);
    }
}

TEST(MovieChunks, BadChunksStayInsideTheFile) {
    const Bytes pic = fakePicture(16);
    struct Case {
        const char* name;
        Bytes body;
        size_t frames;
        ChunkIssue::Kind issue;
        bool hasIssue;
    } cases[] = {
        {"end marker", [&] {
             // The picture after the marker must not be counted. The issue kind in this row is not
             // compared, since hasIssue is false.
             Bytes b;
             appendChunk(b, pic, true);
             b += "EOF ";
             append32(b, 0);
             appendChunk(b, pic, true);
             return b;
         }(),
         1, ChunkIssue::Truncated, false},
        {"unknown id is still a frame", [&] {
             // The picture's start bytes decide that this is a frame; the odd id is only reported.
             Bytes b;
             appendChunk(b, pic, true, "01wb");
             return b;
         }(),
         1, ChunkIssue::UnknownId, true},
        {"no picture", [&] {
             Bytes b;
             appendChunk(b, Bytes(16, 'z'), true);
             return b;
         }(),
         0, ChunkIssue::NoPicture, true},
        {"size beyond the file", [&] {
             // The first chunk is whole and must survive, while the second claims about 2 GB with
             // 16 bytes behind it.
             Bytes b;
             appendChunk(b, pic, true);
             b += "00dc";
             append32(b, 0);
             append32(b, 0x7FFFFFF0);
             b += pic;
             return b;
         }(),
         1, ChunkIssue::Truncated, true},
        {"size of 2^32-1 in avi layout", [&] {
             // The picture would start at 52, and 52 + 0xFFFFFFFF wraps to 51 in 32 bits, which
             // looks like an end inside the file. The bounds check must not be fooled by that.
             Bytes b = "00dc";
             append32(b, 0xFFFFFFFF);
             b += pic;
             return b;
         }(),
         0, ChunkIssue::Truncated, true},
        {"repeat before any frame", [&] {
             // An empty chunk repeats the previous frame, and here there is none to repeat.
             Bytes b;
             appendChunk(b, Bytes(), false);
             return b;
         }(),
         0, ChunkIssue::NoPicture, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header says 3 frames in every row, so the table's size must come from the chunks
        // found.
        const Bytes file = engineHeader("MJPG", 0, 300, 3, 8, 4, 0) + c.body;
        MovieHeader h;
        ASSERT_EQ(parseMovieHeader(bytesOf(file), file.size(), 0, h), MovieHeaderResult::Ok);
        const FrameTable t = buildFrameTable(bytesOf(file), h);
        EXPECT_EQ(t.frames.size(), c.frames);
        // Widened to 64 bits before adding, so that the test's own sum cannot wrap and hide a bad
        // entry.
        for (const FrameRef& f : t.frames) EXPECT_LE(uint64_t(f.offset) + f.size, file.size());
        // An assertion, because issues[0] below may be read only when the list is not empty.
        ASSERT_EQ(!t.issues.empty(), c.hasIssue);
        if (c.hasIssue) {
            EXPECT_EQ(t.issues[0].kind, c.issue);
        }
    }
}

TEST(MovieSchedule, FrameNIsDueAtNTimesDOverF) {
    // 300 frames in 10000 ms: frame n from n * 100 / 3 ms on.
    struct Case {
        // The due frame is elapsed * 300 / 10000 rounded down: 33 ms gives 0.99 and so frame 0, 34
        // ms gives 1.02 and so frame 1. Times before the start give -1, and times past the end
        // stay on the last frame, 299.
        int64_t elapsed, frame;
    } cases[] = {{-1, -1},  {0, 0},      {33, 0},      {34, 1},   {66, 1},
                 {67, 2},   {3333, 99},  {3334, 100},  {9966, 298}, {9967, 299},
                 {20000, 299}};
    for (const Case& c : cases) {
        EXPECT_EQ(dueFrame(c.elapsed, 300, 10000), c.frame) << "at " << c.elapsed << " ms";
    }
    // No overflow with the largest counts and times.
    EXPECT_EQ(dueFrame(0xFFFFFFFFll, 0x80000000u, 0xFFFFFFFFu), 0x7FFFFFFF);
}

}  // namespace
}  // namespace tsumugi::test
