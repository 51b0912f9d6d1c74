/*
 * Gives scripts their window commands by binding names to small handlers. Each handler records its
 * command name, checks the argument count and returns untouched when that check fails; only then
 * does it read or change anything. Full screen and aspect changes go through the main window's
 * functions instead of writing the fields, while the getters read settings and shell state through
 * one shared template. The handlers use engine.shell without testing it, so it must exist before a
 * script runs.
 */
#include "shell/shell_commands.h"

#include <cmath>

#include "script/cmd_general.h"
#include "script/commands.h"
#include "shell/main_window.h"
#include "shell/screen_menu.h"
#include "shell/shell_extras.h"
#include "shell/shell_state.h"
#include "shell/window_geometry.h"

namespace tsumugi {
namespace {

// Before the window exists the text names the window class, which the single-instance
// rule looks for; afterwards it is the title.
void cmdSetWindowText(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setWindowText");
    if (!checkArgumentCount(engine, args, 0, 1)) return;
    const std::string_view text = args.getString(1);
    ShellState& shell = *engine.shell;
    if (shell.window) {
        shell.window->setTitle(text);
    } else {
        shell.windowClass = EString(text);
    }
}

void cmdSetFullScreen(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setFullScreen");
    if (!checkArgumentCount(engine, args, 0, 1)) return;
    setMainFullScreen(engine, args.getInt(1) != 0);
}

void cmdSetScreenAspect(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setScreenAspect");
    if (!checkArgumentCount(engine, args, 0, 1)) return;
    // Folds the argument to 0 or 1, so 5 and -1 both ask for aspect 1.
    setMainScreenAspect(engine, args.getInt(1) != 0 ? 1 : 0);
}

// The getters share one shape: no argument but the result.
using Getter = int32_t (*)(const Engine& engine);

// The extra name parameter keeps this from matching the handler type, so each getter has a
// two-argument wrapper below that can be registered.
template <Getter get>
void getterCommand(Engine& engine, ArgumentInterface& args, const char* name) {
    setCommandName(engine, name);
    if (!checkArgumentCount(engine, args, 1, 1)) return;
    args.setInt(1, get(engine));
}

int32_t fullScreenValue(const Engine& e) {
    return isMainFullScreen(e) ? 1 : 0;
}
int32_t aspectValue(const Engine& e) {
    return e.settings.ScreenAspect;
}
int32_t dualAspectValue(const Engine& e) {
    return e.shell->dualAspect ? 1 : 0;
}
int32_t rateValue(const Engine& e) {
    // Rounds instead of truncating: a scale of 0.29 times 100 is slightly below 29 in floating
    // point and would otherwise come out as 28.
    return static_cast<int32_t>(std::lround(e.shell->renderScale * 100.0));
}
int32_t widthValue(const Engine& e) {
    return e.shell->gameWidth;
}
int32_t heightValue(const Engine& e) {
    const ShellState& s = *e.shell;
    // Worked out on each call, so the answer follows a change of ScreenAspect at once; the width
    // is the same in both aspects.
    return logicalScreenHeight(s.gameWidth, s.gameHeight, s.dualAspect, e.settings.ScreenAspect);
}

void cmdGetFullScreen(Engine& e, ArgumentInterface& a) {
    getterCommand<fullScreenValue>(e, a, "getFullScreen");
}
void cmdGetScreenAspect(Engine& e, ArgumentInterface& a) {
    getterCommand<aspectValue>(e, a, "getScreenAspect");
}
void cmdGetScreenAspect2(Engine& e, ArgumentInterface& a) {
    getterCommand<dualAspectValue>(e, a, "getScreenAspect2");
}
void cmdGetScreenRate(Engine& e, ArgumentInterface& a) {
    getterCommand<rateValue>(e, a, "getScreenRate");
}
void cmdGetScreenWidth(Engine& e, ArgumentInterface& a) {
    getterCommand<widthValue>(e, a, "getScreenWidth");
}
void cmdGetScreenHeight(Engine& e, ArgumentInterface& a) {
    getterCommand<heightValue>(e, a, "getScreenHeight");
}

}  // namespace

// The menu is built afresh for every frame it shows; the language is what setMenuText
// settles.
static void cmdSetMenuText(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setMenuText");
    if (!checkArgumentCount(engine, args, 0, 0)) return;
    // The take-over list reads this same flag for its own texts.
    engine.shell->menuJapanese = menuIsJapanese(engine);
}

void registerShellCommands(Engine& engine) {
    registerCommand(engine, "setMenuText", cmdSetMenuText);
    // Wallpaper, cursor and player commands come in through this call, so one call to
    // registerShellCommands covers both sets.
    registerShellExtraCommands(engine);
    registerCommand(engine, "setWindowText", cmdSetWindowText);
    registerCommand(engine, "setFullScreen", cmdSetFullScreen);
    registerCommand(engine, "getFullScreen", cmdGetFullScreen);
    registerCommand(engine, "setScreenAspect", cmdSetScreenAspect);
    registerCommand(engine, "getScreenAspect", cmdGetScreenAspect);
    registerCommand(engine, "getScreenAspect2", cmdGetScreenAspect2);
    registerCommand(engine, "getScreenRate", cmdGetScreenRate);
    registerCommand(engine, "getScreenWidth", cmdGetScreenWidth);
    registerCommand(engine, "getScreenHeight", cmdGetScreenHeight);
}

}  // namespace tsumugi
