// Draws the demo game's pictures (so the repository carries no binary art) and writes them
// as PNG into the given folder: scenes, interface plates, and the two characters.
#include <cstdio>
#include <string>

#include "pictures.h"

namespace {

using tsumugi::demo_art::Canvas;

// One output file. The canvas comes from a function pointer, so the table costs nothing to build
// and a picture exists only once main calls its entry.
struct Picture {
    const char* name;
    Canvas (*draw)();
    // Handed to save: true for the plates and the characters, false for the scenes, the mask and
    // the wallpaper, which pictures.h lists as opaque or grey.
    bool alpha;
};

const Picture kPictures[] = {
    {"title.png", tsumugi::demo_art::titleScreen, false},
    {"sky_dawn.png", tsumugi::demo_art::dawnSky, false},
    {"sky_night.png", tsumugi::demo_art::nightSky, false},
    {"room.png", tsumugi::demo_art::room, false},
    {"field.png", tsumugi::demo_art::field, false},
    {"ending.png", tsumugi::demo_art::ending, false},
    {"mask_thread.png", tsumugi::demo_art::transitionMask, false},
    {"button.png", tsumugi::demo_art::buttonPlate, true},
    {"choice.png", tsumugi::demo_art::choicePlate, true},
    {"window.png", tsumugi::demo_art::messageWindow, true},
    {"namebox.png", tsumugi::demo_art::nameBox, true},
    {"click.png", tsumugi::demo_art::clickMark, true},
    {"slot.png", tsumugi::demo_art::slotPlate, true},
    {"save_back.png", tsumugi::demo_art::saveBackdrop, true},
    {"wallpaper.png", tsumugi::demo_art::wallpaper, false},
    {"tsumugi.png", tsumugi::demo_art::weaver, true},
    {"kaito.png", tsumugi::demo_art::kaito, true},
};

}  // namespace

// Returns 2 on a wrong argument count, 1 when a picture cannot be saved and 0 once the whole table
// is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_demo_art OUTDIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    // The canvas is a temporary, so one picture is held at a time. The first failed save ends the
    // run and leaves the files already written in place.
    for (const Picture& p : kPictures)
        if (!p.draw().save(dir + "/" + p.name, p.alpha)) return 1;
    return 0;
}
