// Draws the demo game's pictures (so the repository carries no binary art): a dawn sky,
// a night sky, and a simple figure of the weaver, written as PNG into the given folder.
#include <cmath>
#include <cstdio>
#include <string>

#include "image/codec.h"
#include "image/image_buffer.h"

namespace {

uint32_t argb(int a, int r, int g, int b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

int mix(int from, int to, double t) { return int(from + (to - from) * t + 0.5); }

// A vertical gradient from `top` to `bottom` (r, g, b) with a few soft discs of light.
ImageBuffer* sky(int w, int h, const int top[3], const int bottom[3], bool stars) {
    ImageBuffer* image = createImage(w, h, 24);
    for (int y = 0; y < h; ++y) {
        const double t = double(y) / (h - 1);
        for (int x = 0; x < w; ++x)
            image->pixels[y * w + x] =
                argb(255, mix(top[0], bottom[0], t), mix(top[1], bottom[1], t), mix(top[2], bottom[2], t));
    }
    if (stars) {
        unsigned seed = 7;
        for (int i = 0; i < 160; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int x = int(seed >> 8) % w, y = int(seed >> 4) % (h / 2);
            image->pixels[y * w + x] = argb(255, 255, 255, 230);
        }
    }
    return image;
}

// The weaver: a round head and a robe, opaque inside, transparent around.
ImageBuffer* figure(int w, int h) {
    ImageBuffer* image = createImage(w, h, 32);
    const double cx = w / 2.0, headY = h * 0.18, headR = w * 0.16;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = 0;
            const double dx = x - cx, dy = y - headY;
            const double robeHalf = w * (0.18 + 0.28 * (y - h * 0.3) / (h * 0.7));
            if (dx * dx + dy * dy <= headR * headR)
                p = argb(255, 250, 220, 200);
            else if (y > h * 0.3 && std::fabs(dx) <= robeHalf)
                p = argb(255, 180, 40 + (y * 60) / h, 60);
            image->pixels[y * w + x] = p;
        }
    return image;
}

bool write(const std::string& dir, const char* name, ImageBuffer* image) {
    const std::string path = dir + "/" + name;
    const bool ok = saveImage(path.c_str(), image, kSavePng, 0, 9, 0) == 1;
    if (!ok) std::fprintf(stderr, "make_demo_art: cannot write %s\n", path.c_str());
    freeImage(&image);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_demo_art OUTDIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    const int dawnTop[3] = {60, 90, 170}, dawnBottom[3] = {250, 190, 140};
    const int nightTop[3] = {5, 10, 40}, nightBottom[3] = {40, 50, 100};
    const bool ok = write(dir, "sky_dawn.png", sky(1280, 720, dawnTop, dawnBottom, false)) &&
                    write(dir, "sky_night.png", sky(1280, 720, nightTop, nightBottom, true)) &&
                    write(dir, "tsumugi.png", figure(360, 600));
    return ok ? 0 : 1;
}
