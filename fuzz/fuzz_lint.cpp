// The author's checks (tsumugi --lint) under libFuzzer: any bytes as a script, with the
// engine's command table, must give findings without reading outside the text or hanging.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/commands.h"
#include "script/lint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tsumugi::Engine* engine = [] {
        auto* e = new tsumugi::Engine;
        tsumugi::registerCommands(*e);
        return e;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The same bytes as two files, so that labels meet across files too.
    const std::vector<tsumugi::LintScript> scripts{{"script/0.txt", text}, {"script/1.txt", text}};
    const auto exists = [](std::string_view name) { return name.size() % 2 == 0; };
    tsumugi::lintScripts(*engine, scripts, exists);
    return 0;
}
