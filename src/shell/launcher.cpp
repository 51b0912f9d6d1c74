/*
 * Runs a modal start dialog and carries out its result. runLauncherIfDue fills a LauncherDialog
 * from the settings, publishes it in the shell state, then pumps messages and presents frames
 * until a result is set. drawLauncher works on that same object while a frame is painted, so the
 * widgets write the choices and the result that the loop reads. Only Start reaches
 * applyLauncherChoice; the other outcomes ask the engine to quit. A resolution is identified by
 * its width alone.
 */
#include "shell/launcher.h"

#include <imgui.h>

#include <memory>

#include "core/interpreter.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "render/device.h"
#include "shell/main_window.h"
#include "shell/message_pump.h"
#include "shell/overlay.h"
#include "shell/screen_menu.h"
#include "shell/shell_state.h"
#include "shell/ui_text.h"
#include "shell/window_geometry.h"

namespace tsumugi {
namespace {

// The labels, Japanese and English.
constexpr UiText kTitle{"起動設定###launcher", "Launch setting###launcher"};
constexpr UiText kScreenMode{"スクリーンモード", "Screen Mode"};
constexpr UiText kWindow{"ウィンドウ", "Window"};
constexpr UiText kFullScreen{"フルスクリーン", "FullScreen"};
constexpr UiText kWide{"１６：９比率", "16:9 rate"};
constexpr UiText kNarrow{"４：３比率", "4:3 rate"};
constexpr UiText kResolution{"スクリーン解像度", "Screen resolution"};
constexpr UiText kFit{"起動時にウィンドウサイズをスクリーン解像度に合わせる",
                    "Fit window size to screen resolution at startup"};
constexpr UiText kNote{
    "ウィンドウモードではディスプレイ解像度が｢スクリーン解像度＋ウィン"
    "ドウ枠｣分ないと、スクリーン解像度は設定した数値になりますがウィン"
    "ドウサイズが縮小されてしまいます。",
    "Please note that high specs are required for PC at high "
    "resolution.\nDBD(Dot By Dot) is to display one pixel of the "
    "image on one dot of the display."};
constexpr UiText kDbd{"お使いのディスプレイではフルスクリーン時にDBDになります",
                    "On your display you will be DBD at full screen"};
constexpr UiText kAgain{"次回起動時に起動設定画面を表示する", "Also display at next startup"};
constexpr UiText kSetting{"詳細設定", "Setting"};
constexpr UiText kStart{"起動", "Start"};
constexpr UiText kEnd{"終了", "End"};

constexpr const char* kSettingTool = "Setting.exe";

// Reads the rectangle of the last ImGui item, so it must follow the widget it names before another
// one is submitted.
void note(LauncherDialog& d, const std::string& control) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    d.centres[control] = {int((a.x + b.x) / 2), int((a.y + b.y) / 2)};
}

// The aspect is a parameter, not read from the settings, because the dialog shows sizes for an
// aspect that is not stored until Start.
int logicalHeightFor(const ShellState& s, int aspect) {
    return logicalScreenHeight(s.gameWidth, s.gameHeight, s.dualAspect, aspect);
}

std::vector<LauncherResolution> resolutionsFor(const Engine& engine, int aspect) {
    const ShellState& s = *engine.shell;
    const platform::Rect desktop = s.window->displayBounds();
    return launcherResolutions(s.gameWidth, logicalHeightFor(s, aspect), desktop.width,
                               desktop.height);
}

}  // namespace

std::vector<LauncherResolution> launcherResolutions(int gameWidth, int logicalHeight,
                                                    int desktopWidth, int desktopHeight) {
    std::vector<LauncherResolution> out;
    // Without a game size there is nothing to scale. The empty list leaves the dialog without size
    // buttons, and counterpartWidth then gives 0.
    if (gameWidth <= 0 || logicalHeight <= 0) return out;
    for (const ClientSize& p : windowPresets(gameWidth, logicalHeight)) {
        LauncherResolution r;
        r.width = p.width;
        r.height = p.height;
        // Both sides count: on a 1920x1080 desktop, 1280x720 is enabled, 1920x1080 is enabled and
        // dbd, and 1920x1440 is neither.
        r.enabled = p.width <= desktopWidth && p.height <= desktopHeight;
        r.dbd = p.width == desktopWidth && p.height == desktopHeight;
        out.push_back(r);
    }
    return out;
}

