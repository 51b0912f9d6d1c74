// Squirrel source under libFuzzer: the input goes through the nesting guard and, when the
// guard lets it pass, through Squirrel's compiler (never run: an endless loop is valid
// code). A crash here is a source the guard should have refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/bridge_state.h"
#include "script/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tsumugi::Engine* engine = [] {
        auto* e = new tsumugi::Engine;
        e->dialogs.headless = true;
        tsumugi::registerCommands(*e);
        return e;
    }();
    const std::string source(reinterpret_cast<const char*>(data), size);
    if (tsumugi::squirrelNesting(source).depth > tsumugi::kSquirrelMaxNesting) return 0;
    HSQUIRRELVM v = tsumugi::squirrelVM(*engine, true);
    if (!v) return 0;
    const SQInteger top = sq_gettop(v);
    engine->bridges->squirrelErrorText.clear();
    sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), "fuzz.nut", SQTrue);
    sq_settop(v, top);
    return 0;
}
