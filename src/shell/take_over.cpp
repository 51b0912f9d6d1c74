/*
 * Offers a game that has no settings file yet the settings of other games in the same maker
 * folder. A folder walk collects the candidates, then a modal loop pumps messages and presents
 * frames until the dialog has a result, a quit is requested or the run limits are reached. The
 * drawing code moves the dialog between its list and its questions and sets the result; the loop
 * only reads it. Settings are applied after the loop, and writing the settings file then keeps the
 * question from returning at the next start.
 */
#include "shell/take_over.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>

#include "core/interpreter.h"
#include "persist/settings_files.h"
#include "platform/fs.h"
#include "render/device.h"
#include "shell/main_window.h"
#include "shell/message_pump.h"
#include "shell/overlay.h"
#include "shell/shell_state.h"
#include "shell/ui_text.h"
#include "shell/window_geometry.h"
#include "sound/sound.h"
#include "util/encoding.h"

namespace tsumugi {
namespace {

// The starting folder has depth 0, so folders up to six levels below it are listed and deeper ones
// are skipped. This also bounds the recursion.
constexpr int kMaxDepth = 6;

bool endsWithNoCase(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(uint8_t(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// The relative path is empty or ends in '/', which lets it be joined to the root and to entry
// names directly. A folder that cannot be listed is passed over and the walk goes on.
void walk(const EString& root, const EString& relative, int depth, const EString& own,
          std::vector<TakeOverGame>& out) {
    std::vector<platform::FolderEntry> entries;
    if (depth > kMaxDepth || !platform::listFolder(root + relative, entries)) return;
    for (const platform::FolderEntry& e : entries) {
        const EString path = relative + e.name;
        if (e.folder) {
            walk(root, path + "/", depth + 1, own, out);
            continue;
        }
        if (!endsWithNoCase(e.name, "setting.dat")) continue;
        // ".../<game>/save/setting.dat" names <game>.
        const std::string_view p = path;
        // The file name must match exactly, but the folder may be written in any case:
        // "Save/setting.dat" passes and "save/Setting.dat" does not.
        if (e.name != "setting.dat" || !endsWithNoCase(p, "save/setting.dat")) continue;
        // For "abc/save/setting.dat" the length is 20 and the tail 16, so saveAt is 4 and the name
        // is the first 3 characters, "abc". A bare "save/setting.dat" gives 0 and is dropped
        // before p[saveAt - 1] is read; "mysave/setting.dat" gives 2, but the character before it
        // is 'y', so it is dropped too.
        const size_t saveAt = p.size() - std::string_view("save/setting.dat").size();
        if (saveAt < 2 || p[saveAt - 1] != '/') continue;  // a folder must lie above save
        if (root + path == own) continue;
        out.push_back({EString(p.substr(0, saveAt - 1)), root + path});
    }
}

}  // namespace

std::vector<TakeOverGame> findTakeOverGames(const EString& makerFolder,
                                            const EString& ownSettings) {
    std::vector<TakeOverGame> games;
    walk(makerFolder, "", 0, ownSettings, games);
    // Makes the row order independent of the order in which folders are listed.
    std::sort(games.begin(), games.end(),
              [](const TakeOverGame& a, const TakeOverGame& b) { return a.name < b.name; });
    return games;
}

// Returns the first folder below the user data folder, with its closing slash: "/u/" and
// "/u/maker/game/save/" give "/u/maker/". The user data folder must end in '/', since with "/u"
// the first slash found is at its very end and the result is empty. A save directory outside it
// also gives an empty result.
EString makerFolderOf(const EString& saveDirectory, const EString& userDataFolder) {
    if (userDataFolder.empty() || saveDirectory.size() <= userDataFolder.size() ||
        saveDirectory.compare(0, userDataFolder.size(), userDataFolder) != 0)
        return {};
    const size_t slash = saveDirectory.find('/', userDataFolder.size());
    if (slash == EString::npos || slash == userDataFolder.size()) return {};
    return saveDirectory.substr(0, slash + 1);
}

std::vector<TakeOverGame> takeOverCandidates(const Engine& engine) {
    const PersistState& p = engine.persist;
    if (!p.saveDirectoryKnown || !engine.options.userDirectory.empty()) return {};
    const EString own = p.saveDirectory + kSettingsFile;
    // An existing settings file means this game already has its own values, so nothing is offered.
    if (platform::fileExists(own)) return {};
    const EString maker = makerFolderOf(p.saveDirectory, platform::userDataFolder());
    if (maker.empty()) return {};
    return findTakeOverGames(maker, own);
}

namespace {

// ImGui takes the window's identity from the part after ###, so both languages share one window.
constexpr UiText kTitle{"設定引継###takeover", "Setting take over###takeover"};
constexpr UiText kColumn{"設定の引き継ぎ可能なゲーム", "Games that can take over settings"};
constexpr UiText kEnd{"終了", "End"};
constexpr UiText kAskTake{"\"の設定を引き継ぎますか？", "\"Would you like to inherit the settings?"};
constexpr UiText kAskNone{"引き継ぎを行わなくて構いませんか？",
                        "Do not you have to take over handover?"};
constexpr UiText kYes{"はい", "Yes"};
constexpr UiText kNo{"いいえ", "No"};
constexpr float kWindowWidth = 460, kWindowHeight = 260;
constexpr float kListHeight = 170;  // rows beyond it scroll

// Must be called straight after the control is drawn, because ImGui reports the rectangle of the
// last item. The centres let takeOverControlCentre find a control by name.
void note(TakeOverDialog& d, const std::string& control) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    d.centres[control] = {int((a.x + b.x) / 2), int((a.y + b.y) / 2)};
}

void drawList(TakeOverDialog& d, bool ja) {
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("##games", 1, flags, ImVec2(0, kListHeight))) {
        ImGui::TableSetupScrollFreeze(0, 1);  // the heading stays
        ImGui::TableSetupColumn(pick(ja, kColumn));
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < d.games.size(); ++i) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // ImGui hides the part after ## but uses it in the id, so two games with the same name
            // remain separate rows.
            const std::string label =
                sjisToUtf8Readable(d.games[i].name) + "##" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), d.chosen == int(i),
                                  ImGuiSelectableFlags_SpanAllColumns)) {
                // The choice is set together with the stage, because drawQuestion uses it as an
                // index without checking it. It survives a No, so the row is still marked when the
                // list returns.
                d.chosen = int(i);
                d.stage = TakeOverDialog::AskTake;
            }
            note(d, "row" + std::to_string(i));
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(pick(ja, kEnd), ImVec2(90, 0))) d.stage = TakeOverDialog::AskNone;
    note(d, "end");
}

