// A value text that itself names an existing variable ("$t", "%n") stands for that
// variable's value; otherwise a string target takes the text as it is and an integer
// target reads it as hexadecimal when its second byte is "x", else as decimal.
#include "script/output_list.h"

#include "core/report.h"
#include "script/expression.h"
#include "script/messages.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// Both views point into the raw argument text, so the struct must not outlive it. hasDefault tells
// "$a=" (an empty default) from "$a" (none).
struct OutputVariable {
    std::string_view target;
    std::string_view defaultText;
    bool hasDefault = false;
};

// Splits at the first "=" only, so a default may itself hold one: "$a=b=c" gives target "$a" and
// default "b=c".
OutputVariable parseVariable(std::string_view text) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) return {trimBlanks(text), {}, false};
    return {trimBlanks(text.substr(0, eq)), trimBlanks(text.substr(eq + 1)), true};
}

EString stringValueOf(Engine& engine, std::string_view text) {
    if (!text.empty() && text[0] == '$')
        if (const EString* named = resolveStringRef(engine, text, false)) return *named;
    return EString(text);
}

int32_t intValueOf(Engine& engine, std::string_view text) {
    if (!text.empty() && text[0] == '%')
        if (const int32_t* named = resolveIntRef(engine, text, false)) return *named;
    const EString owned(text);
    // "0x1F" goes to stoi16, while "-0x10" has its "x" in third place and goes to stoi10.
    if (owned.size() >= 2 && owned[1] == 'x') return static_cast<int32_t>(stoi16(owned));
    return stoi10(owned);
}

// With `given` false the variable is reset to empty or 0, so it doesn't keep its old value. A
// target that starts with neither "$" nor "%", or is empty, leaves both pointers null and is
// reported.
void storeOne(Engine& engine, const OutputVariable& var, std::string_view value, bool given) {
    const bool isString = !var.target.empty() && var.target[0] == '$';
    const bool isInt = !var.target.empty() && var.target[0] == '%';
    EString* str = isString ? resolveStringRef(engine, var.target, true) : nullptr;
    int32_t* num = isInt ? resolveIntRef(engine, var.target, true) : nullptr;
    if (!str && !num) {
        errorc(engine, msg::kResultNotVariable, true);
        return;
    }
    if (str)
        *str = given ? stringValueOf(engine, value) : EString();
    else
        *num = given ? intValueOf(engine, value) : 0;
}

}  // namespace

void storeOutputList(Engine& engine, std::span<const std::string_view> variables,
                     std::span<const std::string_view> pieces) {
    for (size_t k = 0; k < variables.size(); ++k) {
        const OutputVariable var = parseVariable(variables[k]);
        // An empty piece counts as missing: pieces "a", "", "c" for "$x", "$y=none", "$z" store
        // "a", "none", "c".
        const bool hasPiece = k < pieces.size() && !pieces[k].empty();
        const std::string_view value = hasPiece ? pieces[k] : var.defaultText;
        storeOne(engine, var, value, hasPiece || var.hasDefault);
    }
}

void deliverPieceList(ArgumentInterface& args, int position,
                      std::span<const std::string_view> pieces) {
    args.beginList();
    for (size_t k = 0; k < pieces.size(); ++k) {
        // Each piece is handed over first and then filed under its index, counted from 1. Empty
        // pieces stay in the list as empty texts, and no pieces at all still deliver an empty
        // list.
        args.setBytes(position, pieces[k]);
        args.appendToList(static_cast<int>(k) + 1);
    }
}

}  // namespace tsumugi
