// Makes the demo game's movie sources from its title picture: an Ogg Theora opening in which
// the title art comes together behind a sweeping thread, and the numbered PNG frames of a
// shimmering red thread. tsumugi-pack then wraps them in the engine's containers.
#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/codec.h"
#include "image/image_buffer.h"

namespace {

// Builds both movie sources in one run. main loads the title picture and hands it to writeOpening,
// which computes each frame in RGB, converts it to 4:2:0 planes, feeds them to the Theora encoder
// and gathers the Ogg pages in a string written out at the end. writeShimmer needs no input
// picture and saves its frames as separate PNGs. Both shape their fades with smooth and round
// their samples with byte.
constexpr int kFrames = 36, kFps = 24;

// Eased ramp from 0 at a to 1 at b, flat outside; a must differ from b, since their difference is
// the divisor.
double smooth(double a, double b, double v) {
    const double t = std::clamp((v - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Without flush only pages that libogg considers full come out, so a tail can stay queued; flush
// forces it out. The page points into the stream's own buffers, so it is copied before the next
// call.
void appendPages(std::string& out, ogg_stream_state& os, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    }
}

uint8_t byte(double v) {
    return uint8_t(std::clamp(std::lround(v), 0l, 255l));
}

// Frame n: the picture shows where the sweep has passed (left to right, a little slanted),
// a bright thread runs along the sweep's front, the rest is dark.
bool writeOpening(const ImageBuffer& title, const std::string& path) {
    const int w = title.width, h = title.height;
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16-pixel macroblocks, so the frame is rounded up (1270 becomes 1280)
    // while pic_width and pic_height keep the visible size.
    info.frame_width = uint32_t((w + 15) & ~15);
    info.frame_height = uint32_t((h + 15) & ~15);
    info.pic_width = uint32_t(w);
    info.pic_height = uint32_t(h);
    info.pixel_fmt = TH_PF_420;
    info.fps_numerator = kFps;
    info.fps_denominator = 1;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.quality = 40;
    info.keyframe_granule_shift = 6;
    th_enc_ctx* enc = th_encode_alloc(&info);
    // Read before th_info_clear wipes the fields; every plane size and stride below depends on
    // them.
    const int fw = int(info.frame_width), fh = int(info.frame_height);
    th_info_clear(&info);
    if (!enc) return false;
    ogg_stream_state os;
    ogg_stream_init(&os, 0x3D1A);
    std::string out;
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    while (th_encode_flushheader(enc, &comment, &packet) > 0) {
        ogg_stream_packetin(&os, &packet);
        // The Ogg mapping wants the identification header alone on the first page, hence the flush
        // right after it.
        if (packet.b_o_s) appendPages(out, os, true);
    }
    // Ends the header pages here, so that the first video packet starts on a fresh page.
    appendPages(out, os, true);
    th_comment_clear(&comment);
    std::vector<double> r(size_t(w) * h), g(r.size()), b(r.size());
    // Starts as video black (luma 16, neutral chroma 128). The loops below write only the picture
    // area, so the padding up to the frame size stays black.
    std::vector<uint8_t> y(size_t(fw) * fh, 16), cb(size_t(fw / 2) * (fh / 2), 128),
        cr(cb.size(), 128);
    for (int n = 0; n < kFrames; ++n) {
        // Sweep position, from -0.1 at frame 0 to 1.25 at frame 35. Since key stays below 1, the
        // last frame shows the whole picture.
        const double t = 1.35 * n / (kFrames - 1) - 0.1;
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                // The moment the sweep reaches this pixel. The row term gives the slant: the
                // bottom left corner lights up about when the top row does a quarter of the way
                // across.
                const double key = 0.8 * x / w + 0.2 * row / h;
                // Fades in over the 0.12 before the thread arrives and is complete once t reaches
                // key.
                const double shown = smooth(key - 0.12, key, t);
                const double thread = std::exp(-std::pow((t - key) * 90.0, 2.0)) *
                                      (t < 1.2 ? 1.0 : 0.0);
                const uint32_t p = title.pixels[size_t(row) * w + x];
                const size_t i = size_t(row) * w + x;
                r[i] = (p >> 16 & 255) * shown + 230 * thread;
                g[i] = (p >> 8 & 255) * shown + 60 * thread;
                b[i] = (p & 255) * shown + 70 * thread;
                // BT.601 studio range: white gives 16 + 219 = 235. Where the thread adds to a
                // bright picture the sum can pass 255, and byte clamps the result.
                y[size_t(row) * fw + x] =
                    byte(16 + (65.481 * r[i] + 128.553 * g[i] + 24.966 * b[i]) / 255);
            }
        for (int row = 0; row < h / 2; ++row)
            for (int x = 0; x < w / 2; ++x) {
                double rr = 0, gg = 0, bb = 0;
                // Averages a 2x2 block, d / 2 choosing the row and d % 2 the column. Channels are
                // capped at 255 first, so the thread's overshoot does not skew the hue.
                for (int d = 0; d < 4; ++d) {
                    const size_t i = size_t(row * 2 + d / 2) * w + x * 2 + d % 2;
                    rr += std::min(r[i], 255.0) / 4, gg += std::min(g[i], 255.0) / 4,
                        bb += std::min(b[i], 255.0) / 4;
                }
                cb[size_t(row) * (fw / 2) + x] =
                    byte(128 + (-37.797 * rr - 74.203 * gg + 112.0 * bb) / 255);
                cr[size_t(row) * (fw / 2) + x] =
                    byte(128 + (112.0 * rr - 93.786 * gg - 18.214 * bb) / 255);
            }
        th_ycbcr_buffer buffer;
        buffer[0] = {fw, fh, fw, y.data()};
        buffer[1] = {fw / 2, fh / 2, fw / 2, cb.data()};
        buffer[2] = {fw / 2, fh / 2, fw / 2, cr.data()};
        if (th_encode_ycbcr_in(enc, buffer) != 0) return false;
        // The flag on the last frame lets the encoder mark its final packet as the end of the
        // stream.
        while (th_encode_packetout(enc, n == kFrames - 1, &packet) > 0) {
            ogg_stream_packetin(&os, &packet);
            appendPages(out, os, false);
        }
    }
    appendPages(out, os, true);
    ogg_stream_clear(&os);
    th_encode_free(enc);
    // Opened only after encoding has succeeded, so an encoder failure leaves an existing file
    // untouched.
    std::ofstream file(path, std::ios::binary);
    return bool(file.write(out.data(), std::streamsize(out.size())));
}

// Eight frames of a red thread with a glint running along it; transparent around it.
bool writeShimmer(const std::string& dir) {
    constexpr int w = 360, h = 16, frames = 8;
    for (int n = 0; n < frames; ++n) {
        ImageBuffer* image = createImage(w, h, 32);
        // Moves 60 pixels a frame, from -30 to 390, so the glint enters and leaves beyond the
        // edges; one more step would equal the start plus the 480-pixel period.
        const double glint = (n + 0.5) / frames * (w + 120) - 60;
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                const double wave = h / 2.0 + 2.0 * std::sin(x / 28.0);
                // Opaque within 1.2 pixels of the wave's centre, then fading to nothing at 2.2,
                // which smooths the edge.
                const double core = std::clamp(2.2 - std::abs(row + 0.5 - wave), 0.0, 1.0);
                const double ends = smooth(0, 30, x) * smooth(0, 30, w - x);
                const double shine = std::exp(-std::pow((x - glint) / 26.0, 2.0));
                const double a = core * ends;
                // Alpha sits in the top byte and the colour is not multiplied by it.
                image->pixels[size_t(row) * w + x] =
                    uint32_t(byte(255 * a)) << 24 | uint32_t(byte(200 + 55 * shine)) << 16 |
                    uint32_t(byte(40 + 200 * shine)) << 8 | byte(50 + 170 * shine);
            }
        const std::string path = dir + "/thread" + std::to_string(n) + ".png";
        const bool ok = saveImage(path.c_str(), image, kSavePng, 32, 9, 0) == 1;
        // Freed before the result is tested, so the failure return needs no cleanup of its own.
        freeImage(&image);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: make_demo_movie TITLE.png OPENING.ogv SHIMMER_DIR\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ImageBuffer* title = loadImage(bytes.data(), uint32_t(bytes.size()));
    if (!title) {
        std::fprintf(stderr, "make_demo_movie: cannot read %s\n", argv[1]);
        return 1;
    }
    // The shimmer frames are attempted only if the opening was written.
    const bool ok = writeOpening(*title, argv[2]) && writeShimmer(argv[3]);
    freeImage(&title);
    if (!ok) std::fputs("make_demo_movie: cannot write the movies\n", stderr);
    return ok ? 0 : 1;
}
