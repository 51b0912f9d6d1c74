// The easing curves: the standard Penner curves with start 0 and change 1, written on
// t in 0..1. Expo and elastic are pinned at their ends, where the formulas miss 0 and 1.
#include "graphics/easing.h"

#include <algorithm>
#include <cmath>

namespace tsumugi {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The standard overshoot constant: the back curves run about 10 percent past the end.
constexpr double kBack = 1.70158;

// The order is fixed by the curve index: easingCurve computes the family as (|k| - 1) % 10, so
// moving an entry changes which curve scripts get.
enum Family { kSine, kQuad, kCubic, kQuart, kQuint, kExpo, kCirc, kElastic, kBack_, kBounce };

// Four parabolas of equal width factor, each shifted to its own bounce. They join at height 1, and
// the last one ends there: 7.5625 * (0.125 / 2.75)^2 + 0.984375 = 1.
double bounceOut(double t) {
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

double easeIn(int family, double t) {
    switch (family) {
        case kSine:
            return 1 - std::cos(t * kPi / 2);
        case kQuad:
            return t * t;
        case kCubic:
            return t * t * t;
        case kQuart:
            return t * t * t * t;
        case kQuint:
            return t * t * t * t * t;
        case kExpo:
            // Without the pin, t = 0 would give 2^-10 instead of 0.
            return t <= 0 ? 0 : t >= 1 ? 1 : std::pow(2, 10 * (t - 1));
        case kCirc:
            // The clamp keeps a t slightly above 1 from producing the root of a negative number,
            // which is NaN.
            return 1 - std::sqrt(std::max(0.0, 1 - t * t));
        case kElastic: {
            if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
            const double p = 0.3, s = p / 4;
            return -std::pow(2, 10 * (t - 1)) * std::sin((t - 1 - s) * 2 * kPi / p);
        }
        case kBack_:
            return t * t * ((kBack + 1) * t - kBack);
        default:
            // Bounce is the only family left here; its ease-in is the ease-out mirrored in both
            // axes.
            return 1 - bounceOut(1 - t);
    }
}

double easeOut(int family, double t) {
    switch (family) {
        case kSine:
            return std::sin(t * kPi / 2);
        case kExpo:
            return t >= 1 ? 1 : t <= 0 ? 0 : 1 - std::pow(2, -10 * t);
        case kElastic: {
            if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
            const double p = 0.3, s = p / 4;
            return std::pow(2, -10 * t) * std::sin((t - s) * 2 * kPi / p) + 1;
        }
        case kBack_: {
            const double u = t - 1;
            return u * u * ((kBack + 1) * u + kBack) + 1;
        }
        case kBounce:
            return bounceOut(t);
        default:
            // Mirrors the ease-in: quad at 0.25 gives 1 - 0.75^2 = 0.4375.
            return 1 - easeIn(family, 1 - t);  // the polynomials and circ
    }
}

double easeInOut(int family, double t) {
    switch (family) {
        case kSine:
            return -(std::cos(kPi * t) - 1) / 2;
        case kExpo:
            if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
            return t < 0.5 ? std::pow(2, 20 * t - 10) / 2 : (2 - std::pow(2, -20 * t + 10)) / 2;
        case kElastic: {
            if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
            // The period is stretched by 1.5 to 0.45, and u runs from -1 to 1 with the halves
            // meeting at 0.
            const double p = 0.3 * 1.5, s = p / 4, u = 2 * t - 1;
            const double wave = std::sin((u - s) * 2 * kPi / p);
            return u < 0 ? -0.5 * std::pow(2, 10 * u) * wave
                         : std::pow(2, -10 * u) * wave * 0.5 + 1;
        }
        case kBack_: {
            const double s = kBack * 1.525;
            double u = 2 * t;
            if (u < 1) return 0.5 * (u * u * ((s + 1) * u - s));
            u -= 2;
            return 0.5 * (u * u * ((s + 1) * u + s) + 2);
        }
        default:  // both halves from the in and out curves
            // Each half runs a full curve at double speed and half height: quad at 0.25 gives
            // 0.5^2 / 2 = 0.125.
            return t < 0.5 ? easeIn(family, 2 * t) / 2 : easeOut(family, 2 * t - 1) / 2 + 0.5;
    }
}

double easeOutIn(int family, double t) {
    return t < 0.5 ? easeOut(family, 2 * t) / 2 : easeIn(family, 2 * t - 1) / 2 + 0.5;
}

}  // namespace

double easingCurve(int k, double t) {
    if (k == 0 || !validEasing(k)) return t;
    // For k = -13 this is 12 % 10 = 2, cubic, and the range below -10 makes it ease-out-in.
    const int family = (std::abs(k) - 1) % 10;
    if (k > 0) return k <= 10 ? easeOut(family, t) : easeInOut(family, t);
    return k >= -10 ? easeIn(family, t) : easeOutIn(family, t);
}

int32_t E(int k, int32_t v, int32_t e, int32_t d) {
    // The ends are exact for every curve: rounding in a formula must not cut one short.
    if (d <= 0 || e >= d) return v;
    if (e <= 0) return 0;
    // The product is formed in 64 bits: 100000 * 50000 would already overflow 32.
    if (k == 0 || !validEasing(k)) return int32_t(int64_t(v) * e / d);
    // Back and elastic curves leave 0..1 on the way, so the result may pass v or have the opposite
    // sign.
    return int32_t(double(v) * easingCurve(k, double(e) / double(d)));
}

double E_float(int k, double v, double e, double d) {
    // Written as a negation so that a NaN duration also counts as finished.
    if (!(d > 0) || e >= d) return v;
    if (e <= 0) return 0;
    return v * easingCurve(k, e / d);
}

}  // namespace tsumugi
