// Plates for buttons and choices, the message window, the name box and the click mark.
// Everything outside a plate's rounded shape stays fully transparent: buttons are hit-tested
// by the alpha of their image.
#include "pictures.h"

namespace tsumugi::demo_art {
namespace {

struct PlateStyle {
    Colour top, bottom;  // body gradient
    Colour border;
    double sheen;      // strength of the light on the upper half
    double innerGlow;  // strength of the light along the inside of the border
};

// A rounded plate with a lit upper half and a thin border kept inside the shape.
void plate(Canvas& c, Box b, double r, const PlateStyle& s) {
    const auto shape = [=](double x, double y) { return roundRect(x, y, b, r); };
    fill(c, b, shape, vertical(s.top, s.bottom, b.top, b.bottom));
    if (s.innerGlow > 0)
        fill(c, b, shape, [&](double x, double y) {
            const double depth = -shape(x, y);
            return withAlpha(s.border, s.innerGlow * std::exp(-depth / 5));
        });
    const Box upper{b.left + 3, b.top + 3, b.right - 3, (b.top + b.bottom) / 2};
    fill(
        c, upper, [=](double x, double y) { return roundRect(x, y, upper, r - 3); },
        [&](double, double y) {
            const double t = (y - upper.top) / (upper.bottom - upper.top);
            return withAlpha(hex(0xFFFFFF), s.sheen * (1 - t));
        });
    fill(
        c, b, [&](double x, double y) { return ring(shape(x, y) + 1.0, 1.5); }, solid(s.border));
}

// A small bead of thread colour with a glint.
void bead(Canvas& c, double cx, double cy, double r, Colour colour) {
    fill(
        c, {cx - r, cy - r, cx + r, cy + r},
        [=](double x, double y) { return circle(x, y, cx, cy, r); },
        [=](double, double y) {
            return mix(lit(colour, 1.3), lit(colour, 0.7), clamp01((y - cy + r) / (2 * r)));
        });
    glow(c, cx - r * 0.35, cy - r * 0.35, r * 0.6, hex(0xFFFFFF, 0.8));
}

// A diamond (a square on its corner) of half-diagonal r.
void diamond(Canvas& c, double cx, double cy, double r, Colour colour) {
    fill(
        c, {cx - r, cy - r, cx + r, cy + r},
        [=](double x, double y) {
            return (std::fabs(x - cx) + std::fabs(y - cy) - r) / std::sqrt(2.0);
        },
        solid(colour));
}

// Running stitches along a horizontal line.
void stitches(Canvas& c, double x0, double x1, double y, Colour colour) {
    for (double x = x0; x + 8 <= x1; x += 16)
        fill(
            c, {x, y - 1, x + 8, y + 1},
            [=](double px, double py) { return capsule(px, py, x + 1, y, x + 7, y, 0.8, 0.8); },
            solid(colour));
}

// The message window's three threads, red, blue and gold, 4 pixels apart from row y0 down,
// running from x0 to x1 and fading at their ends.
void windowThreads(Canvas& c, double x0, double x1, double y0) {
    const Colour threads[3] = {hex(0xC8443C), hex(0x4A78C8), hex(0xE0B040)};
    for (int i = 0; i < 3; ++i) {
        const double y = y0 + i * 4.0;
        fill(
            c, {x0, y - 2, x1, y + 2},
            [=](double x, double py) { return capsule(x, py, x0, y, x1, y, 1.2, 1.2); },
            [&](double x, double) {
                const double edge = std::min(x - x0, x1 - x);
                return withAlpha(threads[i], 0.85 * smoothstep(0, 240, edge));
            });
    }
}

}  // namespace

Canvas buttonPlate() {
    Canvas c(720, 64);
    const PlateStyle normal{hex(0x3A4272, 0.94), hex(0x1E2348, 0.94), hex(0xD8CBA4, 0.75), 0.14, 0};
    const PlateStyle hover{hex(0xC0703A), hex(0x7C3424), hex(0xFFE4A6), 0.24, 0.35};
    for (int cell = 0; cell < 2; ++cell) {
        const double ox = cell * 360.0;
        plate(c, {ox + 2, 2, ox + 358, 62}, 16, cell ? hover : normal);
        const Colour gold = cell ? hex(0xFFD870) : hex(0xC8A860, 0.8);
        bead(c, ox + 22, 32, 4, gold);
        bead(c, ox + 338, 32, 4, gold);
    }
    return c;
}

Canvas choicePlate() {
    Canvas c(1440, 64);
    const PlateStyle normal{hex(0x2A3A54, 0.90), hex(0x172338, 0.90), hex(0xCFC4A8, 0.65), 0.10, 0};
    const PlateStyle hover{hex(0xB24C4C), hex(0x6E2638), hex(0xFFE0A0), 0.22, 0.35};
    for (int cell = 0; cell < 2; ++cell) {
        const double ox = cell * 720.0;
        const Box b{ox + 2, 2, ox + 718, 62};
        plate(c, b, 12, cell ? hover : normal);
        const Colour thread = cell ? hex(0xFFE0A0, 0.8) : hex(0xE8DCC0, 0.3);
        stitches(c, b.left + 40, b.right - 40, b.top + 8, thread);
        stitches(c, b.left + 40, b.right - 40, b.bottom - 8, thread);
        const Colour gold = cell ? hex(0xFFD870) : hex(0xC8A860, 0.8);
        diamond(c, b.left + 22, 32, 7, gold);
        diamond(c, b.right - 22, 32, 7, gold);
    }
    return c;
}

Canvas messageWindow() {
    Canvas c(1200, 220);
    const Box b{1, 1, 1199, 219};
    plate(c, b, 18, {hex(0x161A32, 0.80), hex(0x0A0C1C, 0.88), hex(0xE4D8BC, 0.80), 0.05, 0});
    fill(
        c, b, [&](double x, double y) { return ring(roundRect(x, y, b, 18) + 6, 1); },
        solid(hex(0xE4D8BC, 0.18)));
    // Three threads, red, blue and gold, run along the foot and fade at their ends.
    windowThreads(c, 40, 1160, 203);
    return c;
}

Canvas nameBox() {
    Canvas c(260, 48);
    const Box b{1, 1, 259, 47};
    plate(c, b, 12, {hex(0x4C2438, 0.93), hex(0x2A1222, 0.93), hex(0xE8C878, 0.90), 0.10, 0.15});
    fill(
        c, b, [&](double x, double y) { return ring(roundRect(x, y, b, 12) + 4.5, 1); },
        solid(hex(0xE8C878, 0.25)));
    return c;
}

Canvas clickMark() {
    Canvas c(24, 24);
    const std::vector<Point> arrow{{5.5, 7}, {18.5, 7}, {12, 17.5}};
    const auto shape = [&](double x, double y) { return polygon(x, y, arrow) - 1.5; };
    fill(
        c, {0, 0, 24, 24}, [&](double x, double y) { return shape(x, y) - 1.6; },
        solid(hex(0x241818, 0.75)));
    fill(c, {0, 0, 24, 24}, shape, vertical(hex(0xFFF4D8), hex(0xE0A840), 6, 18));
    fill(
        c, {0, 0, 24, 24}, [&](double x, double y) { return circle(x, y, 10, 9, 1.6); },
        solid(hex(0xFFFFFF, 0.8)));
    return c;
}

Canvas slotPlate() {
    Canvas c(1160, 156);
    const PlateStyle normal{hex(0x2A3A54, 0.92), hex(0x172338, 0.92), hex(0xCFC4A8, 0.65), 0.08, 0};
    const PlateStyle hover{hex(0x8E3C44), hex(0x4E1C2C), hex(0xFFE0A0), 0.16, 0.35};
    for (int cell = 0; cell < 2; ++cell) {
        const double ox = cell * 580.0;
        const Box b{ox + 2, 2, ox + 578, 154};
        plate(c, b, 14, cell ? hover : normal);
        const Colour thread = cell ? hex(0xFFE0A0, 0.8) : hex(0xE8DCC0, 0.3);
        stitches(c, b.left + 252, b.right - 24, b.bottom - 9, thread);
        // The thumbnail's frame: an empty slot shows it dark.
        const Box shot{ox + 13, 14, ox + 239, 142};
        fill(c, shot, [&](double x, double y) { return roundRect(x, y, shot, 3); },
             solid(hex(0x080A16, 0.85)));
        fill(
            c, shot, [&](double x, double y) { return ring(roundRect(x, y, shot, 3) + 0.5, 1); },
            solid(cell ? hex(0xFFE0A0, 0.9) : hex(0xCFC4A8, 0.6)));
    }
    return c;
}

Canvas saveBackdrop() {
    Canvas c(1280, 720);
    cover(c, vertical(hex(0x10142A, 0.88), hex(0x06081A, 0.92), 0, 720));
    const Box b{16, 16, 1264, 704};
    fill(
        c, b, [&](double x, double y) { return ring(roundRect(x, y, b, 18), 1); },
        solid(hex(0xE4D8BC, 0.35)));
    // The window's three threads under the heading.
    windowThreads(c, 60, 1220, 78);
    return c;
}

// The wallpaper around the picture in full screen: a dark cloth crossed by a red and a blue
// thread, drawn so that its edges meet when it is tiled.
Canvas wallpaper() {
    constexpr int kSide = 64;
    Canvas c(kSide, kSide);
    cover(c, [](double x, double y) {
        const double weave = 0.5 + 0.5 * std::sin(x * 2 * M_PI / 8) * std::sin(y * 2 * M_PI / 8);
        return mix(hex(0x1C1830), hex(0x262040), weave);
    });
    // Distance to the nearest diagonal of period 64, so both threads wrap at the edges.
    const auto diagonal = [](double d) {
        const double m = std::fmod(d + kSide * 4, double(kSide));
        return std::min(m, kSide - m) / std::sqrt(2.0);
    };
    fill(
        c, {0, 0, kSide, kSide}, [&](double x, double y) { return diagonal(x - y) - 1.6; },
        solid(hex(0xB83040, 0.85)));
    fill(
        c, {0, 0, kSide, kSide}, [&](double x, double y) { return diagonal(x + y - 32) - 1.6; },
        solid(hex(0x3050B8, 0.85)));
    return c;
}

}  // namespace tsumugi::demo_art
