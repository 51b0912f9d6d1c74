// Table-driven trigonometry and fast roots, through the exported replaceable entries.
#include "util/fastmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace tsumugi {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One table step of a full turn: the most a truncated index can be off.
constexpr double kSineTolerance = 2 * std::numbers::pi / 65536 * 1.01;

TEST(TableTrig, FollowsTheLibraryWithinOneStep) {
    for (float x = -20.0f; x <= 20.0f; x += 0.01f) {
        float sine, cosine;
        sincos_simd(&sine, &cosine, &x);
        EXPECT_NEAR(sin_simd(&x), std::sin(x), kSineTolerance) << x;
        EXPECT_NEAR(cos_simd(&x), std::cos(x), kSineTolerance) << x;
        EXPECT_EQ(sine, sin_simd(&x)) << x;
        EXPECT_NEAR(cosine, std::cos(x), kSineTolerance) << x;
    }
}

TEST(TableTrig, ExactEntries) {
    const float zero = 0.0f;
    EXPECT_EQ(cos_simd(&zero), 1.0f);
    EXPECT_EQ(sin_simd(&zero), 0.0f);
    float sine, cosine;
    sincos_simd(&sine, &cosine, &zero);
    EXPECT_EQ(sine, 0.0f);
    EXPECT_EQ(cosine, 1.0f);
}

// Out of the 32-bit index range the index is the processor's "indefinite" value, whose
// low 16 bits are 0: defined results instead of undefined conversions.
TEST(TableTrig, HugeAndNaNAnglesReadEntryZero) {
    for (float x : {kNaN, 1e30f, -1e30f, std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(sin_simd(&x), 0.0f) << x;
        EXPECT_EQ(cos_simd(&x), 1.0f) << x;
    }
}

TEST(FastRoots, AccurateForPositiveInputs) {
    for (float x : {1e-30f, 1e-6f, 0.25f, 1.0f, 2.0f, 3.0f, 100.0f, 12345.678f, 1e30f}) {
        EXPECT_NEAR(rsqrt_simd(&x), 1 / std::sqrt(x), 1e-6 / std::sqrt(x)) << x;
        EXPECT_NEAR(sqrt_simd(&x), std::sqrt(x), 1e-6 * std::sqrt(x)) << x;
    }
}

TEST(FastRoots, SignsAndZeros) {
    const float minusOne = -1.0f, plusZero = 0.0f, minusZero = -0.0f;
    EXPECT_EQ(rsqrt_simd(&minusOne), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(sqrt_simd(&minusOne)));
    const float rootPlus = sqrt_simd(&plusZero), rootMinus = sqrt_simd(&minusZero);
    EXPECT_EQ(rootPlus, 0.0f);
    EXPECT_FALSE(std::signbit(rootPlus));
    EXPECT_EQ(rootMinus, 0.0f);
    EXPECT_TRUE(std::signbit(rootMinus));
}

TEST(FastAtan2, OctantBoundariesAndZero) {
    const float pi = 3.1415927f;
    struct Case {
        int32_t y, x;
        float expected;
    };
    const Case cases[] = {
        {0, 0, 0.0f},
        {0, 5, 0.0f},
        {5, 0, pi / 2},
        {0, -5, pi},
        {-5, 0, -pi / 2},
        {7, 7, pi / 4},
        {7, -7, 3 * pi / 4},
        {-7, -7, -3 * pi / 4},
        {-7, 7, -pi / 4},
        {INT32_MIN, INT32_MIN, -3 * pi / 4},
        {INT32_MAX, INT32_MAX, pi / 4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(atan2_fast(c.y, c.x), c.expected, 1e-6) << c.y << "," << c.x;
    }
}

// The table has 256 steps over one octant; the truncated index errs by at most one step.
TEST(FastAtan2, FollowsTheLibraryOnACircle) {
    for (int step = 0; step < 3600; ++step) {
        const double angle = step * 2 * std::numbers::pi / 3600;
        for (double radius : {1000.0, 2e9}) {
            const int32_t y = static_cast<int32_t>(std::lround(radius * std::sin(angle) * 0.999));
            const int32_t x = static_cast<int32_t>(std::lround(radius * std::cos(angle) * 0.999));
            EXPECT_NEAR(atan2_fast(y, x), std::atan2(y, x), 1.0 / 256 + 1e-6) << y << "," << x;
        }
    }
}

TEST(MemcpyEntry, CopiesAndReturnsTheDestination) {
    char source[33] = "0123456789abcdefghijklmnopqrstuv", destination[33] = {};
    EXPECT_EQ(memcpy_simd(destination, source, sizeof source), destination);
    EXPECT_STREQ(destination, source);
}

}  // namespace
}  // namespace tsumugi
