// The tokenizer and the label index on raw bytes: every line split into statements and
// pieces, every label entered, as at start-up.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "script/script_index.h"
#include "script/tokenizer.h"

namespace {

// One engine for the whole run (making one costs far more than a run); the tables the
// indexing fills are emptied before each input.
tsumugi::Engine& sharedEngine() {
    static tsumugi::Engine* engine = [] {
        auto* e = new tsumugi::Engine;
        e->dialogs.headless = true;
        e->userFolder = "/dev/null/";  // no Information.txt
        return e;
    }();
    engine->labelTable.clear();
    engine->defsubTable.clear();
    engine->bridgeCommandTable.clear();
    engine->fileNameTable.clear();
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tsumugi::Engine& engine = sharedEngine();
    tsumugi::ReadFlags flags;
    tsumugi::indexScript(engine, 1, text, flags);
    std::vector<tsumugi::ScriptLine> lines;
    tsumugi::tokenizeScript(engine, text, lines);
    for (const tsumugi::ScriptLine& line : lines)
        for (const auto& token : line) tsumugi::splitPieces(token, ',', false);
    return 0;
}
