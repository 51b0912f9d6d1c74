// The two characters, standing figures cut at the knee, with a dark line around their
// silhouettes so they read against any background.
#include <vector>

#include "pictures.h"

namespace tsumugi::demo_art {
namespace {

// The coordinates below are laid out for this size: the middle is x = 180, and robe and trousers
// run to y = 602, so their lower edge falls outside the picture.
constexpr int kWidth = 360, kHeight = 600;

template <class Paint>
void polygonFill(Canvas& c, const std::vector<Point>& points, Paint p) {
    fill(
        c, bounds(points), [&](double x, double y) { return polygon(x, y, points); }, p);
}

void stroke(Canvas& c, double ax, double ay, double bx, double by, double r, Colour colour) {
    fill(
        c, {std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r},
        [=](double x, double y) { return capsule(x, y, ax, ay, bx, by, r, r); }, solid(colour));
}

void blot(Canvas& c, double cx, double cy, double rx, double ry, Colour colour, double soft = 1) {
    fill(
        c, {cx - rx, cy - ry, cx + rx, cy + ry},
        [=](double x, double y) { return ellipse(x, y, cx, cy, rx, ry); }, solid(colour), soft);
}

// Skin lit from the upper left.
auto skin(Colour base, double cx, double cy, double r) {
    // Brightness is 1.04 at a point 0.3 r left of and above the centre, and falls evenly to 0.92
    // at 1.6 r from there.
    return [=](double x, double y) {
        return lit(base,
                   1.04 - 0.12 * clamp01(length(x - cx + r * 0.3, y - cy + r * 0.3) / (r * 1.6)));
    };
}

// A shape cut below a ragged fringe line.
double fringe(double x, double y, double base, double depth, double period) {
    // Negative above the line, so max() with a hair shape keeps just the part above it. Base 96
    // and depth 14 let the line swing between y = 96 and y = 110; a tooth repeats every pi times
    // the period, about 41 pixels for 13.
    return y - (base + depth * std::fabs(std::sin(x / period)));
}

// Has to come last: the outline follows the alpha of everything painted so far.
Canvas finish(const Canvas& figure) {
    return outlined(figure, 2, hex(0x1A1018, 0.85));
}

}  // namespace

// Painted from back to front, since a later fill covers an earlier one: back hair, robe, arms,
// hands, head, fringe, ornament. The canvas starts transparent, which is what lets finish() find
// the silhouette.
Canvas weaver() {
    Canvas c(kWidth, kHeight);
    const Colour skinTone = hex(0xF8DCC8);
    const auto hair = vertical(hex(0x3C2832), hex(0x1E1218), 40, 330);

    // Long hair falls behind the shoulders.
    fill(
        c, {40, 40, 320, 380},
        [](double x, double y) {
            return smoothUnion(circle(x, y, 180, 116, 70),
                               roundRect(x, y, {110, 110, 250, 330}, 44), 20);
        },
        hair);

    // The robe, its collar, sash and hem; then the arms, folded in front with hanging sleeves.
    const std::vector<Point> robe{{130, 205}, {230, 205}, {302, 602}, {58, 602}};
    // The robe's outline as a distance, used alone for the cloth and cut into bands for the sash,
    // its cord and the hem, which therefore end at the robe's sides.
    const auto body = [&](double x, double y) {
        const double shoulders = std::min(circle(x, y, 132, 232, 30), circle(x, y, 228, 232, 30));
        return smoothUnion(polygon(x, y, robe), shoulders, 12);
    };
    fill(c, {50, 170, 310, 600}, body, vertical(hex(0xC43E44), hex(0x7A1E2A), 200, 600));
    polygonFill(c, {{148, 198}, {212, 198}, {180, 268}}, solid(hex(0xF2EAD8)));
    fill(
        c, {160, 146, 200, 216},
        [&](double x, double y) {
            return roundRect(x, y, {164, 150, 196, 212}, 8);
        },
        solid(lit(skinTone, 0.9)));
    polygonFill(c, {{164, 196}, {196, 196}, {180, 232}}, solid(lit(skinTone, 0.92)));
    // max() of two distances is the overlap of the shapes: 24 either side of y = 318 gives a sash
    // from 294 to 342, the same span as its gradient.
    fill(
        c, {50, 290, 310, 346},
        [&](double x, double y) { return std::max(body(x, y), std::fabs(y - 318) - 24); },
        vertical(hex(0xE8B84C), hex(0xB4842C), 294, 342));
    fill(
        c, {50, 312, 310, 324},
        [&](double x, double y) { return std::max(body(x, y), std::fabs(y - 318) - 2.5); },
        solid(hex(0x8A2A2A)));
    fill(
        c, {50, 558, 310, 574},
        [&](double x, double y) { return std::max(body(x, y), std::fabs(y - 566) - 5); },
        solid(hex(0xE0B048)));
    // The left arm; the right one is its mirror image.
    const auto sleeve = [](double x, double y) {
        const double arm = smoothUnion(capsule(x, y, 128, 238, 116, 336, 24, 28),
                                       capsule(x, y, 116, 336, 158, 386, 26, 20), 10);
        return smoothUnion(arm, roundRect(x, y, {92, 330, 146, 456}, 24), 8);
    };
    const auto sleeves = vertical(hex(0xB0343E), hex(0x6A1824), 230, 456);
    for (bool right : {false, true}) {
        // Reflects x about 180, the middle of the canvas: the shoulder at 128 appears at 232 on
        // the right.
        const auto mirrored = [=](double x, double y) { return sleeve(right ? kWidth - x : x, y); };
        fill(c, {60, 200, 300, 460}, mirrored, sleeves);
        // Adding 3 to the distance moves the ring 3 pixels inside the sleeve's edge, a seam 1.5
        // wide; the max() with y - 420 keeps it above that height.
        fill(
            c, {60, 200, 300, 460},
            [=](double x, double y) { return std::max(ring(mirrored(x, y) + 3, 1.5), y - 420); },
            solid(hex(0x5A1420, 0.5)));
        blot(c, right ? 203 : 157, 385, 9, 15, hex(0xF2EAD8));
    }
    // The hands wait until both sleeves are painted, so neither sleeve can cover them.
    for (double hx : {171.0, 189.0})
        fill(
            c, {155, 372, 205, 408},
            [=](double x, double y) { return ellipse(x, y, hx, 390, 11, 13); },
            skin(skinTone, hx, 390, 12));

    // Head, face, then the fringe and side locks over the brow.
    fill(
        c, {120, 52, 240, 184}, [](double x, double y) { return ellipse(x, y, 180, 118, 54, 60); },
        skin(skinTone, 180, 118, 56));
    for (double ex : {160.0, 200.0}) {
        blot(c, ex, 128, 6.5, 9, hex(0x3A2430));
        blot(c, ex + 2, 124, 2.2, 2.4, hex(0xFFFFFF, 0.9));
        // Points away from the nose, so the lashes mirror each other; the highlight above is
        // shifted to the right in both eyes.
        const double out = ex < 180 ? -1 : 1;
        fill(
            c, {ex - 10, 116, ex + 10, 126},
            [=](double x, double y) {
                // Keeps the part of the ring above y = 124, which leaves a line along the upper
                // lid.
                return std::max(ring(ellipse(x, y, ex, 128, 6.5, 9), 2.2), y - 124);
            },
            solid(hex(0x2A1820)));
        stroke(c, ex + out * 6, 122, ex + out * 10, 118, 1.1, hex(0x2A1820));
        blot(c, ex + (ex < 180 ? -10 : 10), 148, 11, 5, hex(0xF08890, 0.35), 6);
    }
    stroke(c, 176, 156, 184, 156, 1.2, hex(0xB05858));
    fill(
        c, {110, 40, 250, 120},
        [](double x, double y) {
            return std::max(circle(x, y, 180, 112, 62), fringe(x, y, 96, 14, 13));
        },
        hair);
    for (double side : {-1.0, 1.0})
        fill(
            c, {110, 80, 250, 210},
            [=](double x, double y) {
                return capsule(x, y, 180 + side * 53, 100, 180 + side * 58, 200, 12, 5);
            },
            solid(hex(0x2A1A22)));
    fill(
        c, {120, 50, 240, 80},
        [](double x, double y) { return std::max(ring(circle(x, y, 180, 112, 52), 3), y - 74); },
        solid(hex(0xFFFFFF, 0.22)));
    // A hair ornament: a red bead with a gold heart and two hanging threads.
    stroke(c, 238, 84, 246, 116, 1, hex(0xE0B048));
    stroke(c, 238, 84, 232, 114, 1, hex(0xE0B048));
    // Painted after the two threads, so that it hides their upper ends at (238, 84).
    blot(c, 238, 80, 10, 10, hex(0xC8343C));
    blot(c, 238, 80, 4, 4, hex(0xF0C860));
    return finish(c);
}

// Here the arms come before the coat, the reverse of the other figure: the coat then covers their
// inner sides and they hang behind it.
Canvas kaito() {
    Canvas c(kWidth, kHeight);
    const Colour skinTone = hex(0xF0C8AC);
    const auto coat = vertical(hex(0x36497C), hex(0x1C284A), 210, 600);

    // Straight sleeves with the hands showing, a broad coat, and wide trousers below.
    const auto sleeves = vertical(hex(0x2E4070), hex(0x1A2444), 230, 450);
    for (double side : {-1.0, 1.0})
        fill(
            c, {40, 200, 320, 460},
            [=](double x, double y) {
                return capsule(x, y, 180 + side * 62, 240, 180 + side * 80, 420, 28, 32);
            },
            sleeves);
    // The hands reach down to y = 462 while the sleeves end at 452, so they show below the cuffs.
    for (double hx : {98.0, 262.0})
        fill(
            c, {80, 430, 280, 466}, [=](double x, double y) { return circle(x, y, hx, 448, 14); },
            skin(skinTone, hx, 448, 14));
    // Starts at y = 396, above the jacket's lower edge at 420; the jacket is painted later and
    // hides the overlap, so no gap can open.
    polygonFill(c, {{108, 396}, {252, 396}, {272, 602}, {88, 602}},
                vertical(hex(0x62626E), hex(0x3A3A48), 396, 600));
    // The creases lean outwards by 12% of their distance from the middle: 130 ends at 124, 230 at
    // 236.
    for (double px : {130.0, 155.0, 205.0, 230.0})
        stroke(c, px, 410, px + (px - 180) * 0.12, 598, 1.2, hex(0x2A2A36, 0.6));
    stroke(c, 180, 470, 180, 600, 2, hex(0x1E1E28));
    const std::vector<Point> jacket{{114, 202}, {246, 202}, {262, 420}, {98, 420}};
    const auto body = [&](double x, double y) {
        const double shoulders = std::min(circle(x, y, 122, 234, 30), circle(x, y, 238, 234, 30));
        return smoothUnion(polygon(x, y, jacket), shoulders, 8);
    };
    fill(c, {80, 190, 280, 425}, body, coat);
    polygonFill(c, {{150, 196}, {210, 196}, {194, 420}, {166, 420}},
                vertical(hex(0x3E8680), hex(0x2A5E5A), 206, 420));
    stroke(c, 152, 198, 168, 420, 5, hex(0xE6DECA));
    stroke(c, 208, 198, 192, 420, 5, hex(0xE6DECA));
    fill(
        c, {158, 144, 202, 218},
        [](double x, double y) {
            return roundRect(x, y, {162, 148, 198, 214}, 9);
        },
        solid(lit(skinTone, 0.9)));
    polygonFill(c, {{160, 190}, {200, 190}, {180, 228}}, solid(lit(skinTone, 0.92)));
    // The coat's cord tie.
    stroke(c, 166, 300, 194, 300, 2, hex(0xF2EEE2));
    blot(c, 180, 300, 5, 5, hex(0xF2EEE2));
    stroke(c, 180, 302, 174, 324, 1.5, hex(0xF2EEE2));
    stroke(c, 180, 302, 186, 324, 1.5, hex(0xF2EEE2));

    fill(
        c, {120, 50, 240, 175}, [](double x, double y) { return ellipse(x, y, 180, 112, 52, 58); },
        skin(skinTone, 180, 112, 54));
    for (double ex : {160.0, 200.0}) {
        blot(c, ex, 123, 6.5, 5.5, hex(0x202838));
        blot(c, ex + 2, 121, 1.8, 1.8, hex(0xFFFFFF, 0.9));
        // The left brow runs from y = 108.5 to 111.5 and the right one from 111.5 to 108.5, so
        // both dip towards the nose.
        const double lift = ex < 180 ? -1.5 : 1.5;
        stroke(c, ex - 10, 110 + lift, ex + 9, 110 - lift, 2, hex(0x1C2236));
    }
    stroke(c, 174, 152, 186, 152, 1.3, hex(0x9A5048));

    // Short hair: a cap with spikes fanning out over the crown and a ragged fringe.
    const auto hair = vertical(hex(0x323C5C), hex(0x161C30), 30, 150);
    std::vector<std::vector<Point>> spikes;
    for (int i = 0; i < 7; ++i) {
        // y grows downwards, so negative angles point up. The seven spikes run from -2.55 to
        // -0.69, roughly centred on straight up at -1.57; they stand 0.31 apart but are 0.52 wide
        // at the foot, so neighbours overlap.
        const double a = -2.55 + i * 0.31, spread = 0.26;
        const auto at = [](double angle, double r) {
            return Point{180 + r * std::cos(angle), 104 + r * std::sin(angle)};
        };
        // The feet at radius 46 lie within the cap's circle of 60, which joins them to it; the
        // tips alternate between 70 and 77.
        spikes.push_back({at(a - spread, 46), at(a, 70 + 7 * (i % 2)), at(a + spread, 46)});
    }
    fill(
        c, {100, 20, 260, 110},
        [&](double x, double y) {
            // max() cuts the cap off below y = 84, then min() adds the spikes. Filling the union
            // at once avoids faint seams where separately anti-aliased edges would meet.
            double d = std::max(circle(x, y, 180, 104, 60), y - 84);
            for (const auto& spike : spikes) d = std::min(d, polygon(x, y, spike));
            return d;
        },
        hair);
    fill(
        c, {115, 40, 245, 112},
        [](double x, double y) {
            return std::max(circle(x, y, 180, 104, 58), fringe(x - 4, y, 88, 18, 10));
        },
        hair);
    for (double side : {-1.0, 1.0})
        fill(
            c, {110, 80, 250, 160},
            [=](double x, double y) {
                return capsule(x, y, 180 + side * 51, 92, 180 + side * 49, 146, 8, 2.5);
            },
            solid(hex(0x1E2438)));
    // A highlight across the crown: a ring 3 wide at radius 48, of which the arc above y = 68 is
    // kept.
    fill(
        c, {125, 50, 235, 75},
        [](double x, double y) { return std::max(ring(circle(x, y, 180, 104, 48), 3), y - 68); },
        solid(hex(0xFFFFFF, 0.18)));
    return finish(c);
}

}  // namespace tsumugi::demo_art
