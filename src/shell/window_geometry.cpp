/*
 * Works out window and picture sizes in integer arithmetic, with no window and no state kept
 * between calls. The presets, the fitting and the aspect-keeping resize derive one side from the
 * other through fromWidth and fromHeight, which round in scaleRound. resizeLimits joins the
 * smallest preset and the largest fitting size into the range to which keepAspect holds a dragged
 * size. The full-screen placement, the two aspect functions and the frame interval stand apart and
 * do their own division.
 */
#include "shell/window_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace tsumugi {
namespace {

struct Scale {
    int numerator;
    int denominator;
};
// The order must stay ascending: fittingPresetCount stops at the first size that does not fit, and
// resizeLimits takes entry 0 as the minimum.
constexpr Scale kPresetScales[kWindowPresetCount] = {{1, 2}, {5, 8}, {3, 4}, {7, 8}, {1, 1},
                                                     {5, 4}, {3, 2}, {7, 4}, {2, 1}, {5, 2}};

// a × b / c rounded to nearest (halves up), in 64 bits so large sizes cannot overflow.
int scaleRound(int a, int b, int c) {
    if (c <= 0) return 0;
    // Doubling both sides adds the half without a fraction: 1279 × 1 / 2 gives (2558 + 2) / 4 =
    // 640.
    return static_cast<int>((int64_t{a} * b * 2 + c) / (int64_t{c} * 2));
}

ClientSize fromWidth(int width, int gameWidth, int gameHeight) {
    return {width, scaleRound(width, gameHeight, gameWidth)};
}

ClientSize fromHeight(int height, int gameWidth, int gameHeight) {
    return {scaleRound(height, gameWidth, gameHeight), height};
}

}  // namespace

std::array<ClientSize, kWindowPresetCount> windowPresets(int gameWidth, int gameHeight) {
    std::array<ClientSize, kWindowPresetCount> out{};
    for (int i = 0; i < kWindowPresetCount; ++i) {
        const int w =
            scaleRound(gameWidth, kPresetScales[i].numerator, kPresetScales[i].denominator);
        // The height comes from the rounded width, not from the scale, so both sides agree on the
        // aspect.
        out[i] = fromWidth(w, gameWidth, gameHeight);
    }
    return out;
}

int fittingPresetCount(int gameWidth, int gameHeight, int areaWidth, int areaHeight, int frameWidth,
                       int frameHeight) {
    int n = 0;
    for (const ClientSize& p : windowPresets(gameWidth, gameHeight)) {
        // For a 1280x720 game, an area of 1920x1040 and a frame of 16x39, 1600x900 still fits and
        // 1920x1080 does not, so the count is 6.
        if (p.width + frameWidth > areaWidth || p.height + frameHeight > areaHeight) break;
        ++n;
    }
    return n;
}

ClientSize largestFitting(int gameWidth, int gameHeight, int areaWidth, int areaHeight,
                          int frameWidth, int frameHeight) {
    if (gameWidth <= 0 || gameHeight <= 0) return {};
    // A frame larger than the area leaves 0 rather than a negative side. With the numbers above, w
    // is 1904 and h is 1001; the height allows a width of 1779, which gives 1779x1001.
    const int w = std::max(0, areaWidth - frameWidth);
    const int h = std::max(0, areaHeight - frameHeight);
    // The width that the height allows, rounded down so the result never overflows the area.
    const int widthByHeight = static_cast<int>(int64_t{h} * gameWidth / gameHeight);
    ClientSize size = fromWidth(std::min(w, widthByHeight), gameWidth, gameHeight);
    if (size.height > h) size = fromHeight(h, gameWidth, gameHeight);
    return size;
}

SizeLimits resizeLimits(int gameWidth, int gameHeight, int areaWidth, int areaHeight,
                        int frameWidth, int frameHeight) {
    SizeLimits limits;
    limits.min = windowPresets(gameWidth, gameHeight)[0];
    limits.max =
        largestFitting(gameWidth, gameHeight, areaWidth, areaHeight, frameWidth, frameHeight);
    if (limits.max.width < limits.min.width) limits.max = limits.min;
    return limits;
}

