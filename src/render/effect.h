// Effects: the picture before the pending sprite changes (displayed states) and the one after
// them (pending states) combined over time by one of five kinds, then committed. Also the
// screen motion blur of sc_mb, which replaces the plain frame while it is on.
#pragma once

#include <string_view>

#include "core/engine.h"
#include "platform/gpu.h"

namespace tsumugi {

enum EffectKind : int {
    kEffectCut = 0,
    kEffectFade = 1,
    kEffectStretch = 2,  // a named transition
    kEffectMask = 3,
    kEffectMosaic = 4,
};

// Whether `effect` only commits: skip mode (or skipping while Ctrl or the middle button is
// held), jump mode, or the player's "skip effects" setting.
bool effectCuts(const Engine& engine);

// The whole `effect` command after its arguments are read: cuts, reports bad arguments,
// runs the loop and always ends on the after picture.
void runEffect(Engine& engine, int kind, int duration, int k, std::string_view name,
               int fifthArgument);

// Prepare of a kind with its name argument: false when the effect must not animate
// (reported). Kind 2 keeps the transition found, kind 3 loads the mask texture.
bool prepareEffect(Engine& engine, int kind, std::string_view name);
// Composes and presents one frame of the prepared kind at e of d ms with curve k.
int presentEffectFrame(Engine& engine, int kind, int e, int d, int k);
// The same frame drawn into `target` only (the presenter's scene).
void drawEffectFrame(Engine& engine, platform::Surface* target, int kind, int e, int d, int k);

// While on, the before picture is drawn once into a target of its own and copied into later
// frames (the effect loop turns it on for its duration); off releases the target.
void keepBeforePicture(Engine& engine, bool on);

// The plain frame while sc_mb is on: the scene over the previous frame at the blur level.
void drawMotionBlurFrame(Engine& engine, platform::Surface* target);

// `effect`, `sc_mb`, `existStretch`.
void registerEffectCommands(Engine& engine);

}  // namespace tsumugi
