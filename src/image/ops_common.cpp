/*
 * Checks arguments, works out where one picture falls on another, and manages which buffer an
 * operation writes to. An operation validates with usable, takes its target from resultImage or
 * grownDestination, draws, and calls install last. A newly made picture belongs to the operation
 * until install puts it in the caller's pointer, so a failure before that must free it. Positions
 * are computed in 64 bits and narrowed only after clipping or a size check.
 */
#include "image/ops_common.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace tsumugi::imageops {

int32_t fail(std::string_view prefix, std::string_view reason) {
    std::string text;
    text.reserve(prefix.size() + reason.size() + 2);
    text.append(prefix).append(" ").append(reason).append("\n");
    platform::consoleWriteError(text);
    return 0;
}

bool usable(const ImageBuffer* image) {
    // The product is taken in 64 bits so that 65536 x 65536 can't wrap to 0 and match a wrong
    // count.
    return image && image->pixels && image->width > 0 && image->height > 0 &&
           static_cast<int64_t>(image->width) * image->height == image->pixelCount;
}

std::optional<Overlap> overlapOf(const ImageBuffer& destination, int32_t sourceWidth,
                                 int32_t sourceHeight, int64_t x, int64_t y) {
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    // A source 100 wide at x = -30 on a destination 50 wide gives left 0 and right 50: 50 columns,
    // read from source column 30.
    const int64_t right = std::min<int64_t>(x + sourceWidth, destination.width);
    const int64_t bottom = std::min<int64_t>(y + sourceHeight, destination.height);
    if (left >= right || top >= bottom) return std::nullopt;
    return Overlap{static_cast<int32_t>(left),         static_cast<int32_t>(top),
                   static_cast<int32_t>(left - x),     static_cast<int32_t>(top - y),
                   static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
}

ImageBuffer* grownDestination(const ImageBuffer& destination, int32_t sourceWidth,
                              int32_t sourceHeight, int32_t& x, int32_t& y) {
    const int64_t left = std::min<int64_t>(x, 0);
    const int64_t top = std::min<int64_t>(y, 0);
    const int64_t right = std::max<int64_t>(int64_t{x} + sourceWidth, destination.width);
    const int64_t bottom = std::max<int64_t>(int64_t{y} + sourceHeight, destination.height);
    const int64_t width = right - left;
    const int64_t height = bottom - top;
    // Handing back the very same object lets the caller tell by pointer comparison that nothing
    // was allocated.
    if (left == 0 && top == 0 && width == destination.width && height == destination.height)
        return const_cast<ImageBuffer*>(&destination);
    if (width > INT32_MAX || height > INT32_MAX) return nullptr;
    ImageBuffer* grown = createImage(static_cast<int32_t>(width), static_cast<int32_t>(height), 32);
    if (!grown) return nullptr;
    copyTags(*grown, destination);
    std::memset(grown->pixels, 0, static_cast<size_t>(grown->pixelCount) * 4);
    for (int32_t row = 0; row < destination.height; ++row) {
        // left and top are 0 or negative, so subtracting them moves the old picture right and
        // down: with left = -10 it starts at column 10.
        std::memcpy(imageops::row(*grown, static_cast<int32_t>(row - top)) - left,
                    imageops::row(destination, row), static_cast<size_t>(destination.width) * 4);
    }
    x = static_cast<int32_t>(x - left);
    y = static_cast<int32_t>(y - top);
    return grown;
}

ImageBuffer* resultImage(ImageBuffer** destination, const ImageBuffer* source, int32_t width,
                         int32_t height, int32_t depth) {
    ImageBuffer* current = destination ? *destination : nullptr;
    // A reused picture still holds its old pixels, so the caller has to write or clear each of
    // them. A null destination leads to a new picture.
    if (current && current != source && usable(current) && current->width == width &&
        current->height == height) {
        current->depth = depth;
        return current;
    }
    return createImage(width, height, depth);
}

void install(ImageBuffer** destination, ImageBuffer* result) {
    // Without this test a result drawn in place would be freed and then handed back.
    if (*destination == result) return;
    freeImage(destination);
    *destination = result;
}

void copyTags(ImageBuffer& to, const ImageBuffer& from) {
    std::memcpy(to.name, from.name, sizeof(to.name));
    to.left = from.left;
    to.top = from.top;
    to.mode = from.mode;
}

}  // namespace tsumugi::imageops
