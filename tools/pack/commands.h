// The sub-commands of tsumugi-pack. Each takes the arguments after its own name and
// returns the process exit status.
#pragma once

namespace tsumugi::pack {

int packScript(int argc, char** argv);   // script OUT.dat DIR [--title T] [--from-utf8] [--legacy]
int packArchive(int argc, char** argv);  // archive OUT.dat DIR [--plain] [--scramble] [--legacy]
int packImage(int argc, char** argv);    // image IN OUT [--format F] [--depth N] [--level N] [--option N]

}  // namespace tsumugi::pack
