// The easing curves shared by transitions, sprite motions and the camera: 41 curves indexed
// -20..20 (0 linear; 1..10 ease-out, 11..20 ease-in-out, -1..-10 ease-in, -11..-20
// ease-out-in of sine, quad, cubic, quart, quint, expo, circ, elastic, back, bounce).
#pragma once

#include <cstdint>

namespace tsumugi {

inline constexpr int kEasingMin = -20, kEasingMax = 20;

inline bool validEasing(int k) {
    return k >= kEasingMin && k <= kEasingMax;
}

// F_k(t) for t in 0..1; an index outside -20..20 gives the linear curve.
double easingCurve(int k, double t);

// The progress of a quantity v after e of d milliseconds with curve k: v * e / d in integer
// arithmetic for k = 0, else v * F_k(e / d) cut toward zero. e <= 0 gives 0 and e >= d
// gives v exactly; d <= 0 counts as finished (v).
int32_t E(int k, int32_t v, int32_t e, int32_t d);
double E_float(int k, double v, double e, double d);

}  // namespace tsumugi
