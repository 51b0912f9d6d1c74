// The full-screen pictures: title, skies, the weaver's room, the field and the ending cloth.
#include <array>

#include "pictures.h"

namespace tsumugi::demo_art {
namespace {

constexpr int kWidth = 1280, kHeight = 720;
// Shared by the title's wefts, clothAt and the ending's fringe, so a change here recolours the
// cloth on the loom and the finished cloth together.
const Colour kRed = hex(0xC0382E), kBlue = hex(0x2E5CA8), kGold = hex(0xDDAA3A);
const Colour kCream = hex(0xEADFC4);

// A gradient through three colours; `mid` sits at y = midY.
auto threeStops(Colour top, Colour mid, Colour bottom, double midY, double height) {
    // midY must lie strictly between 0 and height, because both halves divide by their own length.
    // With midY 380 and height 720, y = 190 is halfway from top to mid and y = 550 is halfway from
    // mid to bottom.
    return [=](double, double y) {
        return y < midY ? mix(top, mid, y / midY) : mix(mid, bottom, (y - midY) / (height - midY));
    };
}

// A curve y = f(x) sampled once per pixel column (the trigonometry is the costly part), with
// the signed distance of a point from it.
class Curve {
  public:
    template <class F>
    explicit Curve(F f) {
        // Samples sit at pixel centres, and the slope is the change of f across that one pixel.
        // Dividing by the length of (1, slope) turns a vertical offset into a near-perpendicular
        // distance: on a slope of 1, a point 10 pixels below the curve is about 7.07 away. Without
        // this, ribbons and soft edges would look thinner where the curve is steep.
        for (int x = 0; x < kWidth; ++x) {
            const double cx = x + 0.5, slope = f(cx + 0.5) - f(cx - 0.5);
            y_[x] = f(cx);
            scale_[x] = 1 / std::sqrt(1 + slope * slope);
        }
    }
    // Positive below the curve.
    double distance(double x, double y) const {
        // A point left or right of the canvas uses the first or last column, so the lookup stays
        // inside the tables.
        const int i = std::clamp(int(x), 0, kWidth - 1);
        return (y - y_[i]) * scale_[i];
    }

