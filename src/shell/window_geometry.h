// The window's size arithmetic, free of any window: the size presets, the largest client
// area that fits a monitor, the aspect-keeping resize, the logical screen of an aspect,
// the screenshot file name and the frame interval of a refresh rate.
//
// Sizes are client sizes in pixels; the aspect is the game's logical width / height, and
// derived sides are rounded to the nearest pixel (halves up).
#pragma once

#include <array>
#include <ctime>
#include <string>

namespace tsumugi {

struct ClientSize {
    int width = 0;
    int height = 0;
    bool operator==(const ClientSize&) const = default;
};

struct SizeLimits {
    ClientSize min;
    ClientSize max;
};

constexpr int kWindowPresetCount = 10;

// The game's size at 1/2, 5/8, 3/4, 7/8, 1, 5/4, 3/2, 7/4, 2 and 5/2, ascending.
std::array<ClientSize, kWindowPresetCount> windowPresets(int gameWidth, int gameHeight);
// How many presets (from the smallest) fit the area once the frame is added.
int fittingPresetCount(int gameWidth, int gameHeight, int areaWidth, int areaHeight, int frameWidth,
                       int frameHeight);
// The largest client size of the game's aspect that fits the area with the frame.
ClientSize largestFitting(int gameWidth, int gameHeight, int areaWidth, int areaHeight,
                          int frameWidth, int frameHeight);
// From the smallest preset to the largest fitting size (never below the smallest preset,
// so that a tiny monitor still gets a usable window).
SizeLimits resizeLimits(int gameWidth, int gameHeight, int areaWidth, int areaHeight,
                        int frameWidth, int frameHeight);

// The player dragged the window from `previous` to `requested`: the side that moved more
// (relative to the aspect) leads, the other follows at the game's aspect, and the result
// stays within the limits.
ClientSize keepAspect(ClientSize previous, ClientSize requested, int gameWidth, int gameHeight,
                      const SizeLimits& limits);

// Height of the logical screen: the game's own height, or, for a game that offers both
// aspects, width × 9 / 16 (aspect 0) or width × 3 / 4 (aspect 1), integer division.
int logicalScreenHeight(int gameWidth, int gameHeight, bool dualAspect, int aspect);
// A window switched to the other aspect: a maximised one keeps its height, any other its
// width.
ClientSize sizeForAspect(ClientSize current, int aspect, bool maximised);

// Where a full-screen picture of pictureWidth x pictureHeight lies on a display of
// displayWidth x displayHeight (the window covers the display), by FullMode:
//   1 "Full2"    stretched over the whole display;
//   2 "Original" at its own size, centred (fitted like Normal when it is larger);
//   3 "Normal"   the largest size of its aspect that fits, centred;
//   4 "Zoom"     the smallest size of its aspect that covers the display, centred (cut);
//   0 "Full1"    the display was switched to the picture's mode: as Normal, which is the
//                whole display unless the switch was refused.
// Modes 2 and 3 leave margins, which the window fills (the wallpaper).
struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PictureRect&) const = default;
};
PictureRect fullScreenPicture(int fullMode, int displayWidth, int displayHeight, int pictureWidth,
                              int pictureHeight);

// "image%04d%02d%02d%02d%02d%02d.png" of the local time.
std::string screenshotFileName(const std::tm& localTime);

// Frames are paced as `frames` per `milliseconds`: r / g per 1000 / g with g = gcd(1000, r).
struct FrameInterval {
    int frames = 60;
    int milliseconds = 1000;
};
FrameInterval frameIntervalFor(int refreshRate);

}  // namespace tsumugi
