// The scripted-input file (--input) under libFuzzer: any bytes parse into actions or fail
// with a line number, never more actions than lines, and the leftover report stays sane.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/scripted_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tsumugi::ScriptedInput input;
    std::string error;
    if (!tsumugi::parseScriptedInput(text, input, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (input.actions.size() > lines) std::abort();
    uint32_t due = 0;
    for (const tsumugi::ScriptedAction& a : input.actions) {
        if (a.due < due) std::abort();  // times never go back
        due = a.due;
    }
    tsumugi::pendingActionsReport(input);
    return 0;
}