int counterpartWidth(int width, const std::vector<LauncherResolution>& list) {
    // With 800, 1024 and 1600 enabled, a width of 1280 gives 1024 and a width of 640 falls through
    // to 800. If nothing is enabled, the first entry is used all the same.
    int best = 0;
    for (const LauncherResolution& r : list)
        if (r.enabled && r.width <= width && r.width > best) best = r.width;
    if (best) return best;
    for (const LauncherResolution& r : list)
        if (r.enabled) return r.width;
    return list.empty() ? 0 : list.front().width;
}

void drawLauncher(Engine& engine) {
    ShellState& s = *engine.shell;
    if (!s.launcher) return;
    LauncherDialog& d = *s.launcher;
    // The map describes one frame only, so a control that is no longer drawn leaves no old
    // position behind for launcherControlCentre.
    d.centres.clear();
    const bool ja = s.menuJapanese;
    const ImGuiViewport* view = ImGui::GetMainViewport();
    // Set at every draw with a centre pivot, since the window sizes itself to its content and
    // would otherwise drift off centre when that changes.
    ImGui::SetNextWindowPos(ImVec2(view->Size.x / 2, view->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::Begin(pick(ja, kTitle), nullptr, flags)) {
        // ImGui wants End for every Begin, even one that returned false.
        ImGui::End();
        return;
    }
    ImGui::TextUnformatted(pick(ja, kScreenMode));
    ImGui::Separator();
    if (ImGui::RadioButton(pick(ja, kWindow), d.fullScreen == 0)) d.fullScreen = 0;
    note(d, "window");
    ImGui::SameLine();
    if (ImGui::RadioButton(pick(ja, kFullScreen), d.fullScreen == 1)) d.fullScreen = 1;
    note(d, "full");
    if (s.dualAspect) {
        ImGui::SameLine(0, 40);
        for (int aspect : {0, 1}) {
            const char* label = aspect == 0 ? pick(ja, kWide) : pick(ja, kNarrow);
            if (ImGui::RadioButton(label, d.aspect == aspect) && d.aspect != aspect) {
                d.aspect = aspect;
                // The other aspect has its own list of presets, so the chosen width is mapped to
                // one that can be selected there.
                d.resolution = counterpartWidth(d.resolution, resolutionsFor(engine, aspect));
            }
            note(d, aspect == 0 ? "wide" : "narrow");
            if (aspect == 0) ImGui::SameLine();
        }
    }
    ImGui::Spacing();
    ImGui::TextUnformatted(pick(ja, kResolution));
    ImGui::Separator();
    // Built after the aspect buttons, so a click on one of them already shows the right sizes in
    // this frame.
    const std::vector<LauncherResolution> list = resolutionsFor(engine, d.aspect);
    bool anyDbd = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const LauncherResolution& r = list[i];
        anyDbd = anyDbd || r.dbd;
        const std::string label =
            std::to_string(r.width) + "x" + std::to_string(r.height) + (r.dbd ? ":DBD" : "");
        // Four buttons to a row: entries 0 and 4 start a line, while entry 5 stays on its line at
        // 1 * 150 + 8 = 158.
        if (i % 4) ImGui::SameLine(float(i % 4) * 150.0f + 8.0f);
        if (!r.enabled) ImGui::BeginDisabled();
        if (ImGui::RadioButton(label.c_str(), d.resolution == r.width) && r.enabled)
            d.resolution = r.width;
        if (!r.enabled) ImGui::EndDisabled();
        note(d, std::to_string(r.width));
    }
    bool fit = d.resolutionWindow != 0;
    if (ImGui::Checkbox(pick(ja, kFit), &fit)) d.resolutionWindow = fit ? 1 : 0;
    // The window grows with its content, so the note's long lines would stretch it if they were
    // not wrapped.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 560.0f);
    ImGui::TextDisabled("%s", pick(ja, kNote));
    ImGui::PopTextWrapPos();
    if (anyDbd) ImGui::TextUnformatted(pick(ja, kDbd));
    ImGui::Separator();
    bool again = d.startingSetUp != 0;
    if (!d.settingTool) ImGui::BeginDisabled();
    if (ImGui::Checkbox(pick(ja, kAgain), &again)) d.startingSetUp = again ? 1 : 0;
    if (!d.settingTool) ImGui::EndDisabled();
    if (d.settingTool) {
        // A button only records the result. The rest of the frame is still drawn, and the loop in
        // runLauncherIfDue ends when it next tests its condition.
        if (ImGui::Button(pick(ja, kSetting), ImVec2(90, 0))) d.result = LauncherDialog::Setting;
        note(d, "setting");
        ImGui::SameLine();
    }
    if (ImGui::Button(pick(ja, kStart), ImVec2(90, 0))) d.result = LauncherDialog::Start;
    note(d, "start");
    ImGui::SameLine();
    if (ImGui::Button(pick(ja, kEnd), ImVec2(90, 0))) d.result = LauncherDialog::End;
    note(d, "end");
    ImGui::End();
}

