/*
 * Finds the Theora decoder library and binds its entry points. loadTheoraPlugin asks
 * theoraLibraryCandidate for one path after another and hands each to loadTheoraLibrary until one
 * succeeds or an empty path ends the list. The bound library is kept in the engine's MovieState,
 * so later calls return at once.
 */
#include "movie/theora_plugin.h"

#include "core/engine.h"
#include "core/report.h"
#include "movie/animation.h"
#include "movie/movie_messages.h"
#include "platform/dynlib.h"

namespace tsumugi {
namespace {

template <typename F>
bool resolve(void* library, const char* name, F& entry) {
    entry = reinterpret_cast<F>(platform::librarySymbol(library, name));
    return entry != nullptr;
}

}  // namespace

bool loadTheoraLibrary(const std::string& osPath, TheoraPlugin& plugin) {
    std::string error;
    void* library = platform::openLibrary(osPath, error);
    if (!library) return false;
    // Filled in a local first, so a failed attempt leaves the caller's plugin untouched and the
    // next candidate starts afresh.
    TheoraPlugin p;
    p.library = library;
    // The single & runs all five lookups even after one has failed.
    const bool all = resolve(library, "theoralib_m_create", p.create) &
                     resolve(library, "theoralib_m_load", p.load) &
                     resolve(library, "theoralib_m_setvrevers", p.setvrevers) &
                     resolve(library, "theoralib_m_decodeframe", p.decodeframe) &
                     resolve(library, "theoralib_m_free", p.free);
    if (!all) {
        platform::closeLibrary(library);
        return false;
    }
    plugin = p;
    return true;
}

std::string theoraLibraryCandidate(const Engine& engine, int index) {
    const std::string file = platform::sharedLibraryName("TheoraLib.dll");
    // The plug-in folder is "plugin/" beside the engine (or as the options say); its
    // "plugin64/" sibling is tried first.
    std::string folder = engine.options.pluginDirectory;
    if (folder.empty()) folder = "plugin/";
    const std::string suffix = "plugin/";
    const bool standard = folder.size() >= suffix.size() &&
                          folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string base = standard ? folder.substr(0, folder.size() - suffix.size()) : "";
    // A folder such as data/plugin/ yields data/plugin64/, data/plugin/, then the bare file name.
    // A folder that does not end in plugin/ skips case 0, so its index 0 is the folder itself.
    switch (standard ? index : index + 1) {
        case 0: return base + "plugin64/" + file;
        case 1: return folder + file;
        case 2: return file;
        default: return "";
    }
}

bool loadTheoraPlugin(Engine& engine) {
    TheoraPlugin& plugin = movieState(engine).plugin;
    if (plugin.loaded()) return true;
    for (int i = 0;; ++i) {
        const std::string candidate = theoraLibraryCandidate(engine, i);
        if (candidate.empty()) break;
        if (loadTheoraLibrary(candidate, plugin)) return true;
    }
    errorBox(engine, moviemsg::kNoLibrary);
    return false;
}

}  // namespace tsumugi
