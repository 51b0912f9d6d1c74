// tsumugi-pack new: writes a starter game that runs as it is: a title screen with start
// and quit, a message window with the usual prefix and suffix routines, a dialogue with a
// speaker and ruby, a choice, pictures drawn here with the engine's own PNG writer, and a
// Makefile that packs and runs it (docs/writing-a-game.md walks through it).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "platform/fs.h"
#include "util/encoding.h"

namespace tsumugi::pack {
namespace {

namespace fs = std::filesystem;

// Creates a small game project from text templates held here and pictures computed pixel by pixel.
// newGame checks the arguments, the title and the target folder before it creates anything, then
// fills in the placeholders and writes the script, the recorded input, the Makefile and the
// pictures. drawPictures holds a table of shaders, functions from a position to a colour, and
// writePicture samples them and saves a PNG. The parts depend on each other: picture names, sizes
// and button numbers in the script must agree with the table and with the recorded input.
constexpr const char* kDefaultTitle = "はじめてのゲーム";

// The starter script. @TITLE@ becomes the game's title.
constexpr const char* kScript = R"(int ev_t, ev_c, ev_s, hovered, drawing, lx, ly, choice ; @TITLE@, made by tsumugi-pack new
string speaker ; a line that begins with a letter holds commands, "*" starts a label, others are text

setWindowText "@TITLE@"
screen 800, 600 ; the game's own size: every position below is in these pixels
setMessXY 50, 458 ; where the first character of the text goes
setMessWH 28, 3, 24, 24, 0, 12 ; 28 columns, 3 rows, 24-pixel text, 12 pixels between lines
setMessLine 2, 0 ; every text line is a page of its own
setFontColor 0xFFFFFF ; the text: white at the top...
setFontColor2 0xFFF0D0 ; ...shading to cream at the bottom...
setFontColor3 0x202030 ; ...with a dark edge, so it reads on any picture
setMessCreate 400, 100 ; make the window's text layers: room for 400 characters, 100 of ruby
preMessGosub "*mess_pre"
sufMessGosub "*mess_suf"
goto *title

*title
clearBtn
setWindowVisible 0
sp 900, "image/title.png" ; the background: a high number is far back
ssp_set "ＭＳ ゴシック", 56, 30, 0xFFFFFF, 0xFFE8A0, 0x302010
ssp 80, "@TITLE@", 0
sp_xy 80, 400, 170
ssp_set "ＭＳ ゴシック", 24, 30, 0xFFFFFF, 0xFFFFFF, 0x202030
ssp 81, "はじめる", 0
sp_xy 81, 400, 330
ssp 82, "おわる", 0
sp_xy 82, 400, 410
sp 100, "image/button.png", 0, 16 ; two cells side by side: normal and lit
sp_xy 100, 400, 330
sp 101, "image/button.png", 0, 16
sp_xy 101, 400, 410
setBtn 0, 100, 64 ; button 0 is sprite 100; its transparent corners do not count
setBtn 1, 101, 64
draw
*title_loop
eventWait %ev_t, %ev_c, %ev_s
getBtnNow %hovered
sp_l 100, (%hovered == 0)
sp_l 101, (%hovered == 1)
if (%ev_s == 3 && %ev_c == 1 && %ev_t == 0) goto *start
if (%ev_s == 3 && %ev_c == 1 && %ev_t == 1) goto *quit
goto *title_loop

*quit
end

*mess_pre ; before each message: show the speaker's name plate, or hide it
getTag $speaker
if ($speaker == "") sp_a 5, 0 : sp_a 4, 0 : return
ssp_set "ＭＳ ゴシック", 22, 30, 0xFFFFFF, 0xFFFFFF, 0x202030
ssp 4, $speaker, 1
sp_xy 4, 140, 424
sp_a 4, 255 : sp_a 5, 255
return

*mess_suf ; at each wait: reveal the text, then wait for a click, Enter or Space
sp_a 3, 0
formatMessDraw
*mess_reveal
setMessDraw %drawing
if (%drawing == 0) goto *mess_shown
eventWait %ev_t, %ev_c, %ev_s
if (%ev_s == 3 && (%ev_c == 1 || %ev_c == 13 || %ev_c == 32)) goto *mess_shown
goto *mess_reveal
*mess_shown
endMessDraw
getMessLast %lx, %ly
sp_xy 3, 50 + %lx + 12, 458 + %ly + 20
sp_a 3, 255
*mess_wait
eventWait %ev_t, %ev_c, %ev_s
if (%ev_s == 3 && (%ev_c == 1 || %ev_c == 13 || %ev_c == 32)) goto *mess_next
goto *mess_wait
*mess_next
sp_a 3, 0
clearMess2
return

*window_on ; the message window's pictures: load flag 1 makes them part of the window
sp 6, "image/window.png", 1
sp_cxy 6, 0, 0
sp_xy 6, 20, 430
sp 5, "image/namebox.png", 1
sp_cxy 5, 0, 0
sp_xy 5, 40, 406
sp_a 5, 0
sp 3, "image/click.png", 1
sp_a 3, 0
setWindowVisible 3
return

*start
clearBtn
sp_d 80 : sp_d 81 : sp_d 82 : sp_d 100 : sp_d 101
sp 900, "image/room.png"
sp 30, "image/chara.png" ; in front of the room, behind the window (6 is lower than 30)
sp_xy 30, 400, 260
gosub *window_on
draw
【つむぎ】はじめまして。ここは、あなたのゲームの最初の{場面/ばめん}です。

【つむぎ】文字は一文字ずつ現れて、クリックで先へ進みます。@このように、行の途中で待つこともできます。

【つむぎ】あなたも、ゲームを作ってみますか？

gosub *choose
if (%choice == 0) goto *yes
goto *no

*yes
【つむぎ】うれしい！　では、docs/writing-a-game.md を開いてみてください。

goto *ending

*no
【つむぎ】そうですか。気が向いたら、また来てくださいね。

goto *ending

*ending
【つむぎ】おしまい。タイトルに戻ります。

setWindowVisible 0
sp_d 30 : sp_d 6 : sp_d 5 : sp_d 4 : sp_d 3
goto *title

*choose ; two buttons; the player picks one with the mouse, or Enter on the lit one
sp_a 5, 0 : sp_a 4, 0
ssp_set "ＭＳ ゴシック", 24, 30, 0xFFFFFF, 0xFFFFFF, 0x202030
ssp 10, "はい、作ってみたい", 0
sp_xy 10, 400, 200
ssp 11, "いいえ、まだいい", 0
sp_xy 11, 400, 280
sp 12, "image/button.png", 0, 16
sp_xy 12, 400, 200
sp 13, "image/button.png", 0, 16
sp_xy 13, 400, 280
setBtn 10, 12, 64
setBtn 11, 13, 64
draw
*choose_loop
eventWait %ev_t, %ev_c, %ev_s
getBtnNow %hovered
sp_l 12, (%hovered == 10)
sp_l 13, (%hovered == 11)
if (%ev_s == 3 && %ev_c == 1 && %ev_t == 10) cal %choice = 0 : goto *chosen
if (%ev_s == 3 && %ev_c == 1 && %ev_t == 11) cal %choice = 1 : goto *chosen
goto *choose_loop
*chosen
clearBtn
sp_d 10 : sp_d 11 : sp_d 12 : sp_d 13
draw
return
)";

// A play-through without a player, for `make check` and for tests.
constexpr const char* kPlay = R"(# Plays the game once without a player: start, read every page, take the first answer,
# then quit from the title. Times are engine milliseconds; positions are game pixels.
wait button 0
click button 0
auto 50 400 100
wait button 10
click button 10
wait button 1
click button 1
)";

