// Resampling shared by resizeImage and rotateImage.
#pragma once

#include <cstdint>

#include "image/image_buffer.h"

namespace tsumugi::imageops {

enum class SizeStatus { Ok, Refused, TooLarge };

// The target size of resize kind 0 (percent), 1 (pixels) or 2 (factor).
SizeStatus resizeTarget(const ImageBuffer& source, double a, double b, int32_t kind, int32_t& width,
                        int32_t& height);

// Fills `target` (another picture, any size) from `source` with the filter the sizes call
// for: the enlarge filter when the target is larger in either dimension, else the shrink
// filter.
void resampleInto(ImageBuffer& target, const ImageBuffer& source, int32_t shrinkFilter,
                  int32_t enlargeFilter);

}  // namespace tsumugi::imageops
