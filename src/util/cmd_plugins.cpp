// The library commands, loadLibrary and freeLibrary, and findText, which opens the find box.
#include "script/cmd_general.h"
#include "script/commands.h"
#include "shell/find_box.h"
#include "util/plugins.h"

namespace tsumugi {
namespace {

// When enterCommand returns false the handler ends before it reads an argument or touches a
// library; the other two handlers here start with the same check.
void cmdLoadLibrary(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "loadLibrary", 0, 1, 1)) return;
    const EString name(args.getString(1));
    loadPluginLibrary(engine, name);
}

void cmdFreeLibrary(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "freeLibrary", 0, 1, 1)) return;
    const EString name(args.getString(1));
    freePluginLibrary(engine, name);
}

void cmdFindText(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "findText", 0, 0, 0)) return;
    openFindBox(engine);
}

}  // namespace

// The handlers are local to this source, so scripts reach them through these names; changing a
// string breaks scripts that use the old one.
void registerPluginCommands(Engine& engine) {
    registerCommand(engine, "loadLibrary", cmdLoadLibrary);
    registerCommand(engine, "freeLibrary", cmdFreeLibrary);
    registerCommand(engine, "findText", cmdFindText);
}

}  // namespace tsumugi