// @BIN@ becomes the folder of tsumugi and tsumugi-pack. Recipe lines start with a tab.
constexpr const char* kMakefile = R"(# @TITLE@: `make` packs the game and plays it in a window (or, without a display,
# plays it through headless as `make check` does); `make lint` checks the scripts.
BIN ?= @BIN@

run: script.dat arc0.dat
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BIN)/tsumugi . ; else $(MAKE) --no-print-directory check; fi

# A whole play-through with scripted input: prints the text shown, stops at the first script error.
check: script.dat arc0.dat
	$(BIN)/tsumugi . --headless --virtual-clock --transcript --strict --input input/play.txt

lint:
	$(BIN)/tsumugi --lint .

script.dat: $(shell find src -type f)
	$(BIN)/tsumugi-pack script script.dat src --from-utf8

arc0.dat: $(shell find art -type f)
	$(BIN)/tsumugi-pack archive arc0.dat art

clean:
	rm -f script.dat arc0.dat

.PHONY: run check lint clean
)";

// The search resumes after the inserted text, so a replacement that contains the placeholder is
// not expanded again and the loop ends. The placeholder must not be empty, as an empty one matches
// everywhere.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// ---- pictures ----

struct Rgba {
    // Colours run from 0 to 255 but alpha from 0 to 1; writePicture scales alpha when it packs the
    // pixel.
    double r, g, b, a;
};

// Splits 0xRRGGBB into channels: 0xFF8000 gives 255, 128, 0.
Rgba rgb(uint32_t hex, double alpha = 1.0) {
    return {double(hex >> 16 & 255), double(hex >> 8 & 255), double(hex & 255), alpha};
}

