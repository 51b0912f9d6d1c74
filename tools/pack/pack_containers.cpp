#include <cstdio>

#include "commands.h"

namespace tsumugi::pack {

int packScript(int, char**) {
    std::fputs("tsumugi-pack: script is not available yet\n", stderr);
    return 2;
}

int packArchive(int, char**) {
    std::fputs("tsumugi-pack: archive is not available yet\n", stderr);
    return 2;
}

}  // namespace tsumugi::pack