// The question of the current stage with Yes and No; No goes back to the list.
void drawQuestion(TakeOverDialog& d, bool ja) {
    if (d.stage == TakeOverDialog::AskTake) {
        const std::string name = sjisToUtf8Readable(d.games[size_t(d.chosen)].name);
        // The opening quote is here and the closing one begins kAskTake. The name is passed as an
        // argument, so a percent sign in it is not read as a format.
        ImGui::Text("\"%s%s", name.c_str(), pick(ja, kAskTake));
    } else {
        ImGui::TextUnformatted(pick(ja, kAskNone));
    }
    if (ImGui::Button(pick(ja, kYes), ImVec2(90, 0)))
        d.result =
            d.stage == TakeOverDialog::AskTake ? TakeOverDialog::Taken : TakeOverDialog::None;
    note(d, "yes");
    ImGui::SameLine();
    if (ImGui::Button(pick(ja, kNo), ImVec2(90, 0))) d.stage = TakeOverDialog::List;
    note(d, "no");
}

// The window as the taken-over settings describe it: aspect, size, full screen. The size
// keeps this game's aspect and the window's range.
void applyWindowSettings(Engine& engine, int wasAspect, int wasFullScreen) {
    ShellState& s = *engine.shell;
    Settings& st = engine.settings;
    const int aspect = st.ScreenAspect, full = st.FullScreen;
    // The settings already hold the taken-over values while the window is still as it was. The old
    // values go back first, so settings and window agree when the changes are requested.
    st.ScreenAspect = wasAspect;
    st.FullScreen = wasFullScreen;
    if (s.dualAspect) setMainScreenAspect(engine, aspect);
    st.ScreenAspect = s.dualAspect ? st.ScreenAspect : wasAspect;
    // A stored size of zero or less counts as none, and in full screen the size is left alone.
    if (!s.fullScreen && st.WindowWidth > 0 && st.WindowHeight > 0) {
        const ClientSize now{s.window->clientWidth(), s.window->clientHeight()};
        // Needs the aspect settled above, since the logical height depends on it.
        const int h = logicalScreenHeight(s.gameWidth, s.gameHeight, s.dualAspect, st.ScreenAspect);
        const ClientSize size =
            keepAspect(now, {st.WindowWidth, st.WindowHeight}, s.gameWidth, h, s.limits);
        s.window->setClientSize(size.width, size.height);
        // Stores the size after fitting, which may differ from the one taken over.
        st.WindowWidth = size.width;
        st.WindowHeight = size.height;
    }
    setMainFullScreen(engine, full != 0);
    notifyClientResized(engine);
}

}  // namespace