// Blends all four channels, alpha included: t 0 gives x and t 1 gives y. It does not clamp t, so
// callers keep it within 0 to 1.
Rgba mix(const Rgba& x, const Rgba& y, double t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

// Signed distance to a rounded rectangle of half size (hw, hh) centred at (cx, cy).
double roundedBox(double x, double y, double cx, double cy, double hw, double hh, double r) {
    // Measures from an inner box that is smaller by the corner radius, then takes the radius off
    // again, which rounds the corners. The result is negative inside. At the centre of a button
    // cell (half size 159 by 23, radius 12) qx is -147 and qy is -11, so the distance is -11 - 12
    // = -23, the way to the nearest edge.
    const double qx = std::abs(x - cx) - hw + r, qy = std::abs(y - cy) - hh + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

double coverage(double distance) {
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

using Shader = std::function<Rgba(double x, double y)>;

// Draws one picture and saves it. The buffer belongs to this function and is freed whether or not
// the save works; error is set on each failing path.
bool writePicture(const fs::path& path, int width, int height, const Shader& shade,
                  std::string& error) {
    ImageBuffer* image = createImage(width, height, 32);
    if (!image) {
        error = "out of memory drawing " + path.string();
        return false;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples the middle of each pixel, so a 16-pixel picture is sampled from 0.5 to 15.5,
            // evenly around 8.
            const Rgba c = shade(x + 0.5, y + 0.5);
            // Rounds and then clamps, so a value slightly out of range cannot spill into the
            // neighbouring channel when the bytes are joined.
            const auto byte = [](double v) {
                return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L));
            };
            // Packs alpha, red, green and blue from the top byte down, with the colour not
            // multiplied by alpha. The middle of the message window, 0x101828 at alpha 0.8,
            // becomes 0xCC101828. Rows follow each other from the top without gaps.
            image->pixels[size_t(y) * width + x] = byte(c.a * 255) << 24 | byte(c.r) << 16 |
                                                  byte(c.g) << 8 | byte(c.b);
        }
    const EString target = platform::enginePath(path.string());
    // Depth 32 keeps the alpha channel, which the windows, buttons and character need.
    const bool saved = saveImage(target.c_str(), image, kSavePng, 32, 9, 0) != 0;
    freeImage(&image);
    if (!saved) error = "cannot write " + path.string();
    return saved;
}

// A panel: a translucent dark fill with a light rim.
Rgba panel(double x, double y, double w, double h, double radius, uint32_t fill, double alpha) {
    // The box is one pixel smaller on each side than the picture, which leaves room for the soft
    // edge.
    const double d = roundedBox(x, y, w / 2, h / 2, w / 2 - 1, h / 2 - 1, radius);
    const Rgba inside = rgb(fill, alpha);
    const Rgba rim = rgb(0xD8E0FF, 0.9);
    // The rim is a band centred 1.5 pixels inside the edge. It is at full strength for d from -2
    // to -1 and has faded out at -3 and at 0.
    Rgba c = mix(inside, rim, coverage(std::abs(d + 1.5) - 1.0));
    // Applied last, so that fill and rim fade out together at the outer edge.
    c.a *= coverage(d);
    return c;
}

// Writes the pictures the script loads, in table order, and stops at the first that fails; those
// already written stay. A changed name or size here needs the matching change in the script's sp
// lines and positions.
bool drawPictures(const fs::path& folder, std::string& error) {
    struct Picture {
        const char* name;
        int width, height;
        Shader shade;
    };
    const Picture pictures[] = {
        {"title.png", 800, 600,
         [](double x, double y) {
             // A vertical blend with a warm glow around (400, 170), where the script places the
             // title. The glow drops to about 37 percent of its strength 160 pixels away.
             Rgba c = mix(rgb(0x1C2541), rgb(0x6B3A78), y / 600);
             const double glow = std::exp(-std::hypot(x - 400, y - 170) / 160);
             return mix(c, rgb(0xFFE0A0), glow * 0.35);
         }},
        {"room.png", 800, 600,
         [](double x, double y) {
             // Below 400 is the floor. Above it, a point inside the rounded box is window and the
             // rest is wall; the window's blend ends at 260, its lower edge (170 + 90).
             if (y > 400) return mix(rgb(0x8A5A3C), rgb(0x5E3A26), (y - 400) / 200);
             const bool window = roundedBox(x, y, 610, 170, 110, 90, 8) < 0;
             return window ? mix(rgb(0xA8D8F0), rgb(0xE8F4FF), y / 260)
                           : mix(rgb(0xF3DDB8), rgb(0xD9B48C), y / 400);
         }},
        {"chara.png", 220, 340,
         [](double x, double y) {
             const double head = std::hypot(x - 110, y - 70) - 55;
             const double body = roundedBox(x, y, 110, 245, 85, 95, 60);
             // The smaller distance joins head and body into one shape: it is negative where a
             // point lies in either. The nearer one also decides the colour.
             const double d = std::min(head, body);
             Rgba c = head < body ? rgb(0xF6D7C3) : rgb(0xC0504D);
             // Moves the edge about 3 pixels inward for the colour only, so the band between the
             // two edges stays dark.
             c = mix(rgb(0x2A1A1A), c, coverage(d + 3));  // a dark outline
             c.a = coverage(d);
             return c;
         }},
        {"window.png", 760, 150,
         [](double x, double y) { return panel(x, y, 760, 150, 14, 0x101828, 0.8); }},
        {"namebox.png", 200, 36,
         [](double x, double y) { return panel(x, y, 200, 36, 10, 0x283048, 0.9); }},
        {"button.png", 640, 48,
         [](double x, double y) {
             // The picture holds two cells of 320 pixels, normal and then lit. Shifting x back for
             // the right one lets the same panel be drawn twice with another fill; the script
             // switches cells with sp_l.
             const bool lit = x >= 320;
             return panel(lit ? x - 320 : x, y, 320, 48, 12, lit ? 0x5868A8 : 0x283048, 0.85);
         }},
        {"click.png", 16, 16,
         [](double x, double y) {
             // A small triangle pointing down.
             const double d = std::max(y - 13.0, std::abs(x - 8) - (13 - y) * 0.6);
             // The tip is at (8, 13), and the half width grows by 0.6 for each pixel above it,
             // reaching 6 at y 3.
             Rgba c = rgb(0xFFFFFF);
             c.a = coverage(d);
             return c;
         }},
    };
    for (const Picture& p : pictures)
        if (!writePicture(folder / p.name, p.width, p.height, p.shade, error)) return false;
    return true;
}

// The folder of this executable (where tsumugi lies too), for the Makefile.
std::string toolFolder(const char* argv0) {
    std::error_code ec;
    // On Linux this link names the running program even when the shell found it through PATH.
    // Where it cannot be read, argv[0] is resolved against the current folder.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return self.parent_path().string();
}

// One test after the flush covers a failed open, a failed write and a failed flush, because the
// stream keeps its error state.
bool writeText(const fs::path& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tsumugi-pack new: %s\n", message.c_str());
    return 1;
}

}  // namespace

