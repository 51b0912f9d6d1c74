// A small floating-point canvas for the demo game's pictures: shapes are given as signed
// distances (negative inside), so every edge comes out anti-aliased, or as soft as asked.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tsumugi::demo_art {

// Straight (not premultiplied) colour, each channel 0..1.
struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

constexpr Colour hex(uint32_t rgb, float alpha = 1.0f) {
    return {float(rgb >> 16 & 255) / 255.0f, float(rgb >> 8 & 255) / 255.0f,
            float(rgb & 255) / 255.0f, alpha};
}

// Lengths here are small, so the plain formula is safe, and much faster than std::hypot.
inline double length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

inline double clamp01(double v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

inline double smoothstep(double edge0, double edge1, double v) {
    const double t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

inline Colour mix(const Colour& from, const Colour& to, double t) {
    const float k = float(t);
    return {from.r + (to.r - from.r) * k, from.g + (to.g - from.g) * k,
            from.b + (to.b - from.b) * k, from.a + (to.a - from.a) * k};
}

// Scales the brightness, keeping alpha.
inline Colour lit(const Colour& c, double factor) {
    const auto f = [&](float v) { return float(clamp01(v * factor)); };
    return {f(c.r), f(c.g), f(c.b), c.a};
}

inline Colour withAlpha(Colour c, double alpha) {
    c.a = float(alpha);
    return c;
}

class Canvas {
  public:
    Canvas(int width, int height) : w_(width), h_(height), px_(size_t(width) * height * 4, 0.0f) {}

    int width() const { return w_; }
    int height() const { return h_; }

    // Source-over: the colour covers `coverage` of the pixel.
    void blend(int x, int y, const Colour& c, double coverage) {
        const float a = c.a * float(coverage);
        if (a <= 0) return;
        float* p = &px_[(size_t(y) * w_ + x) * 4];
        const float keep = 1 - a;
        p[0] = c.r * a + p[0] * keep;
        p[1] = c.g * a + p[1] * keep;
        p[2] = c.b * a + p[2] * keep;
        p[3] = a + p[3] * keep;
    }

    float alphaAt(int x, int y) const { return px_[(size_t(y) * w_ + x) * 4 + 3]; }

    // Draws `top` over this canvas at (x, y).
    void draw(const Canvas& top, int x, int y);

    // Writes a PNG: 32-bit with alpha, or opaque 24-bit.
    bool save(const std::string& path, bool alpha) const;

  private:
    int w_, h_;
    std::vector<float> px_;  // premultiplied r, g, b, a
};

struct Box {
    double left, top, right, bottom;
};

// Paints the region where distance(x, y) < 0 with paint(x, y). The edge ramps over `soft`
// pixels: 1 gives a plain anti-aliased edge, more a feathered one. Only `box` (the shape's
// bounds) is visited, widened by the ramp.
template <class Distance, class Paint>
void fill(Canvas& canvas, Box box, Distance distance, Paint paint, double soft = 1.0) {
    const double grow = soft / 2 + 1;
    const int x0 = std::max(0, int(std::floor(box.left - grow)));
    const int y0 = std::max(0, int(std::floor(box.top - grow)));
    const int x1 = std::min(canvas.width(), int(std::ceil(box.right + grow)));
    const int y1 = std::min(canvas.height(), int(std::ceil(box.bottom + grow)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double fx = x + 0.5, fy = y + 0.5;
            double t = clamp01(0.5 - distance(fx, fy) / soft);
            if (t <= 0) continue;
            if (soft > 1) t = t * t * (3 - 2 * t);
            canvas.blend(x, y, paint(fx, fy), t);
        }
}

// Paints every pixel of the canvas.
template <class Paint>
void cover(Canvas& canvas, Paint paint) {
    fill(
        canvas, {0, 0, double(canvas.width()), double(canvas.height())},
        [](double, double) { return -1e9; }, paint);
}

inline auto solid(Colour c) {
    return [c](double, double) { return c; };
}

// A vertical gradient from `top` at y0 to `bottom` at y1.
inline auto vertical(Colour top, Colour bottom, double y0, double y1) {
    return [=](double, double y) { return mix(top, bottom, clamp01((y - y0) / (y1 - y0))); };
}

// Signed distances (negative inside).
inline double circle(double x, double y, double cx, double cy, double r) {
    return length(x - cx, y - cy) - r;
}

// Close to the true distance near the edge, which is all the anti-aliasing needs.
inline double ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double px = (x - cx) / rx, py = (y - cy) / ry;
    const double k0 = length(px, py);
    const double k1 = length(px / rx, py / ry);
    return k1 > 0 ? k0 * (k0 - 1) / k1 : -std::min(rx, ry);
}

inline double roundRect(double x, double y, Box b, double r) {
    const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    const double qx = std::fabs(x - cx) - ((b.right - b.left) / 2 - r);
    const double qy = std::fabs(y - cy) - ((b.bottom - b.top) / 2 - r);
    return length(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

// A stroke from a to b whose radius goes from ra to rb.
inline double capsule(double x, double y, double ax, double ay, double bx, double by, double ra,
                      double rb) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    const double h = len2 > 0 ? clamp01(((x - ax) * dx + (y - ay) * dy) / len2) : 0;
    return length(x - ax - dx * h, y - ay - dy * h) - (ra + (rb - ra) * h);
}

struct Point {
    double x, y;
};

double polygon(double x, double y, const std::vector<Point>& points);
Box bounds(const std::vector<Point>& points);

// A line of the given width along the edge of a shape.
inline double ring(double distance, double width) {
    return std::fabs(distance) - width / 2;
}

// Union that melts the two shapes together over about k pixels.
inline double smoothUnion(double a, double b, double k) {
    const double h = clamp01(0.5 + 0.5 * (b - a) / k);
    return b + (a - b) * h - k * h * (1 - h);
}

// Deterministic noise, 0..1: hash01 is white noise per lattice point, noise is smooth
// gradient noise with features about one unit wide.
double hash01(int x, int y, uint32_t seed);
double noise(double x, double y, uint32_t seed);

// A radial light: full `c` at the centre, fading to nothing at `radius`.
void glow(Canvas& canvas, double cx, double cy, double radius, Colour c);
// Darkens the corners.
void vignette(Canvas& canvas, double strength);
// Returns the figure with a soft dark line of about `radius` pixels around its silhouette.
Canvas outlined(const Canvas& figure, int radius, Colour c);

}  // namespace tsumugi::demo_art
