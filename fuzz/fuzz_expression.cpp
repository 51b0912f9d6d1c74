// The expression evaluator: the input is evaluated, then run as a `cal` assignment, with a
// few variables set so that references resolve.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/engine.h"
#include "script/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // One engine for the whole run (making one costs far more than a run); its variables
    // start afresh for each input.
    static tsumugi::Engine* shared = [] {
        auto* e = new tsumugi::Engine;
        e->dialogs.headless = true;
        e->userFolder = "/dev/null/";  // no Information.txt
        return e;
    }();
    tsumugi::Engine& engine = *shared;
    engine.variables = tsumugi::Variables{};
    engine.variables.ints[1] = 2;
    engine.variables.strings[0] = "abc";
    engine.variables.strings[2] = "name";
    engine.variables.namedInts["name"] = 7;
    engine.variables.namedStrings["name"] = "xyz";
    tsumugi::evaluate(engine, text);
    tsumugi::assign(engine, text);
    return 0;
}
