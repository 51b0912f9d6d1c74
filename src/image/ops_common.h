// Shared pieces of the image operations: console reasons, argument checks, placement of
// one picture on another and the hand-over of results to the caller's pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image/image_buffer.h"

namespace tsumugi::imageops {

// Reasons printed after an operation prefix (Shift-JIS).
// 画像データが読み込まれてません
inline constexpr std::string_view kNotLoaded =
    "\x89\xe6\x91\x9c\x83\x66\x81\x5b\x83\x5e\x82\xaa\x93\xc7\x82\xdd\x8d\x9e\x82\xdc\x82\xea"
    "\x82\xc4\x82\xdc\x82\xb9\x82\xf1";
// 画像データを読み込めませんでした
inline constexpr std::string_view kCannotRead =
    "\x89\xe6\x91\x9c\x83\x66\x81\x5b\x83\x5e\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc"
    "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";
// メモリを確保出来ませんでした
inline constexpr std::string_view kNoMemory =
    "\x83\x81\x83\x82\x83\x8a\x82\xf0\x8a\x6d\x95\xdb\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1"
    "\x82\xc5\x82\xb5\x82\xbd";
// 座標の指定が不正です
inline constexpr std::string_view kBadPosition =
    "\x8d\xc0\x95\x57\x82\xcc\x8e\x77\x92\xe8\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7";
// 二つの画像のサイズが違います
inline constexpr std::string_view kSizesDiffer =
    "\x93\xf1\x82\xc2\x82\xcc\x89\xe6\x91\x9c\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x88\xe1"
    "\x82\xa2\x82\xdc\x82\xb7";
// 同一の画像です
inline constexpr std::string_view kSameImage =
    "\x93\xaf\x88\xea\x82\xcc\x89\xe6\x91\x9c\x82\xc5\x82\xb7";
// 幅値の設定が無効です
inline constexpr std::string_view kBadWidth =
    "\x95\x9d\x92\x6c\x82\xcc\x90\xdd\x92\xe8\x82\xaa\x96\xb3\x8c\xf8\x82\xc5\x82\xb7";
// 引数の値が不正です (our own: arguments the operation cannot honour)
inline constexpr std::string_view kBadArgument =
    "\x88\xf8\x90\x94\x82\xcc\x92\x6c\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7";

// Operation prefixes.
inline constexpr std::string_view kBlend = "-BLD:";
inline constexpr std::string_view kComposite = "-CMP:";
inline constexpr std::string_view kMask = "-M2A:";
inline constexpr std::string_view kClip = "-CUT:";
inline constexpr std::string_view kErase = "-ERS:";
inline constexpr std::string_view kTrim = "-TRM:";
inline constexpr std::string_view kRotate = "-ROT:";
inline constexpr std::string_view kReverse = "-REV:";
inline constexpr std::string_view kGrey = "-GRY:";
inline constexpr std::string_view kBrightness = "-BC:";
inline constexpr std::string_view kGamma = "-RGB:";
inline constexpr std::string_view kHsl = "-HLB:";
inline constexpr std::string_view kResize = "-RES:";
inline constexpr std::string_view kBlur = "-BLR:";
inline constexpr std::string_view kMosaic = "-MOS:";
inline constexpr std::string_view kReplaceColour = "-C2C:";
inline constexpr std::string_view kTransparency = "-DTP:";
inline constexpr std::string_view kDifference = "-DIF:";
inline constexpr std::string_view kSameSprite = "-SP3:";
inline constexpr std::string_view kColour = "-COL:";

// Prints "<prefix> <reason>" and a line break; returns 0, the failure result.
int32_t fail(std::string_view prefix, std::string_view reason);

// A record whose size fields agree and whose pixel block exists.
bool usable(const ImageBuffer* image);

// The overlap of a source placed at (x, y) on a destination.
struct Overlap {
    int32_t destinationX, destinationY;
    int32_t sourceX, sourceY;
    int32_t width, height;
};
std::optional<Overlap> overlapOf(const ImageBuffer& destination, int32_t sourceWidth,
                                 int32_t sourceHeight, int64_t x, int64_t y);

// Enlarges *destination to cover a source at (x, y) when it sticks out: the old picture is
// copied at its shifted place, the rest is transparent and the depth becomes 32; x and y are
// moved into the new picture. Returns the picture to draw on (the old one when no growth is
// needed), or null when memory runs out. The caller installs it after drawing.
ImageBuffer* grownDestination(const ImageBuffer& destination, int32_t sourceWidth,
                              int32_t sourceHeight, int32_t& x, int32_t& y);

// A picture for a width x height result of `source`: *destination itself when it has that
// size and is not the source (its tags stay), else a new one. Null when memory runs out.
ImageBuffer* resultImage(ImageBuffer** destination, const ImageBuffer* source, int32_t width,
                         int32_t height, int32_t depth);
// Makes `result` the caller's picture, freeing the one it replaces.
void install(ImageBuffer** destination, ImageBuffer* result);

void copyTags(ImageBuffer& to, const ImageBuffer& from);

inline uint32_t* row(ImageBuffer& image, int32_t y) {
    return image.pixels + static_cast<size_t>(y) * image.width;
}
inline const uint32_t* row(const ImageBuffer& image, int32_t y) {
    return image.pixels + static_cast<size_t>(y) * image.width;
}

inline uint32_t channel(uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFF;
}

}  // namespace tsumugi::imageops
