// tsumugi-pack: builds script containers and resource archives from folders, converts
// pictures between the engine's image formats and makes the engine's movie containers.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

// Dispatches the command line: main matches the first argument against the sub-command names and
// returns the chosen handler's result as the exit status. The help text goes to stdout when asked
// for, and to stderr with status 2 when the command is absent or unknown.
void usage(std::FILE* out) {
    std::fputs(
        "usage:\n"
        "  tsumugi-pack new DIR [--title T]\n"
        "  tsumugi-pack script OUT.dat DIR [--title T] [--from-utf8] [--legacy]\n"
        "  tsumugi-pack archive OUT.dat DIR [--plain] [--scramble] [--legacy]\n"
        "  tsumugi-pack image IN OUT [--format bmp|png|jpeg|tlg5|tlg6|tga] [--depth N]\n"
        "                            [--level N] [--option N]\n"
        "  tsumugi-pack movie OUT DIR_OR_FILE [--fps N] [--sound FILE]\n"
        "See the README (\"Packing a game\") and docs/writing-a-game.md.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        usage(stdout);
        return 0;
    }
    // Handlers get the arguments after the sub-command name, so argv[0] there is already the first
    // operand; with none given, argc is 0. Only newGame also receives the program's own path.
    if (std::strcmp(command, "new") == 0) return tsumugi::pack::newGame(argc - 2, argv + 2, argv[0]);
    if (std::strcmp(command, "script") == 0) return tsumugi::pack::packScript(argc - 2, argv + 2);
    if (std::strcmp(command, "archive") == 0) return tsumugi::pack::packArchive(argc - 2, argv + 2);
    if (std::strcmp(command, "image") == 0) return tsumugi::pack::packImage(argc - 2, argv + 2);
    if (std::strcmp(command, "movie") == 0) return tsumugi::pack::packMovie(argc - 2, argv + 2);
    std::fprintf(stderr, "tsumugi-pack: unknown command \"%s\"\n", command);
    usage(stderr);
    return 2;
}
