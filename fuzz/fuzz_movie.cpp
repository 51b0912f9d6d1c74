// The movie container readers: the header of any kind (the first byte also picks a caller's
// frame rate), then the frame table of the motion-JPEG kinds; every frame it gives must lie
// inside the input, and reading each chunk again must agree with the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "movie/movie_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tsumugi;
    const int fps = size > 0 ? data[0] % 4 * 15 : 0;  // 0 (the file's own), 15, 30 or 45
    MovieHeader header;
    if (parseMovieHeader(data, size, fps, header) != MovieHeaderResult::Ok) return 0;
    if (header.dataEnd > size) std::abort();
    if (header.kind == MovieKind::Theora) {
        if (uint64_t(header.firstFrame) + header.streamLength > size) std::abort();
        return 0;
    }
    const FrameTable table = buildFrameTable(data, header);
    if (table.frames.size() > header.frames) std::abort();
    for (const FrameRef& f : table.frames) {
        if (uint64_t(f.offset) + f.size > size) std::abort();
        if (!isPictureStart(data + f.offset, f.size)) std::abort();
    }
    (void)dueFrame(int64_t(size) * 37, header.frames, header.durationMs);
    return 0;
}
