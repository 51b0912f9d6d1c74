/*
 * Switches between the auto, skip and jump modes and applies the read rules that start or stop
 * them as messages begin. Each change rewrites the flags in engine.input.modes and, except when a
 * jump starts, leaves a code in the single notification slot, where a later code replaces one not
 * yet polled. pollInput splits that code: 34 becomes code 2 (skip was on) and state 1 (auto
 * started).
 */
#include "input/modes.h"

#include "core/report.h"
#include "graphics/sprite.h"
#include "persist/persist_messages.h"
#include "persist/save.h"
#include "sound/sound.h"

namespace tsumugi {
namespace {

constexpr int kAutoStarted = 2;
constexpr int kSkipStarted = 3;
constexpr int kJumpEnded = 65;
constexpr int kAutoSkipStartedByItself = 2;  // bit 1 of AlreadyReadAutoSkip

}  // namespace

void stopAutoAndSkip(Engine& engine) {
    ModeRecord& m = engine.input.modes;
    // Must be worked out before the flags are cleared. With both modes off it is still 1, so a
    // notice goes out anyway.
    m.notification = ((m.skipMode ? 2 : 0) + (m.autoMode ? 1 : 0)) * 16 + 1;
    m.autoMode = m.skipMode = false;
    engine.messages.skipHold = false;
}

// Starting a mode that is already on changes nothing, so nothing is reported.
void startAuto(Engine& engine) {
    ModeRecord& m = engine.input.modes;
    if (m.autoMode) return;
    m.notification = (m.skipMode ? 32 : 0) + kAutoStarted;
    m.autoMode = true;
    m.skipMode = false;
    engine.messages.skipHold = false;
}

void startSkip(Engine& engine) {
    ModeRecord& m = engine.input.modes;
    // The hold can be off while skip is on, for instance after keyUp sees Ctrl released, so it is
    // restored without a new notice.
    if (m.skipMode) {
        engine.messages.skipHold = true;
        return;
    }
    m.notification = (m.autoMode ? 16 : 0) + kSkipStarted;
    m.skipMode = true;
    m.autoMode = false;
    engine.messages.skipHold = true;
}

bool skipMayStart(const Engine& engine) {
    return engine.messages.windowVisible != 0 &&
           (engine.messages.lineAlreadyRead || engine.settings.AlreadyReadSkip != 0);
}

void startJumpMode(Engine& engine, int kind) {
    ModeRecord& m = engine.input.modes;
    m.autoMode = m.skipMode = false;
    m.jump = kind;
    setReconstructionMode(engine, true);
}

void endJumpMode(Engine& engine) {
    ModeRecord& m = engine.input.modes;
    // A repeated call returns here and posts no second notice.
    if (m.jump == 0 && !engine.jumpMode) return;
    m.skipMode = false;
    m.jump = 0;
    engine.messages.skipHold = false;
    m.notification = kJumpEnded;
    commitSprites(engine);
    // Out of jump mode first: the replayed sprites get their pictures and movies, not
    // stand-ins again.
    setReconstructionMode(engine, false);
    finishSaveReplay(engine);
}

void applyMessageReadRules(Engine& engine, FileId file, int line, uint8_t& readFlag) {
    ModeRecord& m = engine.input.modes;
    Settings& s = engine.settings;
    const bool wasRead = readFlag != 0;
    // Set before any return, because skipMayStart reads it for the current message.
    engine.messages.lineAlreadyRead = wasRead;
    if (m.hasJumpTarget) {
        // Messages passed on the way are not shown, so they stay as they were.
        if (file != m.jumpFile || line < m.jumpLine) return;
        m.hasJumpTarget = false;
        endJumpMode(engine);
        readFlag = 1;
        return;
    }
    if (!wasRead) {
        readFlag = 1;
        if (m.skipMode) {
            // Skip that started by itself stops at unread text even when AlreadyReadSkip would let
            // it run on; the setting goes from 3 back to 1.
            if (s.AlreadyReadAutoSkip & kAutoSkipStartedByItself) {
                s.AlreadyReadAutoSkip &= ~kAutoSkipStartedByItself;
                stopAutoAndSkip(engine);
            } else if (s.AlreadyReadSkip == 0) {
                stopAutoAndSkip(engine);
            }
        }
        if (m.jump != 0) endJumpMode(engine);
        return;
    }
    if (!m.skipMode && !m.autoMode && m.jump == 0 && (s.AlreadyReadAutoSkip & 1)) {
        startSkip(engine);
        s.AlreadyReadAutoSkip = 1 | kAutoSkipStartedByItself;
    }
}

}  // namespace tsumugi
