/*
 * Compares numbers that a script supplies with fixed bounds and reports a failure as a script
 * error. The checks change no values: they return false, and the caller has to abandon its
 * command.
 */
#include "core/limits.h"

#include <string>

#include "core/report.h"

namespace tsumugi {
namespace {

constexpr std::string_view kOutOfLimit = "\x82\xaa\x94\xcd\x88\xcd\x8a\x4f\x82\xc5\x82\xb7";  // が範囲外です

void reportOutOfLimit(Engine& engine, std::string_view name, std::string_view value) {
    EString message(name);
    message += " ";
    message += value;
    message += " ";
    message += kOutOfLimit;
    errorc(engine, message, true);
}

}  // namespace

bool withinLimit(Engine& engine, int64_t value, int64_t lo, int64_t hi, std::string_view name) {
    // Both bounds are inclusive. The int64_t parameters let int callers pass values without
    // narrowing.
    if (value >= lo && value <= hi) return true;
    reportOutOfLimit(engine, name, std::to_string(value));
    return false;
}

bool textGeometryWithinLimits(Engine& engine, int columns, int minColumns, int rows, int size,
                              int size2, int pitch, int lineSpacing) {
    using namespace limits;
    // && stops at the first failure, so one call reports at most one error. The second size may be
    // negative, down to -kFontSize.
    return withinLimit(engine, columns, minColumns, kColumns, limitname::kColumns) &&
           withinLimit(engine, rows, 0, kRows, limitname::kRows) &&
           withinLimit(engine, size, 1, kFontSize, limitname::kFontSize) &&
           withinLimit(engine, size2, -kFontSize, kFontSize, limitname::kFontSize) &&
           withinLimit(engine, pitch, -kSpacing, kSpacing, limitname::kPitch) &&
           withinLimit(engine, lineSpacing, -kSpacing, kSpacing, limitname::kLineSpacing);
}

bool withinPictureLimits(Engine& engine, int64_t width, int64_t height) {
    using namespace limits;
    // The sides are tested before the product, which therefore stays within 2^28 and cannot
    // overflow. 16384x4096 is exactly 2^26 and passes, 16384x4097 does not.
    if (width >= 1 && height >= 1 && width <= kPictureSide && height <= kPictureSide &&
        width * height <= kPicturePixels)
        return true;
    reportOutOfLimit(engine, limitname::kPictureSize,
                     std::to_string(width) + "x" + std::to_string(height));
    return false;
}

}  // namespace tsumugi
