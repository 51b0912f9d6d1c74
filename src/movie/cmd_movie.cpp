// Movie commands: sp_ani (a movie file played as a sprite's picture) and theora_create.
#include "core/report.h"
#include "movie/animation.h"
#include "movie/theora_plugin.h"
#include "script/arguments.h"
#include "script/commands.h"
#include "script/messages.h"

namespace tsumugi {
namespace {

void cmdSpAni(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_ani");
    const int count = args.count();
    if (count < 2) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    // Trailing arguments may be left out: an index above count reads as 0, so a call with three
    // arguments sets loadFlags and leaves the rest at 0.
    auto intArg = [&](int i) { return i <= count ? args.getInt(i) : 0; };
    AnimationRequest q;
    q.sprite = args.getInt(1);
    // q.file is a string_view, so the text is kept in a local that lives until startAnimation has
    // returned.
    const EString file(args.getString(2));
    q.file = file;
    q.loadFlags = intArg(3);
    q.loops = intArg(4);
    q.variant = intArg(5);
    q.fps = intArg(6);
    q.delay = intArg(7);
    q.firstFrame = intArg(8);
    q.frameCount = intArg(9);
    q.restartFrame = intArg(10);
    // The result can be dropped: a false return means the failure has already been reported.
    startAnimation(engine, q);
}

void cmdTheoraCreate(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "theora_create");
    loadTheoraPlugin(engine);
}

}  // namespace

void registerMovieCommands(Engine& engine) {
    registerCommand(engine, "sp_ani", cmdSpAni);
    registerCommand(engine, "theora_create", cmdTheoraCreate);
}

}  // namespace tsumugi
