/*
 * Converts doubles to 32-bit integers behind range checks, since casting a value outside the
 * target type's range is undefined.
 */
#include "script/variables.h"

#include <cmath>

namespace tsumugi {

int32_t truncateToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t truncateToUint32(double value) {
    if (!(value > -9.2e18 && value < 9.2e18)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

}  // namespace tsumugi