ClientSize keepAspect(ClientSize previous, ClientSize requested, int gameWidth, int gameHeight,
                      const SizeLimits& limits) {
    if (gameWidth <= 0 || gameHeight <= 0) return requested;
    // Compare the moves in a common unit: a width step against a height step scaled by the
    // aspect.
    const int64_t dw = std::llabs(int64_t{requested.width} - previous.width) * gameHeight;
    const int64_t dh = std::llabs(int64_t{requested.height} - previous.height) * gameWidth;
    // From 1280x720 to 1400x730 the steps are 120 × 720 = 86400 and 10 × 1280 = 12800, so the
    // width leads and the result is 1400x788.
    ClientSize size = dw >= dh ? fromWidth(requested.width, gameWidth, gameHeight)
                               : fromHeight(requested.height, gameWidth, gameHeight);
    // The whole size is replaced, not one side, so the result has the aspect of the limit.
    if (size.width < limits.min.width || size.height < limits.min.height) size = limits.min;
    if (size.width > limits.max.width || size.height > limits.max.height) size = limits.max;
    return size;
}

int logicalScreenHeight(int gameWidth, int gameHeight, bool dualAspect, int aspect) {
    if (!dualAspect) return gameHeight;
    return aspect == 0 ? gameWidth * 9 / 16 : gameWidth * 3 / 4;
}

ClientSize sizeForAspect(ClientSize current, int aspect, bool maximised) {
    const int num = aspect == 0 ? 16 : 4;
    const int den = aspect == 0 ? 9 : 3;
    // Divides with truncation, unlike scaleRound: 1280x720 switched to aspect 1 becomes 960x720
    // when maximised and 1280x960 otherwise.
    if (maximised) return {current.height * num / den, current.height};
    return {current.width, current.width * den / num};
}

PictureRect fullScreenPicture(int fullMode, int displayWidth, int displayHeight, int pictureWidth,
                              int pictureHeight) {
    if (displayWidth <= 0 || displayHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
        return {0, 0, std::max(displayWidth, 0), std::max(displayHeight, 0)};
    const int64_t dw = displayWidth, dh = displayHeight, pw = pictureWidth, ph = pictureHeight;
    int64_t w = dw, h = dh;
    switch (fullMode) {
        case 1:
            break;
        case 2:
            if (pw <= dw && ph <= dh) {
                w = pw;
                h = ph;
                break;
            }
            [[fallthrough]];
        default:
        case 3:
            // The side that limits decides; the other follows at the picture's aspect.
            if (dw * ph <= dh * pw) {
                // Comparing cross products avoids fractions. A 1024x768 picture on 1920x1080 is
                // limited by the height, so it becomes 1440x1080 at x = 240.
                h = (dw * ph * 2 + pw) / (pw * 2);
            } else {
                w = (dh * pw * 2 + ph) / (ph * 2);
            }
            break;
        case 4:
            if (dw * ph >= dh * pw) {
                // The opposite test from mode 3: the same picture now takes the full width,
                // becomes 1920x1440 and starts at y = -180.
                h = (dw * ph * 2 + pw) / (pw * 2);
            } else {
                w = (dh * pw * 2 + ph) / (ph * 2);
            }
            break;
    }
    return {int((dw - w) / 2), int((dh - h) / 2), int(w), int(h)};
}

std::string screenshotFileName(const std::tm& t) {
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(name, sizeof name, "image%04d%02d%02d%02d%02d%02d.png", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

FrameInterval frameIntervalFor(int refreshRate) {
    if (refreshRate <= 0) return {};
    const int g = std::gcd(1000, refreshRate);
    // Dividing by the common factor gives the smallest whole pair: 60 Hz becomes 3 frames per 50
    // ms, 144 Hz 18 per 125.
    return {refreshRate / g, 1000 / g};
}

}  // namespace tsumugi