// Exactly one folder name is accepted, and a repeated --title takes the last value. argv0 serves
// only to find the tools' folder for the Makefile.
int newGame(int argc, char** argv, const char* argv0) {
    std::string dir, title = kDefaultTitle;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--title") {
            if (i + 1 >= argc) return fail("--title needs a value");
            title = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return fail("unknown option " + arg);
        } else if (dir.empty()) {
            dir = arg;
        } else {
            return fail("usage: tsumugi-pack new DIR [--title T]");
        }
    }
    if (dir.empty()) return fail("usage: tsumugi-pack new DIR [--title T]");
    // The title goes into a quoted script string and a Makefile comment, and must have a
    // Shift-JIS form: refuse what would break either.
    if (title.empty() || title.find_first_of("\"\n\r") != std::string::npos)
        return fail("--title must be one line without double quotes");
    // Converts there and back and compares, so a character that is lost or changed on the way
    // shows up as a difference. It would otherwise surface only when the script is packed.
    if (utf8ToSjis(title).empty() || sjisToUtf8(utf8ToSjis(title)) != title)
        return fail("--title has characters with no Shift-JIS form");
    std::error_code ec;
    // A folder that does not exist yet or is empty is accepted; one with content is refused, so
    // that no file in it is overwritten.
    if (fs::exists(dir, ec) && !fs::is_empty(dir, ec))
        return fail(dir + " exists and is not empty; give a new folder");
    const fs::path root(dir);
    // The Makefile packs src and art, and entries are named relative to those, so
    // art/image/room.png is stored under the "image/room.png" the script asks for.
    for (const char* sub : {"src/script", "art/image", "input"}) {
        fs::create_directories(root / sub, ec);
        if (ec) return fail("cannot create " + (root / sub).string() + ": " + ec.message());
    }
    std::string script = kScript, makefile = kMakefile, error;
    replaceAll(script, "@TITLE@", title);
    replaceAll(makefile, "@TITLE@", title);
    replaceAll(makefile, "@BIN@", toolFolder(argv0));
    // The chain stops at the first failure, with the message in error; files written up to then
    // remain. The script is saved as UTF-8, which is why the Makefile packs it with --from-utf8.
    if (!writeText(root / "src/script/0.txt", script, error) ||
        !writeText(root / "input/play.txt", kPlay, error) ||
        !writeText(root / "Makefile", makefile, error) || !drawPictures(root / "art/image", error))
        return fail(error);
    std::printf("%s: a starter game. Play it: make -C %s\n", dir.c_str(), dir.c_str());
    return 0;
}

}  // namespace tsumugi::pack
