/*
 * Builds the "Screen" menu as plain data and carries out the commands chosen from it. The overlay
 * calls buildScreenMenu for each frame that shows the bar, so marks and enabled states are read
 * afresh from the settings and the shell state. A chosen entry comes back later as a posted
 * command id, which screenMenuCommand turns into a settings change plus the call that makes it
 * take effect. Because state can change between drawing and command, the limits used to build
 * entries are tested again when the command runs.
 */
#include "shell/screen_menu.h"

#include <cctype>

#include "platform/fs.h"
#include "platform/shellexec.h"
#include "render/renderer_state.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"
#include "shell/ui_text.h"
#include "shell/window_geometry.h"
#include "util/encoding.h"

namespace tsumugi {
namespace {

// The position in this table is the FullMode value, and it is also added to kMenuFullModeFirst to
// form the command id: "Zoom" is 4 in both. Reordering the names would change what a stored
// setting means.
const char* const kFullModes[] = {"Full1", "Full2", "Original", "Normal", "Zoom"};
// Indexed by the Interpolation setting. The order matters to availableFilters, which answers a
// count: the three entries that need no shader check come first, and Lanczos2, which has a shader
// test of its own, comes last.
const char* const kFilters[] = {"Driver",   "NearestNeighbor", "BiLinear", "BiLinearSharp",
                                "Lanczos1", "BiQuad",          "BiCubic",  "Lanczos2"};

// How many scaling filters the renderer can run: the shader ones need their shaders.
int availableFilters(const Engine& engine) {
    const RendererState& r = *engine.renderer;
    // Without a device no shader can be counted on, so only the first three filters are offered.
    if (!r.device) return 3;
    // The four shaders count as one group: if a single one is missing, all the shader filters are
    // withheld, since a count cannot express a gap in the middle of the list.
    if (!r.g_pSharpShader || !r.g_pLanczos1Shader || !r.g_pQuadShader || !r.g_pCubicShader)
        return 3;
    return r.g_pLanczos2Shader ? 8 : 7;
}

// Window presets are computed from this height, not from gameHeight directly, so they follow the
// current ScreenAspect setting.
int logicalHeight(const Engine& engine) {
    const ShellState& s = *engine.shell;
    return logicalScreenHeight(s.gameWidth, s.gameHeight, s.dualAspect,
                               engine.settings.ScreenAspect);
}

// The presets that fit the work area with the frame (all of them before there is a window).
int fittingPresets(const Engine& engine) {
    const ShellState& s = *engine.shell;
    if (!s.window) return kWindowPresetCount;
    const platform::Rect area = s.window->workArea();
    const platform::FrameSize frame = s.window->frame();
    // An empty work area says nothing about what fits, so no preset is held back.
    if (area.width <= 0 || area.height <= 0) return kWindowPresetCount;
    return fittingPresetCount(s.gameWidth, logicalHeight(engine), area.width, area.height,
                              frame.width(), frame.height());
}

void openImageFolder(Engine& engine) {
    // Nothing is put between the two parts, so userFolder has to end with its own separator.
    const EString folder = engine.userFolder + "image/";
    // Created first, because the folder may not exist before a screenshot has been taken.
    platform::createFolders(folder);
    platform::shellOpen(sjisToUtf8(folder), "", engine.shell->folderOpener);
}

void setPreset(Engine& engine, int index) {
    ShellState& s = *engine.shell;
    // The fit is tested again here, since the window may have moved to a smaller monitor after the
    // menu was drawn. This also keeps the index within the preset list.
    if (s.gameWidth <= 0 || index < 0 || index >= fittingPresets(engine)) return;
    const ClientSize size = windowPresets(s.gameWidth, logicalHeight(engine))[size_t(index)];
    engine.settings.WindowWidth = size.width;
    engine.settings.WindowHeight = size.height;
    s.windowedSize = size;  // also the size to come back to from full screen
    // In full screen the choice is only remembered; the window itself is left alone.
    if (!s.window || s.fullScreen) return;
    s.window->setClientSize(size.width, size.height);
    notifyClientResized(engine);
}

}  // namespace

// An empty prefix means Japanese. Otherwise "ja" or "jp" anywhere in it, in either case, is
// enough: "JP_" becomes "jp_" and matches.
bool menuIsJapanese(const Engine& engine) {
    const EString& prefix = engine.messageLanguage.prefix;
    if (prefix.empty()) return true;
    std::string lower;
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 0x7F.
    for (char c : prefix) lower += char(std::tolower(uint8_t(c)));
    return lower.find("ja") != std::string::npos || lower.find("jp") != std::string::npos;
}

ScreenMenu buildScreenMenu(const Engine& engine) {
    const ShellState& s = *engine.shell;
    const Settings& st = engine.settings;
    const bool ja = s.menuJapanese;
    ScreenMenu menu;
    menu.title = pick(ja, {"画面", "Screen"});

    SubMenu mode{pick(ja, {"スクリーンモード", "Screen Mode"}), {}};
    // Before the window exists the mark shows what the settings ask for; afterwards it shows the
    // actual state.
    const bool full = s.window ? s.fullScreen : st.FullScreen != 0;
    mode.entries.push_back(
        {pick(ja, {"ウィンドウ", "Window"}), kMenuWindow, !full, !s.fullScreenForbidden});
    mode.entries.push_back({pick(ja, {"フルスクリーン", "FullScreen"}), kMenuFullScreen, full,
                            !s.fullScreenForbidden});
    if (s.dualAspect) {
        mode.entries.push_back({pick(ja, {"アスペクト比 16:9", "Aspect ratio 16:9"}),
                                kMenuAspectWide, st.ScreenAspect == 0, true});
        mode.entries.push_back({pick(ja, {"アスペクト比  4:3", "Aspect ratio  4:3"}),
                                kMenuAspectNarrow, st.ScreenAspect == 1, true});
    }
    menu.submenus.push_back(std::move(mode));

    SubMenu size{pick(ja, {"ウィンドウサイズ", "Window Size"}), {}};
    const int clientW = mainClientWidth(engine), clientH = mainClientHeight(engine);
    size.entries.push_back({pick(ja, {"サイズ固定(", "Fixed size("}) + std::to_string(clientW) +
                                "x" + std::to_string(clientH) + ")",
                            kMenuFixedSize, st.WindowChange != 0, true});
    // An entry with id 0 is drawn as a separator.
    size.entries.push_back({});
    if (s.gameWidth > 0) {
        const auto presets = windowPresets(s.gameWidth, logicalHeight(engine));
        const int fitting = fittingPresets(engine);
        for (int i = 0; i < fitting; ++i) {
            const ClientSize p = presets[size_t(i)];
            // A preset is marked only on an exact match with the client size, so a window resized
            // by hand to another size marks none.
            size.entries.push_back({std::to_string(p.width) + "x" + std::to_string(p.height),
                                    kMenuPresetFirst + i,
                                    !full && p.width == clientW && p.height == clientH, !full});
        }
    }
    menu.submenus.push_back(std::move(size));

    SubMenu position{pick(ja, {"ウィンドウ位置", "Window position"}), {}};
    position.entries.push_back(
        {pick(ja, {"画面の中央", "Center of screen"}), kMenuCentre, st.WindowPos == 0, true});
    position.entries.push_back(
        {pick(ja, {"座標を保持", "Keep coordinates"}), kMenuKeepPosition, st.WindowPos == 1, true});
    position.entries.push_back({pick(ja, {"常に最前面で表示", "Always on forefront"}), kMenuTopMost,
                                st.WindowMost != 0, true});
    menu.submenus.push_back(std::move(position));

    SubMenu fullMode{pick(ja, {"フルスクリーンモード", "FullScreen Mode"}), {}};
    for (int i = 0; i < 5; ++i)
        fullMode.entries.push_back({kFullModes[i], kMenuFullModeFirst + i, st.FullMode == i, true});
    menu.submenus.push_back(std::move(fullMode));

    SubMenu filter{pick(ja, {"画面拡大縮小補間", "Scale scaling interpolation"}), {}};
    // Entries stop at the available count, so the loop index remains the Interpolation value.
    const int filters = availableFilters(engine);
    for (int i = 0; i < filters; ++i)
        filter.entries.push_back({kFilters[i], kMenuFilterFirst + i, st.Interpolation == i, true});
    menu.submenus.push_back(std::move(filter));

    SubMenu vsync{pick(ja, {"垂直同期待ち", "Vertical Synchronization"}), {}};
    vsync.entries.push_back(
        {pick(ja, {"同期無効", "Disable"}), kMenuVSyncFirst, st.VSyncWait == 0, true});
    vsync.entries.push_back({"Hardware", kMenuVSyncFirst + 1, st.VSyncWait == 1, true});
    // Software waiting is offered only while the renderer reports that the raster position can be
    // read; screenMenuCommand applies the same condition.
    vsync.entries.push_back(
        {"Software", kMenuVSyncFirst + 2, st.VSyncWait == 2, engine.renderer->rasterReadable});
    menu.submenus.push_back(std::move(vsync));

    menu.items.push_back(
        {pick(ja, {"画面画像保存(F6)", "Save screen image(F6)"}), kMenuScreenshot, false, true});
    menu.items.push_back(
        {pick(ja, {"保存場所を開く", "Open storage location"}), kMenuOpenFolder, false, true});

    menu.barTitle = pick(ja, {"メニューバー", "Menu bar"});
    menu.barItems.push_back({pick(ja, {"メニューバー表示", "Menu bar display"}), kMenuBarShown,
                             st.WindowMenu != 0, true});
    menu.barItems.push_back({pick(ja, {"メニューバー固定", "Menu bar fixed"}), kMenuBarFixed,
                             st.MenuLock1 != 0, st.WindowMenu != 0});
    return menu;
}

// True means the id belongs to this menu, even when the command was refused or changed nothing.
// False is left for ids outside the menu's fixed values and ranges.
bool screenMenuCommand(Engine& engine, int id) {
    ShellState& s = *engine.shell;
    Settings& st = engine.settings;
    switch (id) {
        case kMenuWindow:
        case kMenuFullScreen:
            if (!s.fullScreenForbidden) setMainFullScreen(engine, id == kMenuFullScreen, true);
            return true;
        case kMenuAspectWide:
        case kMenuAspectNarrow:
            if (s.dualAspect) setMainScreenAspect(engine, id == kMenuAspectNarrow ? 1 : 0, true);
            return true;
        case kMenuFixedSize:
            st.WindowChange = st.WindowChange ? 0 : 1;
            updateWindowLimits(engine);
            return true;
        case kMenuCentre:
        case kMenuKeepPosition:
            // Only the setting changes here; the window is not moved.
            st.WindowPos = id == kMenuKeepPosition ? 1 : 0;
            return true;
        case kMenuTopMost:
            st.WindowMost = st.WindowMost ? 0 : 1;
            if (s.window) s.window->setAlwaysOnTop(st.WindowMost != 0);
            return true;
        case kMenuScreenshot:
            takeScreenshot(engine);
            return true;
        case kMenuOpenFolder:
            openImageFolder(engine);
            return true;
        case kMenuBarShown:
            st.WindowMenu = st.WindowMenu ? 0 : 1;
            updateMenuBand(engine);
            return true;
        case kMenuBarFixed:
            // While the bar is switched off the lock keeps its value, so a bar that was fixed is
            // fixed again when switched back on.
            if (st.WindowMenu) st.MenuLock1 = st.MenuLock1 ? 0 : 1;
            updateMenuBand(engine);
            return true;
        default:
            break;
    }
    if (id >= kMenuPresetFirst && id < kMenuPresetFirst + kWindowPresetCount) {
        setPreset(engine, id - kMenuPresetFirst);
        return true;
    }
    if (id >= kMenuFullModeFirst && id < kMenuFullModeFirst + 5) {
        setMainFullMode(engine, id - kMenuFullModeFirst);
        return true;
    }
    if (id >= kMenuFilterFirst && id < kMenuFilterFirst + 8) {
        const int filter = id - kMenuFilterFirst;
        // Choosing the current filter again stops here, which spares a renderer reset.
        if (filter >= availableFilters(engine) || st.Interpolation == filter) return true;
        st.Interpolation = filter;
        // Forced because the client size is unchanged, and an ordinary notification would then be
        // dropped.
        notifyClientResized(engine, true);  // the renderer resets with the new presenter
        return true;
    }
    if (id >= kMenuVSyncFirst && id < kMenuVSyncFirst + 3) {
        const int wait = id - kMenuVSyncFirst;
        if ((wait == 2 && !engine.renderer->rasterReadable) || st.VSyncWait == wait) return true;
        st.VSyncWait = wait;
        // Forced for the same reason as with the filters: only the setting differs, not the size.
        notifyClientResized(engine, true);
        return true;
    }
    return false;
}

}  // namespace tsumugi
