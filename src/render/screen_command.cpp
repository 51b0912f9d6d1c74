// The `screen` command and the multisample commands.
#include "core/report.h"
#include "platform/window.h"
#include "render/device.h"
#include "render/effect.h"
#include "script/commands.h"
#include "shell/launcher.h"
#include "shell/main_window.h"
#include "shell/overlay.h"
#include "shell/shell_state.h"
#include "shell/take_over.h"
#include "util/diagnostics.h"

namespace tsumugi {
namespace {

// The window's first client size: the WindowWidth setting at the game's aspect, or the
// render size.
void initialClientSize(const Engine& engine, int& width, int& height) {
    // Height follows the render aspect, rounded to nearest: a WindowWidth of 1000 at 1920 x 1080
    // gives 562.5, so 563. The test for a zero render width avoids a division by zero.
    const ScreenGeometry& g = engine.renderer->screen;
    width = engine.settings.WindowWidth > 0 ? engine.settings.WindowWidth : g.renderWidth;
    height = g.renderWidth > 0 ? int(double(width) * g.renderHeight / g.renderWidth + 0.5)
                               : g.renderHeight;
}

// False means that the window, device or targets could not be made, and the caller then quits.
// Endings by the take-over or launcher step return true, because the quit flag is already set.
bool openScreen(Engine& engine, int width, int height, int hiresWidth, int flags) {
    RendererState& r = *engine.renderer;
    // A later `screen` changes nothing, even with another size.
    if (r.device) return true;  // the display is set up once
    writeSystemReport(engine);
    r.screen = computeScreenGeometry(width, height, hiresWidth, engine.settings.Resolution);
    r.screen.flags = flags;
    ShellState& shell = *engine.shell;
    shell.gameWidth = width;
    shell.gameHeight = height;
    shell.renderScale = r.screen.renderScale;
    int clientWidth, clientHeight;
    initialClientSize(engine, clientWidth, clientHeight);
    if (!createMainWindow(engine, clientWidth, clientHeight)) return false;
    // A borrowed pointer, set before the targets are made because selectPresenter reads the client
    // width through it.
    r.window = shell.window.get();
    if (!createDevice(engine) || !createRenderTargets(engine, false)) {
        releaseRenderer(engine);
        return false;
    }
    // Hooked up only now that device and targets exist, since a resize resets the device and
    // rebuilds them.
    shell.onClientResized = [](Engine& e) { screenChange(e); };
    shell.captureScreen = [](Engine& e) { return captureFrameTarget(e); };
    showMainWindow(engine);
    installShellOverlay(engine);
    if (!runTakeOverIfDue(engine)) return true;  // the quit flag ended it
    // Remembered because the launcher may change the setting, and the targets already built have
    // the old render size.
    const int resolution = engine.settings.Resolution;
    if (!runLauncherIfDue(engine)) return true;  // the player ended: the quit flag is set
    if (engine.settings.Resolution != resolution) {
        // The launcher chose another render size: the targets are made again for it.
        r.screen = computeScreenGeometry(width, height, hiresWidth, engine.settings.Resolution);
        // computeScreenGeometry returns a fresh structure with flags at 0, so they are stored
        // again.
        r.screen.flags = flags;
        shell.renderScale = r.screen.renderScale;
        notifyClientResized(engine, true);
    }
    return true;
}

void screenCommand(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "screen");
    const int n = args.count();
    const int width = n >= 1 ? args.getInt(1) : 0;
    const int height = n >= 2 ? args.getInt(2) : 0;
    // A missing width or height reads as 0 and ends the program like an invalid one.
    if (width <= 0 || height <= 0) {
        requestQuit(engine);
        return;
    }
    // Left out, the high-resolution width equals the script width, which makes hiresFactor 1.
    const int hiresWidth = n >= 3 ? args.getInt(3) : width;
    const int flags = n >= 4 ? args.getInt(4) : 0;
    if (!openScreen(engine, width, height, hiresWidth, flags)) requestQuit(engine);
}

void setMultiSampleCommand(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setMultiSample");
    // Ignored before `screen` has made a device.
    if (args.count() < 1 || !engine.renderer->device) return;
    setMultiSample(engine, args.getInt(1));
}

void getMultiSampleCommand(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getMultiSample");
    // Hands back the type in effect, which can be lower than the one asked for.
    args.setInt(1, getMultiSample(engine));
}

}  // namespace

void registerRenderCommands(Engine& engine) {
    registerCommand(engine, "screen", screenCommand);
    registerCommand(engine, "setMultiSample", setMultiSampleCommand);
    registerCommand(engine, "getMultiSample", getMultiSampleCommand);
    registerEffectCommands(engine);
}

}  // namespace tsumugi