  private:
    // Curve height and distance factor per column. The size is tied to kWidth, so a Curve fits
    // only canvases of that width.
    std::array<double, kWidth> y_{}, scale_{};
};

// Land below the curve y = f(x), painted by `paint`.
template <class F, class Paint>
void land(Canvas& c, double top, F f, Paint paint) {
    // The distance is negated because fill paints where the shape is negative, while Curve is
    // positive below the line. The argument top merely bounds the painted box: it must lie above
    // the highest crest, or that crest is cut off flat.
    const Curve curve(f);
    fill(
        c, {0, top, double(kWidth), double(kHeight)},
        [&](double x, double y) { return -curve.distance(x, y); }, paint);
}

Box rect(double left, double top, double right, double bottom) {
    return {left, top, right, bottom};
}

// A plain Colour picks this overload, since a non-template wins over an equally good template;
// gradients and lambdas go to the template below.
void fillRect(Canvas& c, Box b, Colour colour, double radius = 0) {
    fill(
        c, b, [=](double x, double y) { return roundRect(x, y, b, radius); }, solid(colour));
}

template <class Paint>
void fillRect(Canvas& c, Box b, Paint paint, double radius = 0) {
    fill(
        c, b, [=](double x, double y) { return roundRect(x, y, b, radius); }, paint);
}

// A soft cloud: a few puffs melted into one shape, lit from above.
void cloud(Canvas& c, double cx, double cy, double size, Colour light, Colour shadow) {
    // Centre offset x, y and radius of each puff, in units of size. For size 90 at (300, 180) the
    // first puff is centred at (210, 202.5) with radius 49.5, then stretched to half-axes of about
    // 64 by 40.
    const std::array<std::array<double, 3>, 5> puffs{{{-1.0, 0.25, 0.55},
                                                      {-0.35, -0.15, 0.75},
                                                      {0.35, -0.05, 0.65},
                                                      {0.95, 0.2, 0.5},
                                                      {0, 0.3, 0.6}}};
    const auto shape = [&](double x, double y) {
        // Starts far outside any shape, so the first puff replaces it in the union.
        double d = 1e9;
        for (const auto& p : puffs) {
            const double r = p[2] * size;
            d = smoothUnion(d, ellipse(x, y, cx + p[0] * size, cy + p[1] * size, r * 1.3, r * 0.8),
                            size * 0.2);
        }
        // Taking the larger distance intersects the puffs with the half-plane above the cut.
        return std::max(d, y - (cy + size * 0.55));  // flat underside
    };
    // The box must hold the widest puff, which reaches 1.715 sizes to the left of cx, plus some
    // room for the soft edge.
    fill(c, {cx - 1.8 * size, cy - 0.9 * size, cx + 1.8 * size, cy + 0.8 * size}, shape,
         vertical(light, shadow, cy - 0.8 * size, cy + 0.6 * size), size * 0.2);
}

// Small specks of light drifting in the air.
void motes(Canvas& c, int count, uint32_t seed, Box area, Colour colour) {
    // The second hash argument differs for place, size and strength, so these do not follow one
    // another. Glow radii run from 3 to 11 pixels and the alpha from 0.3 to 1 times that of the
    // colour.
    for (int i = 0; i < count; ++i) {
        const double x = area.left + hash01(i, 1, seed) * (area.right - area.left);
        const double y = area.top + hash01(i, 2, seed) * (area.bottom - area.top);
        const double r = 1.5 + hash01(i, 3, seed) * 4;
        glow(c, x, y, r * 2, withAlpha(colour, colour.a * (0.3 + 0.7 * hash01(i, 4, seed))));
    }
}

// Horizontal coloured bands with a fine over-under weave texture, for cloth.
Colour clothAt(double x, double y, double top) {
    static const std::array<Colour, 8> bands{kRed,  kCream, kBlue, kGold,
                                             kBlue, kCream, kRed,  kGold};
    // The heights add up to 160, the repeat length used in the next line; change one and the other
    // must follow.
    static const std::array<double, 8> heights{34, 6, 26, 14, 26, 6, 34, 14};
    // Points above top count as the first band. The loop then takes off whole bands: 200 pixels
    // below top leaves 40, minus 34 leaves 6, minus 6 leaves 0, which lands at the start of the
    // blue band.
    double v = std::fmod(std::max(0.0, y - top), 160.0);
    size_t i = 0;
    while (i + 1 < bands.size() && v >= heights[i]) v -= heights[i++];
    // Cells of 3 by 3 pixels alternate like a chessboard between slightly darker and slightly
    // lighter. Using floor keeps the cells equally wide across zero.
    const int cx = int(std::floor(x / 3)), cy = int(std::floor(y / 3));
    const double weave = (cx + cy) % 2 ? 0.92 : 1.04;
    return lit(bands[i], weave);
}

}  // namespace

// Paints back to front: sky and glows, the faint warp, then the wefts one by one. A weft hides the
// warp beneath it, so the threads that should pass over it are painted again inside its ribbon.
Canvas titleScreen() {
    Canvas c(kWidth, kHeight);
    cover(c, threeStops(hex(0x11163A), hex(0x2B2452), hex(0x5C3058), 380, kHeight));
    glow(c, 640, 300, 600, hex(0xF0B070, 0.26));
    glow(c, 640, 250, 260, hex(0xFFE2B8, 0.16));

    // The warp, as seen from the weaver's bench: threads that draw together into the distance.
    constexpr int kWarps = 44;
    // The x of warp thread j at height y. The threads end 1200/43, about 27.9 pixels, apart at the
    // bottom, and their tops are drawn 45 percent of the way towards x = 640. Thread 0 goes from
    // 310 at y = -10 to 40 at y = 730 and passes 175 at y = 360. Both ends lie off the canvas,
    // which hides the rounded caps.
    const auto warpAt = [](int j, double y) {
        const double bottom = 40 + j * (1200.0 / (kWarps - 1));
        const double top = 640 + (bottom - 640) * 0.55;
        return top + (bottom - top) * (y + 10) / 740;
    };
    // The returned shape captures by value, because j and radius are gone once this call returns.
    const auto warpLine = [&](int j, double radius) {
        return [=](double x, double y) {
            return capsule(x, y, warpAt(j, -10), -10, warpAt(j, 730), 730, radius, radius);
        };
    };
    for (int j = 0; j < kWarps; ++j) {
        // Threads left of the centre run leftwards on their way down and the others rightwards, so
        // the box needs min and max.
        const double x0 = std::min(warpAt(j, -10), warpAt(j, 730)),
                     x1 = std::max(warpAt(j, -10), warpAt(j, 730));
        // The thread's alpha grows from 0.08 at the top of the canvas to 0.28 at its foot, which
        // adds to the sense of distance.
        fill(c, {x0 - 2, -10, x1 + 2, 730}, warpLine(j, 0.9),
             [](double, double y) { return withAlpha(hex(0xEADFC4), 0.08 + 0.2 * y / 720); });
    }

    // Three wefts of red, blue and gold pass over and under alternate warp threads.
    struct Weft {
        // The centre line is y + amplitude * sin(x * frequency + phase), with frequency in radians
        // per pixel.
        double y, amplitude, frequency, phase;
        Colour colour;
    };
    const std::array<Weft, 3> wefts{{{458, 26, 1 / 170.0, 0.0, kRed},
                                     {503, 30, 1 / 150.0, 1.9, kBlue},
                                     {548, 24, 1 / 190.0, 3.7, kGold}}};
    for (int i = 0; i < 3; ++i) {
        const Weft& w = wefts[i];
        // Sampled once here and then shared by the halo, the ribbon and the crossings of this
        // weft.
        const Curve f(
            [&](double x) { return w.y + w.amplitude * std::sin(x * w.frequency + w.phase); });
        // Negative within 8.5 pixels of the curve on either side, giving a ribbon 17 pixels thick.
        const auto ribbon = [&](double x, double y) { return std::fabs(f.distance(x, y)) - 8.5; };
        const Box band{0, w.y - w.amplitude - 40, double(kWidth), w.y + w.amplitude + 40};
        fill(c, band, ribbon, solid(withAlpha(w.colour, 0.3)), 40);
        // Across runs from -1 to 1 over the ribbon, so brightness falls from 1.2 in the middle to
        // 0.75 at the edges and the flat band looks round.
        fill(c, band, ribbon, [&](double x, double y) {
            const double across = f.distance(x, y) / 8.5;
            return lit(w.colour, 1.2 - 0.45 * across * across);
        });
        // Red and gold take the even threads and blue the odd ones, so a thread that passes over
        // one weft passes under the next.
        for (int j = (i % 2); j < kWarps; j += 2) {
            const double x0 = std::min(warpAt(j, band.top), warpAt(j, band.bottom));
            const double x1 = std::max(warpAt(j, band.top), warpAt(j, band.bottom));
            const Box span{x0 - 6, band.top, x1 + 6, band.bottom};
            // The wider shape is painted first as a dark shadow, and the thin thread then goes on
            // top of it.
            const auto near = warpLine(j, 3.5), thread = warpLine(j, 1.3);
            // The larger of the two distances is their intersection, so shadow and thread appear
            // only where they cross the ribbon; elsewhere the faint warp painted earlier stays
            // visible.
            fill(
                c, span, [&](double x, double y) { return std::max(near(x, y), ribbon(x, y)); },
                solid(hex(0x000000, 0.3)), 3);
            fill(
                c, span, [&](double x, double y) { return std::max(thread(x, y), ribbon(x, y)); },
                solid(hex(0xF4EAD4, 0.95)));
        }
    }
    // The motes come before the vignette so that it darkens them towards the edges along with
    // everything else.
    motes(c, 50, 11, {0, 0, double(kWidth), double(kHeight)}, hex(0xFFE8C0, 0.5));
    vignette(c, 0.55);
    return c;
}

Canvas dawnSky() {
    Canvas c(kWidth, kHeight);
    cover(c, threeStops(hex(0x3A58A8), hex(0xC48AA2), hex(0xFAC28C), 420, kHeight));
    // The glow's centre lies just above the far ridge, which is near y = 665 at this x. The hills
    // are painted later and cover the lower part.
    glow(c, 900, 650, 700, hex(0xFFD8A0, 0.45));
    glow(c, 900, 650, 160, hex(0xFFF4D8, 0.7));
    cloud(c, 300, 180, 90, hex(0xFFE4E0, 0.55), hex(0xC08AA8, 0.45));
    cloud(c, 760, 120, 70, hex(0xFFE8E0, 0.5), hex(0xC890A8, 0.4));
    cloud(c, 1120, 300, 80, hex(0xFFEAD8, 0.5), hex(0xD89A98, 0.4));
    // Far hills lie low so that figures stand against the sky.
    land(
        c, 560, [](double x) { return 640 + 22 * std::sin(x / 130) + 12 * std::sin(x / 47 + 1); },
        vertical(hex(0x7A6A98), hex(0x5A4E7C), 600, 720));
    // The nearer ridge is lower, darker and painted last, so it overlaps the foot of the far one.
    land(
        c, 600, [](double x) { return 680 + 18 * std::sin(x / 90 + 2); }, solid(hex(0x44395E)));
    return c;
}

Canvas nightSky() {
    Canvas c(kWidth, kHeight);
    cover(c, threeStops(hex(0x040926), hex(0x18204A), hex(0x2C3668), 400, kHeight));
    for (int i = 0; i < 260; ++i) {
        const double x = hash01(i, 0, 7) * kWidth, y = hash01(i, 1, 7) * 560;
        // Stars dim towards the horizon: the random part is scaled by 1 at the top and by 0.2 at y
        // = 560, while the base of 0.3 keeps the lowest ones visible.
        const double bright = 0.3 + 0.7 * hash01(i, 2, 7) * (1 - y / 700);
        const double r = 0.6 + hash01(i, 3, 7) * 0.9;
        fill(
            c, {x - r, y - r, x + r, y + r},
            [=](double px, double py) { return circle(px, py, x, y, r); },
            solid(hex(0xFFF8E8, float(bright))));
        // Only hashes above 0.93 pass, so a small share of the stars gets a halo.
        if (hash01(i, 4, 7) > 0.93) glow(c, x, y, 9, hex(0xD8E4FF, 0.5));
    }
    // Both halos share the centre of the disc painted after them; move the three together, along
    // with the disc's box.
    glow(c, 1010, 150, 320, hex(0xB8C8FF, 0.18));
    glow(c, 1010, 150, 110, hex(0xE8ECFF, 0.3));
    fill(
        c, rect(960, 100, 1060, 200),
        [](double x, double y) { return circle(x, y, 1010, 150, 46); },
        [](double x, double y) {
            // Fine and coarse noise, on scales of 9 and 22 pixels, darken the disc slightly in
            // patches.
            const double shade = 0.05 * noise(x / 9, y / 9, 3) + 0.06 * noise(x / 22, y / 22, 4);
            return lit(hex(0xF6F2DE), 1 - shade);
        });
    land(
        c, 560, [](double x) { return 650 + 20 * std::sin(x / 140 + 0.5) + 10 * std::sin(x / 53); },
        solid(hex(0x141A38)));
    land(
        c, 620, [](double x) { return 690 + 14 * std::sin(x / 95 + 2); }, solid(hex(0x0A0E22)));
    return c;
}

namespace {

// The weaver's loom, seen from the side of the room: frame, warp, heddle bar and cloth.
void loom(Canvas& c) {
    // The parts are painted from the back posts to the front beam, so their order decides what
    // hides what.
    const Colour wood = hex(0x2E1C12), edge = hex(0x553826);
    fill(
        c, rect(790, 610, 1270, 680),
        [](double x, double y) { return ellipse(x, y, 1030, 645, 230, 20); },
        solid(hex(0x000000, 0.4)), 24);
    // A bar with round ends. The box uses min and max and is padded by r, so the end points may
    // come in either order.
    const auto post = [&](double ax, double ay, double bx, double by, double r, Colour colour) {
        fill(
            c,
            rect(std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r,
                 std::max(ay, by) + r),
            [=](double x, double y) { return capsule(x, y, ax, ay, bx, by, r, r); }, solid(colour));
    };
    post(885, 185, 885, 560, 8, hex(0x3A2619));  // back posts, a shade lighter with distance
    post(1175, 185, 1175, 560, 8, hex(0x3A2619));
    for (double x = 902; x <= 1158; x += 6)
        post(x, 190, x - (x - 1030) * 0.04, 470, 0.6, hex(0xE8DCC0, 0.65));
    // Painted over the lower warp, so the threads seem to run into finished cloth. The bands are
    // counted from 408, the strip's own top, so it starts with a full red band.
    fillRect(c, rect(900, 408, 1160, 470),
             [](double x, double y) { return lit(clothAt(x, y, 408), 0.9); });
    fillRect(c, rect(860, 166, 1200, 190), wood, 4);
    fillRect(c, rect(860, 166, 1200, 170), edge, 2);
    fillRect(c, rect(872, 298, 1188, 310), wood, 3);  // heddle bar
    // Three cords, at 930, 1030 and 1130. The lower bar comes afterwards and covers their ends.
    for (double x = 930; x <= 1130; x += 100) post(x, 300, x, 360, 2.5, wood);
    fillRect(c, rect(872, 356, 1188, 366), wood, 3);
    post(870, 478, 860, 640, 10, wood);  // front legs
    post(1190, 478, 1200, 640, 10, wood);
    // Covers the lower edge of the cloth and the tops of the front legs, so it must follow both.
    fillRect(c, rect(852, 466, 1208, 486), wood, 6);  // breast beam
    fillRect(c, rect(852, 466, 1208, 470), edge, 3);
    post(930, 628, 1010, 606, 4, wood);  // treadles
    post(1050, 628, 1130, 606, 4, wood);
}

void window(Canvas& c) {
    const Box pane = rect(170, 110, 470, 390);
    // The glass area, reused below to clip the hills and to cut the opening in the frame.
    const auto inPane = [=](double x, double y) { return roundRect(x, y, pane, 0); };
    fill(c, pane, inPane, vertical(hex(0x8CBEE6), hex(0xF6DEB4), pane.top, pane.bottom));
    glow(c, 400, 300, 140, hex(0xFFF4D8, 0.6));
    const Curve hills([](double x) { return 335 + 14 * std::sin(x / 38); });
    // Intersects the land below the curve with the glass, so the hills cannot spill onto the wall.
    fill(
        c, pane, [&](double x, double y) { return std::max(inPane(x, y), -hills.distance(x, y)); },
        solid(hex(0x7E9C88)));
    const Box frame = rect(156, 96, 484, 404);
    // The negated glass shape cuts the pane out of the frame, leaving a border 14 pixels wide with
    // the view untouched.
    fill(
        c, frame,
        [&](double x, double y) { return std::max(roundRect(x, y, frame, 3), -inPane(x, y)); },
        vertical(hex(0x4A3020), hex(0x34200F), frame.top, frame.bottom));
    fillRect(c, rect(316, 110, 324, 390), hex(0x3E2818));
    fillRect(c, rect(170, 246, 470, 254), hex(0x3E2818));
    fillRect(c, rect(140, 398, 500, 414), hex(0x4E3422), 3);
    fillRect(c, rect(140, 398, 500, 401), hex(0x7A5A40), 1);
}

}  // namespace

// Wall, window and floor come first, then the sunlight, and the loom after that, so the light does
// not tint the loom.
Canvas room() {
    Canvas c(kWidth, kHeight);
    constexpr double kFloor = 520;
    cover(c, vertical(hex(0x5A3E2E), hex(0x8A6648), 0, kFloor));
    // Wall planks, each a little different, with a faint grain.
    for (int k = 0; k < 16; ++k) {
        const double x0 = k * 80.0, tint = hash01(k, 0, 5);
        // The noise is squeezed across and stretched down, which gives long vertical streaks.
        // Using k as its last argument gives each plank its own pattern, and tint adds one random
        // shade per plank.
        fillRect(c, rect(x0, 0, x0 + 80, kFloor), [=](double x, double y) {
            return withAlpha(hex(0x1A0E06), 0.04 + 0.08 * tint + 0.1 * noise(x / 3, y / 70, k));
        });
        fillRect(c, rect(x0 - 1, 0, x0 + 1, kFloor), hex(0x20120A, 0.45));
    }
    glow(c, 320, 250, 440, hex(0xFFD8A0, 0.35));
    window(c);
    fillRect(c, rect(0, 0, kWidth, 46), vertical(hex(0x2A1A10), hex(0x3E2A1C), 0, 46));
    fillRect(c, rect(0, 46, kWidth, 49), hex(0x7A5A40, 0.6));

    // Starts at kFloor, where the planks stop, so wall and floor meet without a gap.
    fillRect(c, rect(0, kFloor, kWidth, kHeight),
             vertical(hex(0x6E4A32), hex(0x3A2416), kFloor, kHeight));
    // Floor boards run towards a vanishing point behind the wall.
    for (int k = -14; k <= 14; ++k) {
        // The board lines aim at (640, 250). At the wall their offset from 640 shrinks by 270/470,
        // about 0.574: for k = 1 the line runs from x = 750 at the bottom to about 703 at the
        // wall.
        const double bottom = 640 + k * 110.0;
        const double top = 640 + (bottom - 640) * (kFloor - 250) / (kHeight - 250);
        fill(
            c, rect(std::min(top, bottom) - 2, kFloor, std::max(top, bottom) + 2, kHeight),
            [=](double x, double y) {
                // The line is thicker at the near end, 1.2 against 0.7, to match the perspective.
                return capsule(x, y, top, kFloor, bottom, kHeight, 0.7, 1.2);
            },
            solid(hex(0x1E1008, 0.45)));
    }
    // Covers the joint between wall and floor, including the round upper ends of the board lines,
    // and so has to follow them.
    fillRect(c, rect(0, kFloor - 12, kWidth, kFloor + 3), hex(0x2A180E));
    // Sunlight through the window: a haze in the air and a patch on the boards.
    const std::vector<Point> shaft{{190, 130}, {460, 130}, {760, 700}, {400, 700}};
    fill(
        c, bounds(shaft), [&](double x, double y) { return polygon(x, y, shaft); },
        solid(hex(0xFFE6B0, 0.07)), 60);
    const std::vector<Point> patch{{300, 545}, {560, 545}, {720, 690}, {400, 690}};
    fill(
        c, bounds(patch), [&](double x, double y) { return polygon(x, y, patch); },
        solid(hex(0xFFDCA0, 0.16)), 30);
    loom(c);
    motes(c, 30, 23, {200, 140, 700, 620}, hex(0xFFF0C8, 0.35));
    vignette(c, 0.5);
    return c;
}

Canvas field() {
    Canvas c(kWidth, kHeight);
    cover(c, vertical(hex(0x5E9AD6), hex(0xD4EAF4), 0, 430));
    glow(c, 1010, 130, 300, hex(0xFFF4D0, 0.45));
    fill(
        c, rect(970, 90, 1050, 170), [](double x, double y) { return circle(x, y, 1010, 130, 36); },
        solid(hex(0xFFF8E4)), 3);
    cloud(c, 260, 150, 80, hex(0xFFFFFF, 0.9), hex(0xC8D8EC, 0.85));
    cloud(c, 640, 90, 60, hex(0xFFFFFF, 0.85), hex(0xCCDCEE, 0.8));
    cloud(c, 820, 250, 50, hex(0xFFFFFF, 0.75), hex(0xD0E0F0, 0.7));

    // Three ridges from far to near. Each later one lies lower on the canvas and hides the foot of
    // the one before.
    land(
        c, 340, [](double x) { return 410 + 26 * std::sin(x / 160 + 1) + 10 * std::sin(x / 57); },
        vertical(hex(0x8AAEB0), hex(0x7A9E98), 380, 470));
    land(
        c, 400, [](double x) { return 470 + 30 * std::sin(x / 210 + 3) + 8 * std::sin(x / 41); },
        vertical(hex(0x78A860), hex(0x5E8E48), 440, 560));
    land(
        c, 500, [](double x) { return 560 + 22 * std::sin(x / 260 + 0.4); },
        [](double x, double y) {
            return lit(mix(hex(0x5C9440), hex(0x3C6A2A), (y - 540) / 180),
                       0.92 + 0.16 * noise(x / 40, y / 14, 9));
        });

    // A path winds from the foot of the picture to the far hills, widening as it nears.
    const auto along = [](double y) { return clamp01((y - 470) / (kHeight - 470)); };
    // The sway is multiplied by t, so it grows towards the viewer. The centre starts at x = 700 in
    // the distance and ends near 578 at the bottom.
    const auto middle = [&](double y) {
        const double t = along(y);
        return 700 + 60 * std::sin(t * 5.5) * t - 80 * t;
    };
    fill(
        c, rect(380, 466, 1000, kHeight),
        [&](double x, double y) {
            const double t = along(y);
            // Half the path's width grows faster than linearly: 3 pixels far away, about 59 at t =
            // 0.5 and 173 at the bottom.
            const double half = 3 + 170 * std::pow(t, 1.6);
            // The second term cuts the path off at y = 470. Above that line t stays at 0, and the
            // path would otherwise go on upwards as a thin strip.
            return std::max(std::fabs(x - middle(y)) - half, 470 - y);
        },
        [&](double x, double y) {
            return lit(mix(hex(0xD6BE8A), hex(0xC4A46A), along(y)),
                       0.96 + 0.06 * noise(x / 6, y / 4, 2));
        });

    // The tree: its shadow, a tapering trunk with two boughs, and a crown of lit clumps.
    fill(
        c, rect(90, 600, 400, 660),
        [](double x, double y) { return ellipse(x, y, 245, 628, 140, 18); },
        solid(hex(0x1E3A14, 0.45)), 20);
    // Radius ra belongs to the first point and rb to the second. The box is padded by ra alone, so
    // pass the thicker end first.
    const auto bough = [&](double ax, double ay, double bx, double by, double ra, double rb) {
        fill(
            c,
            rect(std::min(ax, bx) - ra, std::min(ay, by) - ra, std::max(ax, bx) + ra,
                 std::max(ay, by) + ra),
            [=](double x, double y) { return capsule(x, y, ax, ay, bx, by, ra, rb); },
            [](double x, double) {
                return lit(hex(0x5A3C26), 0.8 + 0.3 * clamp01((x - 200) / 40));
            });
    };
    bough(220, 630, 225, 330, 20, 10);
    bough(224, 420, 150, 330, 8, 4);
    bough(226, 400, 300, 320, 7, 4);
    // Centre x, centre y and radius in pixels.
    const std::array<std::array<double, 3>, 9> clumps{{{225, 250, 95},
                                                       {140, 300, 70},
                                                       {310, 290, 75},
                                                       {180, 200, 70},
                                                       {280, 200, 70},
                                                       {225, 170, 60},
                                                       {110, 360, 45},
                                                       {340, 350, 50},
                                                       {225, 330, 60}}};
    // Three layers of clumps, each lit from the upper left: shade, leaves, sunlit tips.
    const std::array<Colour, 3> leaves{hex(0x28502A), hex(0x3F7A34), hex(0x5A9A46)};
    // The layer loop must stay outermost. With the loops swapped, the dark base of a later clump
    // would cover the lit leaves of an earlier one.
    for (int layer = 0; layer < 3; ++layer)
        for (const auto& k : clumps) {
            // Upper layers shrink and move up and left but stay within the base circle. For the
            // first clump, layer 2 has radius 47.5 and centre (202.2, 215.8), down from 95 at
            // (225, 250).
            const double r = k[2] * (1 - 0.25 * layer);
            const double cx = k[0] - layer * k[2] * 0.12, cy = k[1] - layer * k[2] * 0.18;
            fill(
                c, rect(cx - r, cy - r, cx + r, cy + r),
                [=](double x, double y) { return circle(x, y, cx, cy, r); },
                [=](double x, double y) {
                    // Grows towards the lower right, away from the light, and is therefore
                    // subtracted below: about 1.26 at the lit rim and 0.90 at the opposite one,
                    // before the dapple.
                    const double toLight = ((x - cx) * 0.5 + (y - cy) * 0.85) / r;
                    const double dapple = 0.9 + 0.2 * noise(x / 7, y / 7, 4 + layer);
                    return lit(leaves[layer], (1.08 - 0.18 * toLight) * dapple);
                });
        }
    // Flowers scattered over the near meadow.
    const std::array<Colour, 3> petals{hex(0xFFFFFF), hex(0xF6D84A), hex(0xF0A0B8)};
    for (int i = 0; i < 90; ++i) {
        const double y = 590 + hash01(i, 1, 31) * 125, x = hash01(i, 0, 31) * kWidth;
        // Skips flowers on the path. This limit is wider than the path's half-width, 200 against
        // 173 at the bottom, so petals keep clear of its edge. Fewer than 90 flowers may therefore
        // appear.
        if (std::fabs(x - middle(y)) < 190 * std::pow(along(y), 1.6) + 10) continue;
        // Flowers grow from 1.5 pixels in radius at y = 590 to 4 at y = 715, following the
        // perspective.
        const double r = 1.5 + 2.5 * (y - 590) / 125;
        fill(
            c, rect(x - r, y - r, x + r, y + r),
            [=](double px, double py) { return circle(px, py, x, y, r); }, solid(petals[i % 3]));
    }
    vignette(c, 0.3);
    return c;
}

// The cloth hides the middle of its own shadow, the fringe is added at the hem, and the rod goes
// over the cloth's upper edge.
Canvas ending() {
    Canvas c(kWidth, kHeight);
    cover(c, solid(hex(0x0A080E)));
    glow(c, 640, 360, 760, hex(0x3A2C48, 0.9));
    glow(c, 640, 340, 420, hex(0xF0B878, 0.18));

    // The finished cloth hangs from a rod; its sides and hem ripple a little.
    const auto leftEdge = [](double y) { return 360 + 6 * std::sin(y / 37); };
    const auto rightEdge = [](double y) { return 920 + 6 * std::sin(y / 41 + 1); };
    const auto hem = [](double x) { return 590 + 7 * std::sin(x / 45); };
    // The largest of four edge distances, negative only when the point is inside all four. At
    // (640, 300) they are about -274, -285, -150 and -297, so the result is -150, set by the top
    // edge.
    const auto cloth = [&](double x, double y) {
        return std::max({leftEdge(y) - x, x - rightEdge(y), 150 - y, y - hem(x)});
    };
    // Subtracting 14 and 18 from the point moves the same outline right and down. The box moves
    // with it and leaves room for the blur.
    fill(
        c, rect(370, 170, 950, 630), [&](double x, double y) { return cloth(x - 14, y - 18); },
        solid(hex(0x000000, 0.55)), 30);
    fill(c, rect(350, 150, 930, 600), cloth, [&](double x, double y) {
        // Folds: broad vertical bands of light and shade.
        const double fold =
            0.86 + 0.16 * std::sin((x - 360) / 48) + 0.05 * std::sin((x - 360) / 17);
        // The start value 150 equals the top edge of the cloth shape, so the first band begins
        // there at full height.
        return lit(clothAt(x, y, 150), fold);
    });
    // Fringe: loose warp ends below the hem, in the colours of the cloth.
    const std::array<Colour, 4> ends{kRed, kCream, kBlue, kGold};
    // Gives 79 ends, from x = 366 to 912, which keeps the fringe within the rippling sides.
    for (int i = 0; i * 7.0 + 366 < 918; ++i) {
        // Starting 2 pixels above the hem makes the fringe overlap the cloth, so no gap shows
        // between them. The length varies by up to 8 pixels.
        const double x = 366 + i * 7.0, top = hem(x) - 2, length = 24 + 8 * hash01(i, 0, 41);
        fill(
            c, rect(x - 3, top, x + 5, top + length + 2),
            [=](double px, double py) {
                return capsule(px, py, x, top, x + 1.5, top + length, 1.2, 0.8);
            },
            solid(lit(ends[i % 4], 0.9)));
    }
    // Spans y = 138 to 156 and so covers the straight top edge of the cloth at 150.
    fillRect(c, rect(320, 138, 960, 156), vertical(hex(0x8A5E3A), hex(0x4A2E1A), 138, 156), 9);
    // Round caps on the two rod ends, centred on the rod's middle line at y = 147.
    for (double x : {320.0, 960.0})
        fill(
            c, rect(x - 14, 133, x + 14, 161),
            [=](double px, double py) { return circle(px, py, x, 147, 13); },
            vertical(hex(0xC8A060), hex(0x6A4424), 134, 160));
    motes(c, 40, 17, {200, 80, 1080, 640}, hex(0xFFE0A8, 0.5));
    vignette(c, 0.5);
    return c;
}

// The rule picture of the title's transition: grey values say when each pixel turns
// (dark first). A spiral of threads wound from the centre outward.
Canvas transitionMask() {
    Canvas c(kWidth, kHeight);
    // Reach is half the canvas diagonal, about 734 pixels, so r runs from 0 at the centre to 1 in
    // the corners.
    const double cx = kWidth / 2.0, cy = kHeight / 2.0, reach = length(cx, cy);
    cover(c, [=](double x, double y) {
        const double r = length(x - cx, y - cy) / reach;
        // The angle as a fraction of a turn, from -0.5 to 0.5, with a jump of one turn to the left
        // of the centre. The factor 5 below must stay a whole number, or that jump would show as a
        // seam.
        const double turn = std::atan2(y - cy, x - cx) / (2 * 3.14159265358979);
        // Five arms wind round the centre and pass nine waves on the way to a corner.
        const double thread = 0.5 + 0.5 * std::sin((turn * 5 + r * 9) * 2 * 3.14159265358979);
        // The weights add up to 1, so the grey stays between 0 and 1. Distance dominates: the
        // centre stays at or below 0.18 and the corners at or above 0.82, while the spiral shifts
        // the moment locally.
        const float v = float(clamp01(r * 0.82 + thread * 0.18));
        return Colour{v, v, v, 1};
    });
    return c;
}

}  // namespace tsumugi::demo_art
