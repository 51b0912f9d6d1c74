// The easing curves against the textbook Penner equations, written here with start 0,
// change 1 and duration 1, independently of the engine's code.
#include "graphics/easing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tsumugi::test {
namespace {

using Curve = std::function<double(double t)>;
const double PI = std::acos(-1.0);

// The textbook equations with start 0, change 1 and duration 1.
double outBounce(double t) {
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        const double u = t - 1.5 / 2.75;
        return 7.5625 * u * u + .75;
    }
    if (t < 2.5 / 2.75) {
        const double u = t - 2.25 / 2.75;
        return 7.5625 * u * u + .9375;
    }
    const double u = t - 2.625 / 2.75;
    return 7.5625 * u * u + .984375;
}

// Index order within each group: sine, quad, cubic, quart, quint, expo, circ, elastic,
// back, bounce.
const Curve kIn[10] = {
    [](double t) { return -std::cos(t * (PI / 2)) + 1; },
    [](double t) { return t * t; },
    [](double t) { return t * t * t; },
    [](double t) { return t * t * t * t; },
    [](double t) { return t * t * t * t * t; },
    [](double t) { return t == 0 ? 0 : std::pow(2, 10 * (t - 1)); },
    [](double t) { return -(std::sqrt(1 - t * t) - 1); },
    [](double t) {
        if (t == 0 || t == 1) return t;
        const double p = .3, s = p / 4, u = t - 1;
        return -(std::pow(2, 10 * u) * std::sin((u - s) * (2 * PI) / p));
    },
    [](double t) { return t * t * ((1.70158 + 1) * t - 1.70158); },
    [](double t) { return 1 - outBounce(1 - t); },
};

const Curve kOut[10] = {
    [](double t) { return std::sin(t * (PI / 2)); },
    [](double t) { return -t * (t - 2); },
    [](double t) {
        const double u = t - 1;
        return u * u * u + 1;
    },
    [](double t) {
        const double u = t - 1;
        return -(u * u * u * u - 1);
    },
    [](double t) {
        const double u = t - 1;
        return u * u * u * u * u + 1;
    },
    [](double t) { return t == 1 ? 1 : -std::pow(2, -10 * t) + 1; },
    [](double t) {
        const double u = t - 1;
        return std::sqrt(1 - u * u);
    },
    [](double t) {
        if (t == 0 || t == 1) return t;
        const double p = .3, s = p / 4;
        return std::pow(2, -10 * t) * std::sin((t - s) * (2 * PI) / p) + 1;
    },
    [](double t) {
        const double s = 1.70158, u = t - 1;
        return u * u * ((s + 1) * u + s) + 1;
    },
    outBounce,
};

// In-out: the time runs over two halves, u = 2t.
const Curve kInOut[10] = {
    [](double t) { return -0.5 * (std::cos(PI * t) - 1); },
    [](double t) {
        const double u = 2 * t;
        if (u < 1) return 0.5 * u * u;
        const double v = u - 1;
        return -0.5 * (v * (v - 2) - 1);
    },
    [](double t) {
        const double u = 2 * t;
        if (u < 1) return 0.5 * u * u * u;
        const double v = u - 2;
        return 0.5 * (v * v * v + 2);
    },
    [](double t) {
        const double u = 2 * t;
        if (u < 1) return 0.5 * u * u * u * u;
        const double v = u - 2;
        return -0.5 * (v * v * v * v - 2);
    },
    [](double t) {
        const double u = 2 * t;
        if (u < 1) return 0.5 * u * u * u * u * u;
        const double v = u - 2;
        return 0.5 * (v * v * v * v * v + 2);
    },
    [](double t) {
        if (t == 0 || t == 1) return t;
        const double u = 2 * t;
        if (u < 1) return 0.5 * std::pow(2, 10 * (u - 1));
        return 0.5 * (-std::pow(2, -10 * (u - 1)) + 2);
    },
    [](double t) {
        const double u = 2 * t;
        if (u < 1) return -0.5 * (std::sqrt(1 - u * u) - 1);
        const double v = u - 2;
        return 0.5 * (std::sqrt(1 - v * v) + 1);
    },
    [](double t) {
        if (t == 0 || t == 1) return t;
        const double p = .3 * 1.5, s = p / 4, v = 2 * t - 1;
        if (v < 0) return -.5 * (std::pow(2, 10 * v) * std::sin((v - s) * (2 * PI) / p));
        return std::pow(2, -10 * v) * std::sin((v - s) * (2 * PI) / p) * .5 + 1;
    },
    [](double t) {
        const double s = 1.70158 * 1.525, u = 2 * t;
        if (u < 1) return 0.5 * (u * u * ((s + 1) * u - s));
        const double v = u - 2;
        return 0.5 * (v * v * ((s + 1) * v + s) + 2);
    },
    [](double t) {
        if (t < 0.5) return (1 - outBounce(1 - t * 2)) * .5;
        return outBounce(t * 2 - 1) * .5 + .5;
    },
};

