/*
 * Does the heavier pixel work of the demo pictures: compositing, PNG output, polygon distance,
 * noise and three effects. Pixels stay premultiplied in memory; saving is the step that turns them
 * into straight bytes. Glow and vignette hand a paint function to fill or cover and so end in
 * blend, while the outline reads one canvas and builds another. The polygon distance is negative
 * inside, as fill expects.
 */
#include "canvas.h"

#include <array>
#include <cstdio>

#include "image/codec.h"
#include "image/image_buffer.h"

namespace tsumugi::demo_art {

void Canvas::draw(const Canvas& top, int x, int y) {
    for (int ty = 0; ty < top.h_; ++ty)
        for (int tx = 0; tx < top.w_; ++tx) {
            const int dx = x + tx, dy = y + ty;
            if (dx < 0 || dy < 0 || dx >= w_ || dy >= h_) continue;
            const float* s = &top.px_[(size_t(ty) * top.w_ + tx) * 4];
            float* d = &px_[(size_t(dy) * w_ + dx) * 4];
            const float keep = 1 - s[3];
            // Both sides are premultiplied, so the source is added as it is and one formula serves
            // colour and alpha; an opaque source leaves nothing of the old pixel.
            for (int i = 0; i < 4; ++i) d[i] = s[i] + d[i] * keep;
        }
}

bool Canvas::save(const std::string& path, bool alpha) const {
    ImageBuffer* image = createImage(w_, h_, alpha ? 32 : 24);
    if (!image) return false;
    const auto byte = [](float v) { return uint32_t(clamp01(v) * 255.0f + 0.5f); };
    for (size_t i = 0; i < size_t(w_) * h_; ++i) {
        const float* p = &px_[i * 4];
        // Un-premultiply; an opaque picture is taken as drawn over black.
        const float a = alpha ? p[3] : 1.0f;
        // Zero alpha has no colour to recover, and 0 avoids the division. A stored red of 0.25 at
        // alpha 0.5 becomes 0.5, written as byte 128.
        const float k = a > 0 ? 1 / a : 0;
        image->pixels[i] =
            byte(a) << 24 | byte(p[0] * k) << 16 | byte(p[1] * k) << 8 | byte(p[2] * k);
    }
    // Level 3: the higher levels take twice the time or more for a fifth less size.
    const bool ok = saveImage(path.c_str(), image, kSavePng, 0, 3, 0) == 1;
    if (!ok) std::fprintf(stderr, "make_demo_art: cannot write %s\n", path.c_str());
    freeImage(&image);
    return ok;
}

double polygon(double x, double y, const std::vector<Point>& v) {
    double d = 1e18;
    bool inside = false;
    // j trails i and starts at the last point, so the closing edge is included without repeating
    // the first point in the list.
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        const double ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
        const double wx = x - v[i].x, wy = y - v[i].y;
        // Place of the nearest point on the edge, 0 at v[i] and 1 at v[j]; the clamp lets the
        // corner count for points beyond either end.
        const double h = clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey));
        d = std::min(d, length(wx - ex * h, wy - ey * h));
        // Crossing count along a horizontal ray decides inside/outside.
        if ((v[i].y > y) != (v[j].y > y) && x < v[i].x + ex * (y - v[i].y) / ey) inside = !inside;
    }
    return inside ? -d : d;
}

Box bounds(const std::vector<Point>& points) {
    Box b{1e18, 1e18, -1e18, -1e18};
    for (const Point& p : points) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

double hash01(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // 24 bits divided by 2^24 stay below 1, so the direction index in noise() stops at 15.
    return (h & 0xFFFFFF) / double(0x1000000);
}

// Gradient noise: value noise shows the lattice as visible squares.
double noise(double x, double y, uint32_t seed) {
    // floor, unlike truncation, keeps the fraction in 0..1 left of zero: x = -0.25 gives cell -1
    // and fx 0.75.
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    // Sixteen gradient directions are plenty and spare the trigonometry.
    static const auto directions = [] {
        std::array<Point, 16> d{};
        for (int i = 0; i < 16; ++i)
            d[i] = {std::cos(i * 0.39269908169872414), std::sin(i * 0.39269908169872414)};
        return d;
    }();
    const auto corner = [&](int cx, int cy) {
        const Point& g = directions[int(hash01(ix + cx, iy + cy, seed) * 16)];
        return g.x * (fx - cx) + g.y * (fy - cy);
    };
    const auto ease = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    const double u = ease(fx), v = ease(fy);
    const double top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u;
    const double bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u;
    return clamp01(0.5 + 0.7 * (top + (bottom - top) * v));
}

void glow(Canvas& canvas, double cx, double cy, double radius, Colour c) {
    fill(
        canvas, {cx - radius, cy - radius, cx + radius, cy + radius},
        [&](double x, double y) { return circle(x, y, cx, cy, radius); },
        [&](double x, double y) {
            // Falls off as a square: half way to the rim a quarter of the alpha is left.
            const double t = 1 - length(x - cx, y - cy) / radius;
            return withAlpha(c, c.a * t * t);
        });
}

void vignette(Canvas& canvas, double strength) {
    const double cx = canvas.width() / 2.0, cy = canvas.height() / 2.0;
    const double reach = length(cx, cy);
    cover(canvas, [&](double x, double y) {
        const double t = smoothstep(0.45, 1.05, length(x - cx, (y - cy) * 1.3) / reach);
        return withAlpha(hex(0x000000), strength * t);
    });
}

Canvas outlined(const Canvas& figure, int radius, Colour c) {
    const int w = figure.width(), h = figure.height(), side = 2 * radius + 1;
    // Nearer neighbours count fully, the rim of the disc fades out.
    std::vector<float> reach(size_t(side) * side);
    // For radius 2 the table is 5 by 5: the centre gets 1, a distance of 2 gets 0.5 and the
    // corners get 0.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            reach[(dy + radius) * side + dx + radius] =
                float(1 - smoothstep(radius - 0.5, radius + 0.5, length(dx, dy)));
    Canvas out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float best = 0;
            // The ranges stop at the canvas edge because alphaAt does not check its coordinates.
            for (int dy = std::max(-radius, -y); dy <= std::min(radius, h - 1 - y); ++dy)
                for (int dx = std::max(-radius, -x); dx <= std::min(radius, w - 1 - x); ++dx)
                    best = std::max(best, figure.alphaAt(x + dx, y + dy) *
                                              reach[(dy + radius) * side + dx + radius]);
            out.blend(x, y, c, best);
        }
    // Goes on last, so that the figure covers the part of the line colour lying inside its
    // silhouette.
    out.draw(figure, 0, 0);
    return out;
}

}  // namespace tsumugi::demo_art
