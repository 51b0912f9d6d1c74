// Table-driven trigonometry and fast square roots, exported to plug-ins.
//
// The maths exports are replaceable entries: each is a variable holding the function of
// the processor path chosen at start-up. The plain path is installed by default.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

extern float (*sin_simd)(const float* x);
extern float (*cos_simd)(const float* x);
extern void (*sincos_simd)(float* sine, float* cosine, const float* x);
extern float (*sqrt_simd)(const float* x);
extern float (*rsqrt_simd)(const float* x);
extern void* (*memcpy_simd)(void* destination, const void* source, size_t count);

float atan2_fast(int32_t y, int32_t x);

}  // extern "C"

namespace tsumugi {

// The plain path's functions, also usable directly.
float sinPlain(const float* x);
float cosPlain(const float* x);
void sincosPlain(float* sine, float* cosine, const float* x);
float sqrtPlain(const float* x);
float rsqrtPlain(const float* x);
void* memcpyPlain(void* destination, const void* source, size_t count);

}  // namespace tsumugi
