// The sub-commands of tsumugi-pack. Each takes the arguments after its own name and
// returns the process exit status.
#pragma once

namespace tsumugi::pack {

int packScript(int argc, char** argv);   // script OUT.dat DIR [--title T] [--from-utf8] [--legacy]
int packArchive(int argc, char** argv);  // archive OUT.dat DIR [--plain] [--scramble] [--legacy]
int packImage(int argc, char** argv);    // image IN OUT [--format F] [--depth N] [--level N] [--option N]
int packMovie(int argc, char** argv);    // movie OUT DIR_OR_FILE [--fps N] [--sound FILE]
// new DIR [--title T]: a starter game; argv0 locates the tools for its Makefile.
int newGame(int argc, char** argv, const char* argv0);

}  // namespace tsumugi::pack
