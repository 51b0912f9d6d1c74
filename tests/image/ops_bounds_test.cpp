// Awkward arguments for every operation: each must answer 0 or 1 and leave a well-formed
// picture (run under the sanitizers to catch stray reads and writes).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image/image_ops.h"
#include "ops_fixture_test.h"

namespace tsumugi {
namespace {

using test::consoleOf;
using test::Picture;

// Both int32 extremes are in the list, so adding a size to a position, or negating a value, would
// overflow if an operation did it in 32 bits.
constexpr int32_t kInts[] = {INT32_MIN, -100000, -3, -1, 0, 1, 2, 3, 100000, INT32_MAX};
// NAN compares false with everything, so it slips past a plain "less than zero" test, and 1e12 is
// too large for an int32_t size.
constexpr double kReals[] = {-1.0, 0.0, 1e-9, 0.5, 1.0, 3.0, 1e12, NAN, INFINITY};

// A failed ASSERT returns only from this helper: it keeps the null picture from being read, while
// the calling loop goes on.
void expectWellFormed(const Picture& p) {
    ASSERT_NE(p.get(), nullptr);
    EXPECT_GE(p->width, 1);
    EXPECT_GE(p->height, 1);
    EXPECT_EQ(p->pixelCount, p->width * p->height);
}

// One opaque black pixel among half-transparent white ones gives the alpha-dependent operations
// both kinds to work on.
Picture smallPicture(int32_t width, int32_t height) {
    Picture p = Picture::filled(width, height, 0x80FFFFFF);
    p.at(0, 0) = 0xFF000000;
    return p;
}

TEST(Bounds, PlacementsAnywhere) {
    for (int32_t x : kInts)
        for (int32_t y : kInts)
            for (int32_t mode : {0, 1, 4, 22, 23}) {
                // Fresh pictures for each combination, since blendImage and compositeImage take
                // the destination's handle and an earlier result would otherwise carry over.
                Picture destination = smallPicture(3, 2), source = smallPicture(2, 3);
                consoleOf([&] {
                    const int32_t r =
                        blendImage(destination.out(), source.get(), mode, x, y, 200, 0);
                    EXPECT_TRUE(r == 0 || r == 1);
                    compositeImage(destination.out(), source.get(), 2, x, y, 0);
                    maskToAlpha(destination.get(), source.get(), x, y, 1, true);
                    // The position doubles as the size, in swapped order, so zero, negative and
                    // extreme sizes are covered too.
                    eraseImage(destination.get(), x, y, y, x);
                    // Growing only to sizes that fit in memory.
                    if (std::abs(int64_t{x}) <= 100000 && std::abs(int64_t{y}) <= 3) {
                        // The widening to 64 bits above lets std::abs take INT32_MIN, whose
                        // magnitude does not fit in 32 bits.
                        EXPECT_EQ(blendImage(destination.out(), source.get(), mode, x, y, 256, 1),
                                  1);
                    }
                });
                expectWellFormed(destination);
            }
}

TEST(Bounds, RectanglesAnywhere) {
    for (int32_t x : kInts)
        for (int32_t v : kInts) {
            Picture picture = smallPicture(3, 2);
            Picture result;
            consoleOf([&] {
                // The remainder keeps the sign of its left operand, so v % 7 gives sizes from -6
                // to 6: still awkward, yet small beside the extreme positions.
                clippingImage(result.out(), picture.get(), x, v, v % 7, x % 5);
                clippingImage2(picture.out(), v, x, x % 3, v % 4);
                trimmingImage(result.out(), picture.get(), x, v, v % 9);
                trimmingImage2(picture.out(), v, x, x % 5);
                mosaicImage(picture.get(), x, v);
                blurImage(picture.get(), x, v);
                DurtyTransparency(picture.get(), v);
            });
            expectWellFormed(picture);
        }
}

TEST(Bounds, SizesAndAnglesAnywhere) {
    for (double a : kReals)
        for (double b : kReals)
            for (int32_t kind : {-1, 0, 1, 2, 3}) {
                Picture picture = smallPicture(3, 2);
                // Starts out null, and a refused size leaves it so; that is why only picture is
                // checked afterwards.
                Picture result;
                consoleOf([&] {
                    resizeImage(result.out(), picture.get(), a, b, kind, kind, kind);
                    // The factor 37 gives free angles such as 18.5 and 111, while 90 below turns
                    // 1.0 and 3.0 into exact quarter turns.
                    rotateImage(result.out(), picture.get(), a * 37, b, kind);
                    rotateImage2(picture.out(), a * 90, b, kind);
                });
                expectWellFormed(picture);
            }
}

TEST(Bounds, ColourArgumentsAnywhere) {
    for (int32_t v : kInts) {
        Picture picture = smallPicture(2, 2);
        consoleOf([&] {
            // ~v equals -v - 1 and cannot overflow: INT32_MIN becomes INT32_MAX, where a negation
            // would be undefined.
            bcImage(picture.get(), v, ~v);
            colorImage(picture.get(), v, ~v, v / 2);
            hslImage(picture.get(), v, ~v, v);
            color2colorImage(picture.get(), static_cast<uint32_t>(v), 0, v);
            colImage(picture.get(), v, v, v, v);
        });
        expectWellFormed(picture);
    }
}

TEST(Bounds, OneByOnePictures) {
    Picture picture = smallPicture(1, 1);
    Picture result;
    consoleOf([&] {
        // 5 percent of one pixel rounds to 0, so this passes only because a side is raised to at
        // least 1.
        EXPECT_EQ(resizeImage(result.out(), picture.get(), 5, 0, 0, 1, 1), 1);
        EXPECT_EQ(resizeImage(result.out(), picture.get(), 9, 9, 1, 1, 1), 1);
        EXPECT_EQ(rotateImage(result.out(), picture.get(), 33, 4, 1), 1);
        EXPECT_EQ(blurImage(picture.get(), 5, 5), 1);
        EXPECT_EQ(mosaicImage(picture.get(), 5, 5), 1);
        // Alignment 4 rounds the crop up past the picture's edge, where there are no source pixels
        // to read.
        EXPECT_EQ(trimmingImage2(picture.out(), 15, 3, 4), 1);
    });
    expectWellFormed(result);
    expectWellFormed(picture);
}

}  // namespace
}  // namespace tsumugi
