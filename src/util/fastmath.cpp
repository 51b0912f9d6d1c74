// Table-driven trigonometry and fast square roots: the plain processor path.
//
// Invariants: the sine table (65536 entries over one turn) and the arctangent table (256
// entries over [0, 1)) are built once, on first use, and never change. Every index into
// them is masked or proven in range; float-to-integer truncation of values outside the
// 32-bit range gives the most negative value, as the processor's own truncation does.
#include "util/fastmath.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tsumugi {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kTwoPi = 6.2831855f;

const std::array<float, 65536>& sineTable() {
    static const std::array<float, 65536> table = [] {
        std::array<float, 65536> t{};
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<float>(std::sin(i * 2 * std::numbers::pi / 65536));
        return t;
    }();
    return table;
}

const std::array<float, 256>& arctanTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(std::atan(i / 256.0));
        return t;
    }();
    return table;
}

// Truncation toward zero; NaN and values outside the int32 range give INT32_MIN.
int32_t truncToInt32(float value) {
    if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The angle x (radians) as a step of the sine table's full turn, before masking.
uint32_t angleSteps(float x) {
    return static_cast<uint32_t>(truncToInt32(x * 65536.0f / kTwoPi));
}

float sineAt(uint32_t steps) {
    return sineTable()[steps & 0xFFFF];
}

// Arctangent of index / 256 for an index in [0, 256]; 256 is the octant boundary.
float arctanAt(int64_t index) {
    return index >= 256 ? kQuarterPi : arctanTable()[index];
}

}  // namespace

float sinPlain(const float* x) {
    return sineAt(angleSteps(*x));
}

float cosPlain(const float* x) {
    return sineAt(angleSteps(*x) + 16384);
}

void sincosPlain(float* sine, float* cosine, const float* x) {
    const uint32_t steps = angleSteps(*x);
    *sine = sineAt(steps);
    *cosine = sineAt(steps + 16384);
}

// Three Newton steps from the classic bit-level estimate; x/2 by lowering the exponent.
float rsqrtPlain(const float* x) {
    const float value = *x;
    if (value < 0) return -INFINITY;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const float half = std::bit_cast<float>(bits - 0x00800000u);
    float y = std::bit_cast<float>(0x5F3759DFu - (bits >> 1));
    for (int i = 0; i < 3; ++i) y = y * (1.5f - half * y * y);
    return y;
}

float sqrtPlain(const float* x) {
    const int32_t bits = std::bit_cast<int32_t>(*x);
    if (bits == 0 || bits == INT32_MIN) return *x;  // +0 and -0 unchanged
    if (bits < 0) return NAN;
    return rsqrtPlain(x) * *x;
}

void* memcpyPlain(void* destination, const void* source, size_t count) {
    return std::memcpy(destination, source, count);
}

}  // namespace tsumugi

extern "C" {

float (*sin_simd)(const float* x) = tsumugi::sinPlain;
float (*cos_simd)(const float* x) = tsumugi::cosPlain;
void (*sincos_simd)(float* sine, float* cosine, const float* x) = tsumugi::sincosPlain;
float (*sqrt_simd)(const float* x) = tsumugi::sqrtPlain;
float (*rsqrt_simd)(const float* x) = tsumugi::rsqrtPlain;
void* (*memcpy_simd)(void* destination, const void* source, size_t count) = tsumugi::memcpyPlain;

// One table read per octant. Products are taken in 64 bits so that no input overflows;
// |y| = |x| reads the octant boundary pi/4, and (0, 0) gives 0 instead of dividing by 0.
float atan2_fast(int32_t y32, int32_t x32) {
    using tsumugi::arctanAt;
    using tsumugi::kHalfPi;
    using tsumugi::kPi;
    const int64_t y = y32, x = x32;
    if (x >= 0 && y >= 0) {
        if (x == 0 && y == 0) return 0;
        return x >= y ? arctanAt(y * 256 / x) : kHalfPi - arctanAt(x * 256 / y);
    }
    if (x >= 0) return x >= -y ? -arctanAt(-y * 256 / x) : arctanAt(x * 256 / -y) - kHalfPi;
    if (y >= 0) return -x < y ? arctanAt(-x * 256 / y) + kHalfPi : kPi - arctanAt(y * 256 / -x);
    return x < y ? arctanAt(y * 256 / x) - kPi : -kHalfPi - arctanAt(x * 256 / y);
}

}  // extern "C"
