/*
 * Binary-searches the ascending start lines, so flags added out of order would be missed.
 */
#include "script/script_store.h"

#include <algorithm>

namespace tsumugi {

int ReadFlags::find(int line) const {
    const auto it = std::lower_bound(lines.begin(), lines.end(), line);
    if (it == lines.end() || *it != line) return -1;
    return static_cast<int>(it - lines.begin());
}

}  // namespace tsumugi