std::string launcherGlyphs() {
    std::string text;
    // A label added to the dialog has to be added here too, or the overlay's font may lack its
    // characters.
    for (const UiText& t : {kTitle, kScreenMode, kWindow, kFullScreen, kWide, kNarrow, kResolution,
                          kFit, kNote, kDbd, kAgain, kSetting, kStart, kEnd})
        text += t.ja;
    return text;
}

bool launcherControlCentre(const Engine& engine, const std::string& control, int& x, int& y) {
    const LauncherDialog* d = engine.shell->launcher.get();
    return d && dialogControlCentre(engine, d->centres, control, x, y);
}

bool runLauncherIfDue(Engine& engine) {
    ShellState& s = *engine.shell;
    Settings& st = engine.settings;
    // True means that the start goes on with the stored settings, so a dialog that is not due
    // changes nothing.
    if (!s.window || !st.StartingSetUp || !engine.persist.saveDirectoryKnown) return true;
    if (platform::videoIsHeadless() && !s.launcherHeadless) return true;
    auto dialog = std::make_shared<LauncherDialog>();
    LauncherDialog& d = *dialog;
    d.fullScreen = st.FullScreen ? 1 : 0;
    d.aspect = s.dualAspect ? st.ScreenAspect : 0;
    d.resolutionWindow = st.ResolutionWindow;
    d.startingSetUp = st.StartingSetUp;
    d.settingTool = platform::fileExists(engine.dataDirectory + kSettingTool);
    // The stored width may be missing from the presets or too large for this desktop. Zero or less
    // counts as not chosen and starts from the game's own width.
    d.resolution = counterpartWidth(st.Resolution > 0 ? st.Resolution : s.gameWidth,
                                    resolutionsFor(engine, d.aspect));
    s.menuJapanese = menuIsJapanese(engine);
    // From here on drawLauncher finds the dialog, so its fields are filled first. The local
    // pointer keeps the object alive after the shell's one is reset, as the result is still read
    // then.
    s.launcher = dialog;
    // --max-ms ends a run whose scripted input never answers.
    while (d.result == LauncherDialog::Open && !engine.quitRequested && !checkRunLimits(engine)) {
        pumpAllMessages(engine);
        if (s.closeRequested) {  // the close box: as "End"
            // Consumed here, so that the same request is not acted on a second time later.
            s.closeRequested = false;
            d.result = LauncherDialog::End;
        }
        presentClearFrame(engine, 0xFF000000);
    }
    s.launcher.reset();
    if (d.result == LauncherDialog::Setting) {
        std::string error;
        auto tool = platform::ChildProcess::start(
            platform::osPath(engine.dataDirectory + kSettingTool), {}, error);
        // Detached because this process quits right after starting the tool and does not wait for
        // it.
        if (tool) tool->detach();
    }
    // Also covers a loop ended by a quit request or the run limits, where the result is still
    // Open.
    if (d.result != LauncherDialog::Start) {
        requestQuit(engine);
        return false;
    }
    applyLauncherChoice(engine, d);
    return true;
}

void applyLauncherChoice(Engine& engine, const LauncherDialog& d) {
    ShellState& s = *engine.shell;
    Settings& st = engine.settings;
    // Without the settings tool the "next start" box is off: the choice stands from now on.
    st.StartingSetUp = d.settingTool ? d.startingSetUp : 0;
    st.ResolutionWindow = d.resolutionWindow;
    st.Resolution = d.resolution;
    // Comes before the fitting below because it may resize the window for the new aspect, and the
    // chosen size must have the last word.
    if (s.dualAspect) setMainScreenAspect(engine, d.aspect);
    if (d.resolutionWindow && !d.fullScreen) {
        const int h = logicalHeightFor(s, d.aspect);
        // The height follows from the width, rounded to nearest: 1366 wide for a logical 800x600
        // is 1024.5, which becomes 1025.
        const ClientSize size{
            d.resolution,
            s.gameWidth > 0 ? (d.resolution * h * 2 + s.gameWidth) / (s.gameWidth * 2) : h};
        st.WindowWidth = size.width;
        st.WindowHeight = size.height;
        s.window->setClientSize(size.width, size.height);
    }
    // Does nothing when the window is already in the chosen mode. Entering full screen remembers
    // the client size it finds, so the size changes come before it.
    setMainFullScreen(engine, d.fullScreen != 0);
}

}  // namespace tsumugi