std::string takeOverGlyphs() {
    std::string text;
    // A new Japanese label must be added to this list as well, or its characters will be absent
    // from the returned text.
    for (const UiText& t : {kTitle, kColumn, kEnd, kAskTake, kAskNone, kYes, kNo}) text += t.ja;
    return text;
}

void drawTakeOver(Engine& engine) {
    ShellState& s = *engine.shell;
    if (!s.takeOver) return;
    TakeOverDialog& d = *s.takeOver;
    // Only controls of the latest frame can be found: once a question is drawn, "row0" is gone.
    d.centres.clear();
    const bool ja = s.menuJapanese;
    const ImGuiViewport* view = ImGui::GetMainViewport();
    // One size for the list and the questions, so that nothing moves under the pointer.
    ImGui::SetNextWindowSize(ImVec2(kWindowWidth, kWindowHeight), ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(view->Size.x / 2, view->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(pick(ja, kTitle), nullptr, flags)) {
        if (d.stage == TakeOverDialog::List)
            drawList(d, ja);
        else
            drawQuestion(d, ja);
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
}

bool takeOverControlCentre(const Engine& engine, const std::string& control, int& x, int& y) {
    const TakeOverDialog* d = engine.shell->takeOver.get();
    return d && dialogControlCentre(engine, d->centres, control, x, y);
}

bool runTakeOverIfDue(Engine& engine) {
    ShellState& s = *engine.shell;
    if (!s.window || (platform::videoIsHeadless() && !s.launcherHeadless)) return true;
    std::vector<TakeOverGame> games = takeOverCandidates(engine);
    if (games.empty()) return true;
    auto dialog = std::make_shared<TakeOverDialog>();
    TakeOverDialog& d = *dialog;
    d.games = std::move(games);
    std::string names;
    // Game names can hold characters that no label uses, so they are handed over before the dialog
    // is shown.
    for (const TakeOverGame& g : d.games) names += sjisToUtf8Readable(g.name);
    addOverlayGlyphs(engine, names);
    s.takeOver = dialog;
    // --max-ms ends a run whose scripted input never answers.
    while (d.result == TakeOverDialog::Open && !engine.quitRequested && !checkRunLimits(engine)) {
        pumpAllMessages(engine);
        if (s.closeRequested) {  // the close box: as "End", which asks first
            s.closeRequested = false;
            d.stage = TakeOverDialog::AskNone;
        }
        presentClearFrame(engine, 0xFF000000);
    }
    // The local shared pointer still owns the dialog, so d stays valid for finishTakeOver.
    s.takeOver.reset();
    // On a quit nothing is applied or written here. This is the only path that returns false;
    // having nothing to offer returns true.
    if (engine.quitRequested) return false;
    finishTakeOver(engine, d);
    return true;
}

void finishTakeOver(Engine& engine, const TakeOverDialog& d) {
    if (d.result == TakeOverDialog::Taken && d.chosen >= 0 && size_t(d.chosen) < d.games.size()) {
        // Both values are read before takeOverSettings overwrites the settings. Full screen comes
        // from the shell's actual state and not from the setting.
        const int aspect = engine.settings.ScreenAspect;
        const int full = engine.shell->fullScreen ? 1 : 0;
        if (takeOverSettings(engine, d.games[size_t(d.chosen)].settingsPath)) {
            applyCurrentValues(engine);
            applySoundCategories(engine);
            applyWindowSettings(engine, aspect, full);
        }
    }
    // Declining writes the file too, and so does a take-over that failed, which ends the offers. A
    // dialog still open when the run limits stopped the loop writes nothing.
    if (d.result != TakeOverDialog::Open) writeSettingsFile(engine);
}

}  // namespace tsumugi
