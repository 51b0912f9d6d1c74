#include "shell/take_over.h"

#include <algorithm>
#include <cctype>

#include "platform/fs.h"

namespace tsumugi {
namespace {

constexpr int kMaxDepth = 6;

bool endsWithNoCase(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(uint8_t(text[text.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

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
        if (e.name != "setting.dat" || !endsWithNoCase(p, "save/setting.dat")) continue;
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
    std::sort(games.begin(), games.end(),
              [](const TakeOverGame& a, const TakeOverGame& b) { return a.name < b.name; });
    return games;
}

}  // namespace tsumugi
