// tsumugi-pack: builds script containers and resource archives from folders, and converts
// pictures between the engine's image formats.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

void usage() {
    std::fputs(
        "usage:\n"
        "  tsumugi-pack script OUT.dat DIR [--title T] [--from-utf8] [--legacy]\n"
        "  tsumugi-pack archive OUT.dat DIR [--plain] [--scramble] [--legacy]\n"
        "  tsumugi-pack image IN OUT [--format bmp|png|jpeg|tlg5|tlg6|tga] [--depth N]\n"
        "                            [--level N] [--option N]\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "script") == 0) return tsumugi::pack::packScript(argc - 2, argv + 2);
    if (std::strcmp(command, "archive") == 0) return tsumugi::pack::packArchive(argc - 2, argv + 2);
    if (std::strcmp(command, "image") == 0) return tsumugi::pack::packImage(argc - 2, argv + 2);
    usage();
    return 2;
}
