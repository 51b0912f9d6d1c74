#include "util/plugins.h"

#include <algorithm>

#include "core/report.h"
#include "platform/console.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "util/encoding.h"
#include "util/plugin_exports.h"

namespace tsumugi {
namespace {

constexpr std::string_view kLoadError = " LoadLibrary Error";
constexpr std::string_view
    kNotLoaded =
        "\x20\x82\xcd\x93\xc7\x82\xdd\x8d\x9e\x82\xdc\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x82"
        "\xcc\x82\xc5\x89\xf0\x95\xfa\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82"
        "\xbd";  //  は読み込まれていないので解放出来ませんでした

PluginState& pluginState(Engine& engine) {
    if (!engine.plugins) engine.plugins.reset(new PluginState);
    return *engine.plugins;
}

// The plug-ins call back into the exports, which find the engine through this pointer; a
// test engine that never ran start-up has not set it.
class ActiveEngineScope {
  public:
    explicit ActiveEngineScope(Engine& engine) : previous_(activeEngine()) {
        if (!previous_) setActiveEngine(&engine);
    }
    ~ActiveEngineScope() {
        if (!previous_) setActiveEngine(nullptr);
    }
    ActiveEngineScope(const ActiveEngineScope&) = delete;
    ActiveEngineScope& operator=(const ActiveEngineScope&) = delete;

  private:
    Engine* previous_;
};

}  // namespace

void PluginStateDeleter::operator()(PluginState* state) const {
    if (!state) return;
    for (PluginRecord& record : state->records) platform::closeLibrary(record.module);
    delete state;
}

std::vector<std::string> pluginLibraryCandidates(const Engine& engine, std::string_view name) {
    const std::string file = platform::sharedLibraryName(platform::osPath(name));
    // A name with a folder is a path from the game folder; a bare name is looked for in the
    // plug-in folder, then where the system keeps its libraries.
    if (file.find('/') != std::string::npos) return {file};
    std::string folder = engine.options.pluginDirectory;
    if (folder.empty()) folder = "plugin/";
    return {folder + file, file};
}

bool loadPluginLibrary(Engine& engine, std::string_view name) {
    // Every export must be in the executable before a library can bind to it.
    keepPluginExports();
    PluginState& state = pluginState(engine);
    std::string why;
    void* module = nullptr;
    {
        ActiveEngineScope scope(engine);  // a library's constructor may call the exports
        for (const std::string& path : pluginLibraryCandidates(engine, name)) {
            if (name.empty()) break;
            std::string error;
            module = platform::openLibrary(path, error);
            if (module) break;
            if (why.empty() || error.find("No such file") == std::string::npos) why = error;
        }
    }
    // The record is added even when the load fails (it then holds nothing).
    PluginRecord& record = state.records.emplace_back();
    if (!module) {
        // The loader's reason (a missing file, a missing symbol) helps the game's author.
        if (!why.empty()) platform::consoleWriteError(utf8ToSjis(why + "\n"));
        errorc(engine, EString(name) + EString(kLoadError), true);
        return false;
    }
    record.module = module;
    record.name = EString(name);
    record.deviceLost = reinterpret_cast<PluginHook>(platform::librarySymbol(module, "DeviceLost"));
    record.deviceReset =
        reinterpret_cast<PluginHook>(platform::librarySymbol(module, "DeviceReset"));
    return true;
}

bool freePluginLibrary(Engine& engine, std::string_view name) {
    if (engine.plugins) {
        auto& records = engine.plugins->records;
        auto it = std::find_if(records.begin(), records.end(),
                               [&](const PluginRecord& r) { return r.module && r.name == name; });
        if (it != records.end()) {
            void* module = it->module;
            records.erase(it);
            platform::closeLibrary(module);
            return true;
        }
    }
    errorc(engine, EString(name) + EString(kNotLoaded), true);
    return false;
}

void callPluginDeviceHooks(Engine& engine, bool reset) {
    if (!engine.plugins || engine.plugins->records.empty()) return;
    // A hook may load or free libraries: walk a copy, and call a hook only while its
    // library is still loaded.
    const std::vector<PluginRecord> snapshot = engine.plugins->records;
    const Language language = engine.callingLanguage;
    engine.callingLanguage = Language::Own;
    for (const PluginRecord& record : snapshot) {
        const PluginHook hook = reset ? record.deviceReset : record.deviceLost;
        if (!hook) continue;
        const auto& now = engine.plugins->records;
        if (std::none_of(now.begin(), now.end(),
                         [&](const PluginRecord& r) { return r.module == record.module; }))
            continue;
        hook();
    }
    engine.callingLanguage = language;
}

}  // namespace tsumugi