// Out for the first half, in for the second, each over half the time and half the change.
double outIn(int family, double t) {
    if (t < 0.5) return 0.5 * kOut[family](t * 2);
    return 0.5 + 0.5 * kIn[family](t * 2 - 1);
}

double textbook(int k, double t) {
    if (k == 0) return t;
    const int family = (std::abs(k) - 1) % 10;
    if (k >= 1 && k <= 10) return kOut[family](t);
    if (k >= 11) return kInOut[family](t);
    if (k >= -10) return kIn[family](t);
    return outIn(family, t);
}

TEST(Easing, EveryCurveMatchesItsTextbookFormula) {
    const double points[] = {0,    0.05, 0.1, 0.2,  0.25, 0.3, 0.4,  0.49, 0.5,
                             0.51, 0.6,  0.7, 0.75, 0.8,  0.9, 0.95, 1};
    for (int k = -20; k <= 20; ++k)
        for (double t : points) {
            SCOPED_TRACE(::testing::Message() << "k " << k << " t " << t);
            const double expected = textbook(k, t);
            EXPECT_NEAR(E_float(k, 1.0, t * 1000, 1000), expected, 1e-9);
            // The integer form truncates the same value (one unit for rounding at a cut).
            EXPECT_NEAR(E(k, 10000, int(t * 1000 + 0.5), 1000), 10000 * expected, 1.5);
        }
}

TEST(Easing, EndsAreExactAndBackOvershoots) {
    for (int k : {6, 16, -6, -16, 8, 18, -8, -18}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(E_float(k, 1.0, 0, 500), 0.0);
        EXPECT_EQ(E_float(k, 1.0, 500, 500), 1.0);
        EXPECT_EQ(E(k, 640, 500, 500), 640);
    }
    // Back out peaks about 10 % above its end; back in dips about 10 % below its start.
    double high = 0, low = 0;
    for (int e = 0; e <= 1000; ++e) {
        high = std::max(high, E_float(9, 1.0, e, 1000));
        low = std::min(low, E_float(-9, 1.0, e, 1000));
    }
    EXPECT_NEAR(high, 1.1, 1e-3);
    EXPECT_NEAR(low, -0.1, 1e-3);
}

TEST(Easing, LinearIntegerFormAndOutOfRangeArguments) {
    EXPECT_EQ(E(0, 640, 1, 3), 213);
    EXPECT_EQ(E(0, 1280, 999, 1000), 1278);  // no overflow of v * e
    EXPECT_EQ(E(0, 2000000, 1999, 2000), 1999000);
    // Elapsed time outside 0..d is clamped; a zero duration is finished.
    EXPECT_EQ(E(3, 100, -5, 100), 0);
    EXPECT_EQ(E(3, 100, 500, 100), 100);
    EXPECT_EQ(E(3, 100, 0, 0), 100);
    // Cubic out starts fast, cubic in slowly.
    EXPECT_GT(E(3, 1000, 100, 1000), 250);
    EXPECT_LT(E(-3, 1000, 100, 1000), 5);
    EXPECT_FALSE(validEasing(21));
    EXPECT_FALSE(validEasing(-21));
    EXPECT_EQ(E(21, 100, 30, 100), 30);  // never a table read out of range
}

}  // namespace
}  // namespace tsumugi::test
