// Assignment and declaration commands: cal, int, string, variableExist, variableErase.
#include "core/report.h"
#include "script/commands.h"
#include "script/messages.h"
#include "script/tokenizer.h"

namespace tsumugi {
namespace {

void cmdCal(Engine& engine, std::string_view text) {
    setCommandName(engine, "cal");
    // Statements run from left to right, so a later one sees what an earlier one assigned. An
    // empty piece, as between two commas in a row, is skipped.
    for (std::string_view statement : splitPieces(text, ',', false))
        if (!statement.empty()) assign(engine, statement);
}

// Calls `declare(name, initializer or null)` for each "name [= expression]" item. A
// declared variable that already exists keeps its value unless an initializer is given.
template <typename Declare>
void forEachDeclaration(Engine& engine, std::string_view text, Declare declare) {
    for (std::string_view item : splitPieces(text, ',', false)) {
        const size_t eq = item.find('=');
        // The name is itself an expression and is evaluated to text. Without a '=', eq is npos and
        // substr(0, npos) takes the whole item. An item whose name fails or comes out empty is
        // dropped, and the loop goes on with the next.
        const Value name = evaluate(engine, trimBlanks(item.substr(0, eq)));
        if (!name.ok() || name.str.empty()) continue;
        if (eq == std::string_view::npos) {
            declare(name.str, nullptr);
            continue;
        }
        // The initializer is evaluated before declare creates the variable, so it still sees the
        // state from before this item. It is passed on even if it failed; declare has to test
        // ok().
        const Value init = evaluate(engine, trimBlanks(item.substr(eq + 1)));
        declare(name.str, &init);
    }
}

void cmdInt(Engine& engine, std::string_view text) {
    setCommandName(engine, "int");
    forEachDeclaration(engine, text, [&](const EString& name, const Value* init) {
        // try_emplace inserts 0 only when the name is absent and otherwise returns the existing
        // entry. A failed initializer therefore leaves a new variable at 0 and an old one at its
        // former value.
        int32_t& var = engine.variables.namedInts.try_emplace(name, 0).first->second;
        if (init && init->ok()) var = truncateToInt32(init->num);
    });
}

void cmdString(Engine& engine, std::string_view text) {
    setCommandName(engine, "string");
    forEachDeclaration(engine, text, [&](const EString& name, const Value* init) {
        EString& var = engine.variables.namedStrings.try_emplace(name).first->second;
        // A valid initializer that is not a string clears the variable instead of being converted
        // to text; a failed one changes nothing.
        if (init && init->ok()) var = init->type == Value::kString ? init->str : EString();
    });
}

bool referenceExists(Engine& engine, std::string_view ref) {
    if (ref.empty()) return false;
    // The first character picks the kind of variable: '%' for integers, '$' for strings. Text with
    // neither prefix counts as not existing, without an error.
    if (ref[0] == '%') return resolveIntRef(engine, ref, false) != nullptr;
    if (ref[0] == '$') return resolveStringRef(engine, ref, false) != nullptr;
    return false;
}

// variableExist: own language (%r, reference text); Lua and Squirrel (reference text).
void cmdVariableExist(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "variableExist");
    const bool own = args.language() == Language::Own;
    // In the script's own language position 1 is the variable that receives the result, so the
    // reference text moves to 2. The result is set at position 1 in either case.
    const int textAt = own ? 2 : 1;
    if (args.count(1) != 2) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    const EString ref(args.getString(textAt));
    args.setInt(1, referenceExists(engine, ref) ? 1 : 0);
}

// A loop whose variable is erased no longer writes to it.
void forgetLoopVariable(Engine& engine, const int32_t* var) {
    // The frames hold raw pointers, so the whole stack is searched: nested loops may share one
    // variable.
    for (LoopFrame& loop : engine.position.loops)
        if (loop.variable == var) loop.variable = nullptr;
}

void cmdVariableErase(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "variableErase");
    const EString ref(args.getString(1));
    if (ref.empty() || (ref[0] != '%' && ref[0] != '$')) {
        errorc(engine, msg::kBadVariable, true);
        return;
    }
    Variables& vars = engine.variables;
    // The named maps are keyed without the '%' or '$' prefix. A reference that resolves to
    // something outside these maps is not found below, and nothing is erased.
    const std::string_view name = std::string_view(ref).substr(1);
    if (ref[0] == '%' && resolveIntRef(engine, ref, false)) {
        if (const auto it = vars.namedInts.find(name); it != vars.namedInts.end()) {
            // This must come before the erase: the frames are matched by the address of the map's
            // value, which is gone afterwards. Strings need no such step, since loop variables are
            // integers.
            forgetLoopVariable(engine, &it->second);
            vars.namedInts.erase(it);
        }
    } else if (ref[0] == '$' && resolveStringRef(engine, ref, false)) {
        if (const auto it = vars.namedStrings.find(name); it != vars.namedStrings.end())
            vars.namedStrings.erase(it);
    }
}

}  // namespace

void registerVariableCommands(Engine& engine) {
    // These three split their argument text themselves and so are registered raw, for the own
    // language alone; the other two read arguments through the interface and serve every language.
    registerRawCommand(engine, "cal", cmdCal);
    registerRawCommand(engine, "int", cmdInt);
    registerRawCommand(engine, "string", cmdString);
    registerCommand(engine, "variableExist", cmdVariableExist);
    registerCommand(engine, "variableErase", cmdVariableErase);
}

}  // namespace tsumugi
