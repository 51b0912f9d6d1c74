#include <cstdio>

#include "commands.h"

namespace tsumugi::pack {

int packImage(int, char**) {
    std::fputs("tsumugi-pack: image is not available yet\n", stderr);
    return 2;
}

}  // namespace tsumugi::pack
