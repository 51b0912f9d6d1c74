/*
 * Loads the wallpaper and cursor from resources and runs at most one companion process. All three
 * live in a ShellExtras object that is made on first use and kept by the shell. The setters store
 * the new name and drop the old picture before they load, so a failure leaves the plain default
 * and not the previous picture. The player is started, polled and released through separate calls,
 * and the script handlers at the end only unpack arguments and pass results back.
 */
#include "shell/shell_extras.h"

#include <algorithm>
#include <cctype>

#include "core/report.h"
#include "image/codec.h"
#include "platform/cursor.h"
#include "platform/fs.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/file_layer.h"
#include "shell/cursor_file.h"
#include "shell/shell_state.h"
#include "util/encoding.h"

namespace tsumugi {
namespace {

// The whole resource through the file layer (archives first, then loose files).
bool readResource(Engine& engine, std::string_view name, std::string& bytes) {
    // loadFile fills this pointer, and the memory is released on success and failure alike. The
    // bytes are copied into the string before that, so the caller never holds the buffer.
    uint8_t* buffer = nullptr;
    size_t size = 0, capacity = 0;
    const bool ok = loadFile(engine, name, buffer, size, capacity);
    if (ok) bytes.assign(reinterpret_cast<const char*>(buffer), size);
    alignedFree(buffer);
    return ok;
}

// Only the text is lowered, so the tail must be given in lower case: "A.CUR" matches ".cur", but
// no text matches ".CUR". The cast to uint8_t keeps bytes above 0x7F from reaching tolower as
// negative values, which is undefined.
bool endsWithNoCase(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(uint8_t(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// The extra arguments split at blanks; a part in double quotes stays whole (no shell ever
// reads them).
std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    // The second flag records that an argument has begun even if it holds no characters. So a "b
    // c" "" gives three arguments, the last one empty, while a run of blanks gives none. Quotes
    // may open inside a word: x"y z" becomes xy z.
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) out.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank behind it to push it out. An unclosed quote also ends here,
    // with the rest of the text in one argument.
    if (any) out.push_back(current);
    return out;
}

// The player's size: the full-screen size in full screen, the client size otherwise.
void playerSize(const Engine& engine, int& w, int& h) {
    const ShellState& s = *engine.shell;
    w = h = 0;
    if (!s.window) return;
    if (s.fullScreen) {
        const platform::Rect b = s.window->displayBounds();
        w = b.width;
        h = b.height;
    }
    // Reached with zeros in window mode, and in full screen when the display bounds are empty;
    // both then use the client size. Without a window the size stays 0 by 0.
    if (w <= 0 || h <= 0) {
        w = s.window->clientWidth();
        h = s.window->clientHeight();
    }
}

}  // namespace

// The picture is a raw pointer and needs freeing by hand. The player is asked to end before its
// owner pointer destroys it.
ShellExtras::~ShellExtras() {
    freeImage(&wallpaper);
    if (player) player->end(1000);
}

ShellExtras& shellExtras(Engine& engine) {
    auto& x = engine.shell->extras;
    if (!x) x = std::make_shared<ShellExtras>();
    return *x;
}

void setWallPaper(Engine& engine, std::string_view name) {
    ShellExtras& x = shellExtras(engine);
    engine.settings.WallPaper = EString(name);
    freeImage(&x.wallpaper);
    // Set before the early returns, so the overlay also renews its copy when the wallpaper was
    // removed or could not be read.
    x.wallpaperChanged = true;
    if (name.empty()) return;
    std::string bytes;
    if (!readResource(engine, name, bytes)) return;  // the file layer reported it
    x.wallpaper = loadImage(bytes.data(), uint32_t(bytes.size()));
    // A decoded picture without any area is treated like one that failed to decode. The setting
    // keeps the name in both cases.
    if (!x.wallpaper || x.wallpaper->width <= 0 || x.wallpaper->height <= 0) {
        freeImage(&x.wallpaper);
        errord(engine, "setWallPaper: not a picture: " + EString(name), false);
    }
}

void setGameCursor(Engine& engine, std::string_view name) {
    ShellExtras& x = shellExtras(engine);
    engine.settings.CursorFile = EString(name);
    x.cursor.reset();  // back to the system arrow, also when the new one fails
    platform::useSystemArrow();
    if (name.empty()) return;
    std::string bytes;
    if (!readResource(engine, name, bytes)) return;
    CursorPicture picture;
    std::string error;
    // The extension alone picks the reader. The picture branch sets no hot spot, so hotX and hotY
    // keep the defaults of CursorPicture there.
    if (endsWithNoCase(name, ".cur") || endsWithNoCase(name, ".ani")) {
        if (!readCursorFile(bytes, picture, error)) {
            errord(engine, "setCursor: " + EString(name) + ": " + utf8ToSjis(error), false);
            return;
        }
    } else {
        ImageBuffer* image = loadImage(bytes.data(), uint32_t(bytes.size()));
        if (!image) {
            errord(engine, "CreateAlphaCursor " + EString(name), false);
            return;
        }
        picture.width = image->width;
        picture.height = image->height;
        // Copies the pixels, because the image is freed on the next line and the cursor is created
        // after that.
        picture.pixels.assign(image->pixels, image->pixels + size_t(image->pixelCount));
        freeImage(&image);
    }
    x.cursor = platform::ColourCursor::create(picture.pixels.data(), picture.width, picture.height,
                                              picture.hotX, picture.hotY);
    if (x.cursor) {
        x.cursor->use();
    } else if (engine.shell->window) {
        errord(engine, "CreateAlphaCursor " + EString(name), false);
    }
}

int executeUnity(Engine& engine, std::string_view executable, std::string_view extra) {
    ShellExtras& x = shellExtras(engine);
    if (x.player) x.player->end(1000);  // one player at a time
    x.player.reset();
    int w = 0, h = 0;
    playerSize(engine, w, h);
    // Each element is one whole argument, so nothing here needs quoting. With a 1280 by 720 client
    // area the player gets -screen-width 1280 -screen-height 720; with no window both sizes and
    // the id are 0.
    std::vector<std::string> arguments = {
        "-screen-width",
        std::to_string(w),
        "-screen-height",
        std::to_string(h),
        "-parentHWND",
        std::to_string(engine.shell->window ? engine.shell->window->systemId() : 0)};
    // The script's own arguments follow the fixed ones: -quality "very high" adds two.
    for (std::string& a : splitArguments(sjisToUtf8(extra))) arguments.push_back(std::move(a));
    std::string error;
    x.player = platform::ChildProcess::start(platform::osPath(executable), arguments, error);
    if (!x.player) {
        errorBox(engine, "Unity HANDLE " + utf8ToSjis(error));
        return 0;
    }
    return 1;
}

int liveUnity(Engine& engine) {
    ShellExtras& x = shellExtras(engine);
    // A missing player gives 0 without running() being called on null.
    return x.player && x.player->running() ? 1 : 0;
}

int releaseUnity(Engine& engine) {
    ShellExtras& x = shellExtras(engine);
    if (!x.player) return 1;
    // The exit code must be fetched before reset destroys the process object. A second release
    // finds no player and returns 1.
    const int code = x.player->end(1000);
    x.player.reset();
    return code;
}

namespace {

void cmdSetWallPaper(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setWallPaper");
    if (!checkArgumentCount(engine, args, 0, 1)) return;
    setWallPaper(engine, args.getString(1));
}

void cmdSetCursor(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setCursor");
    if (!checkArgumentCount(engine, args, 0, 1)) return;
    setGameCursor(engine, args.getString(1));
}

void cmdExecuteUnity(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "executeUnity");
    // Slot 1 is the program, slot 2 its extra arguments and slot 3 receives the result.
    if (!checkArgumentCount(engine, args, 1, 3)) return;
    const EString executable(args.getString(1));
    const EString extra(args.getString(2));
    args.setInt(3, executeUnity(engine, executable, extra));
}

void cmdLiveUnity(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "liveUnity");
    if (!checkArgumentCount(engine, args, 1, 1)) return;
    args.setInt(1, liveUnity(engine));
}

void cmdReleaseUnity(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "releaseUnity");
    if (!checkArgumentCount(engine, args, 1, 1)) return;
    args.setInt(1, releaseUnity(engine));
}

}  // namespace

void registerShellExtraCommands(Engine& engine) {
    registerCommand(engine, "setWallPaper", cmdSetWallPaper);
    registerCommand(engine, "setCursor", cmdSetCursor);
    registerCommand(engine, "executeUnity", cmdExecuteUnity);
    registerCommand(engine, "liveUnity", cmdLiveUnity);
    registerCommand(engine, "releaseUnity", cmdReleaseUnity);
}

}  // namespace tsumugi
