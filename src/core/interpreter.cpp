// Invariants: S (slot), L (line) and T (token) in engine.position always name the
// statement being run; a jump sets L to the target line minus one plus the leave-line flag,
// and the loop's step to the next line does the rest. A pending slot switch is applied
// only between statements.
#include "core/interpreter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/limits.h"
#include "core/report.h"
#include "graphics/lookahead.h"
#include "persist/read_record.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "script/control_flow.h"
#include "script/messages.h"
#include "script/commands.h"
#include "script/container_reader.h"
#include "script/script_index.h"
#include "text/backlog.h"
#include "text/layout.h"

namespace tsumugi {
namespace {

const uint32_t kForHash = crc32("for");
const uint32_t kNextHash = crc32("next");
constexpr std::string_view kOpenName = "\x81\x79";   // 【
constexpr std::string_view kCloseName = "\x81\x7a";  // 】

// Per-run state of the loop that no other part of the engine reads.
struct LoopState {
    ReadFlags* readFlags = nullptr;
    int skipNesting = 0;
    // The work side of --max-ms: statements executed, and when the virtual clock last moved
    // (checked every kStallCheckEvery statements).
    uint64_t statements = 0;
    uint64_t sinceStallCheck = 0;
    uint32_t lastClockMs = 0;
    std::chrono::steady_clock::time_point lastClockMove = std::chrono::steady_clock::now();
};

// Under the virtual clock a script that neither sleeps nor draws leaves the clock where it
// is. Each kStatementsPerMs statements count as one more millisecond; and when the clock
// has stood still for kStallMs of real time (or --max-ms, if longer), the run has reached
// its limit whatever the statements cost.
constexpr uint64_t kStallCheckEvery = 64;
constexpr uint64_t kStallMs = 5000;

bool pastRunLimits(Engine& engine, LoopState& state) {
    if (checkStopSignal(engine)) return true;
    if (engine.options.maxMs == 0) return false;
    const uint32_t now = engine.clock.timeGetTime();
    if (!engine.clock.isVirtual()) return checkRunLimits(engine);
    if (now + state.statements / limits::kStatementsPerMs >= engine.options.maxMs) {
        requestQuit(engine);
        return true;
    }
    if (++state.sinceStallCheck < kStallCheckEvery) return false;
    state.sinceStallCheck = 0;
    const auto wall = std::chrono::steady_clock::now();
    if (now != state.lastClockMs) {
        state.lastClockMs = now;
        state.lastClockMove = wall;
        return false;
    }
    const auto still = std::chrono::duration_cast<std::chrono::milliseconds>(wall - state.lastClockMove);
    if (uint64_t(still.count()) < std::max<uint64_t>(kStallMs, engine.options.maxMs)) return false;
    std::fprintf(stderr, "tsumugi: --max-ms: the engine clock stood still for %lld s; run ended\n",
                 static_cast<long long>(still.count() / 1000));
    requestQuit(engine);
    return true;
}

ReadFlags& readFlagsOfCurrent(Engine& engine) {
    return engine.loadedScripts[engine.slots[engine.position.slot].id];
}

const std::vector<ScriptLine>& currentLines(const Engine& engine) {
    return engine.slots[engine.position.slot].lines;
}

size_t firstTokenLength(const Engine& engine, int line) {
    const auto& lines = currentLines(engine);
    return line < static_cast<int>(lines.size()) ? lines[line][0].size() : 0;
}

void reportUnknownCommand(Engine& engine, std::string_view name) {
    setCommandName(engine, name);
    errorc(engine, msg::kUnknownCommand, true);
}

// Skip-to-next mode only counts for/next pairs; the matching next ends the skipped loop.
void countSkippedStatement(Engine& engine, LoopState& state, uint32_t hash) {
    if (hash == kForHash) {
        ++state.skipNesting;
    } else if (hash == kNextHash && --state.skipNesting < 0) {
        state.skipNesting = 0;
        const auto next = engine.commandTable.find(kNextHash);
        if (next != engine.commandTable.end()) runOwnCommand(engine, next->second, {});
    }
}

// Runs the command statement at T. Returns false when the interpreter must stop.
bool runCommand(Engine& engine, LoopState& state, const EString& name, const EString& args) {
    if (name.empty() || cc::isNoOp(static_cast<uint8_t>(name[0]))) return true;
    const uint32_t hash = crc32(name);
    ++state.statements;
    if (engine.position.skipToNext) {
        countSkippedStatement(engine, state, hash);
        return true;
    }
    if (const auto it = engine.commandTable.find(hash); it != engine.commandTable.end()) {
        runOwnCommand(engine, it->second, args);
        if (pastRunLimits(engine, state)) return false;
    } else if (engine.defsubTable.count(hash)) {
        engine.parameterBuffer = args;
        callLabel(engine, hash);
    } else if (const auto bridge = engine.bridgeCommandTable.find(hash);
               bridge != engine.bridgeCommandTable.end() && bridge->second) {
        bridge->second(engine, args);
    } else {
        reportUnknownCommand(engine, name);
    }
    applyPendingSwitch(engine);
    return !pastRunLimits(engine, state);
}

// A new message starts at line L: note its speaker, run the read check and the prefix
// subroutine. Returns true when the prefix subroutine was called (the line is reached
// again after it returns).
bool beginMessage(Engine& engine, LoopState& state, std::string_view text) {
    InterpreterPosition& pos = engine.position;
    const int firstLine = pos.line;
    pos.textLineMarker = pos.line;
    pos.resumeOffset = 0;
    pos.resumingMidLine = false;
    setBacklogName(engine, {});
    if (text.substr(0, 2) == kOpenName) {
        for (size_t i = 2; i + 1 < text.size(); i += sjisCharLength(text, i)) {
            if (text.substr(i, 2) != kCloseName) continue;
            setBacklogName(engine, text.substr(2, i - 2));
            std::string_view after = text.substr(i + 2);
            if (!after.empty() && after.back() == '\r') after.remove_suffix(1);
            if (!after.empty()) {
                pos.resumeOffset = static_cast<int>(i + 2);
            } else if (pos.line + 1 < static_cast<int>(currentLines(engine).size())) {
                // A line holding only the name: the next line is the message text.
                ++pos.line;
                pos.textLineMarker = pos.line;
            }
            break;
        }
    }
    checkAlreadyRead(engine, firstLine, *state.readFlags);
    recordBacklogOrigin(engine, firstLine);
    if (engine.messagePrefixLabel == 0) return false;
    --pos.line;
    if (!callLabelFromText(engine, engine.messagePrefixLabel)) {
        ++pos.line;  // too deep to call: show the text without the prefix routine
        return false;
    }
    applyPendingSwitch(engine);
    return true;
}

// Runs the text line at L. Returns false when the interpreter must stop.
bool runTextLine(Engine& engine, LoopState& state) {
    InterpreterPosition& pos = engine.position;
    if (pos.skipToNext) return true;
    ++state.statements;
    if (pos.line != pos.textLineMarker && engine.backlog.current().text.empty()) {
        if (beginMessage(engine, state, currentLines(engine)[pos.line][0])) return true;
    }
    pos.textLineMarker = -1;
    const EString& text = currentLines(engine)[pos.line][0];
    // A jump replays the script unseen: only what is shown after it reaches the transcript.
    if (engine.options.transcript && !pos.resumingMidLine && !engine.jumpMode) {
        EString line = transcriptLine(engine, text);
        line += '\n';
        platform::consoleWrite(line);
    }
    if (!layoutText(engine, text, firstTokenLength(engine, pos.line + 1),
                    firstTokenLength(engine, pos.line + 2)))
        return false;
    if (engine.messageSuffixLabel != 0 && engine.lastWaitKind != 0) {
        if (pos.resumeOffset != 0) --pos.line;
        if (!callLabelFromText(engine, engine.messageSuffixLabel)) {
            if (pos.resumeOffset != 0) ++pos.line;
            return true;
        }
        applyPendingSwitch(engine);
    }
    return true;
}

// Runs the tokens of line L from T. Returns false when the interpreter must stop.
bool runLine(Engine& engine, LoopState& state) {
    InterpreterPosition& pos = engine.position;
    const ScriptLine& line = currentLines(engine)[pos.line];
    const EString& first = line[0];
    const uint8_t b = static_cast<uint8_t>(first[0]);
    if (!cc::isLetter(b)) return cc::isNoOp(b) || runTextLine(engine, state);

    const int tokenCount = static_cast<int>(line.size());
    const int slot = pos.slot;
    while (pos.token < tokenCount) {
        if (!runCommand(engine, state, line[pos.token], line[pos.token + 1])) return false;
        if (pos.leaveLine != 0 || pos.slot != slot) break;
        pos.token += 2;
    }
    return true;
}

}  // namespace

bool checkStopSignal(Engine& engine) {
    const int signal = platform::stopSignal();
    if (signal == 0 || engine.quitRequested) return engine.quitRequested;
    std::fprintf(stderr, "tsumugi: stopped by signal %d\n", signal);
    engine.exitCode = 128 + signal;
    requestQuit(engine);
    return true;
}

bool checkRunLimits(Engine& engine) {
    if (checkStopSignal(engine)) return true;
    if (engine.options.maxMs == 0 || engine.clock.timeGetTime() < engine.options.maxMs) return false;
    requestQuit(engine);
    return true;
}

bool readScriptIntoSlot(Engine& engine, int slot, FileId file) {
    ScriptSlot& target = engine.slots[slot];
    target.lines.clear();
    target.id = file;
    std::string_view text;
    if (!readScriptBytes(engine, file, text)) return false;
    setCommandName(engine, fileIdText(file));
    tokenizeScript(engine, text, target.lines);
    return true;
}

void applyPendingSwitch(Engine& engine) {
    InterpreterPosition& pos = engine.position;
    while (pos.pendingSwitch != 0) {
        if (pos.pendingLabel != 0 && pos.leaveLine == 2) {
            const uint32_t label = pos.pendingLabel;
            pos.pendingLabel = 0;
            callLabel(engine, label);
            continue;
        }
        const int request = pos.pendingSwitch;
        if (request == 4) {
            pos.slot = 2;
            readScriptIntoSlot(engine, 2, pos.slot2File);
            buildLookahead(engine);
        } else {
            pos.slot = request - 1;
        }
        pos.pendingSwitch = 0;
        if (pos.pendingLabel != 0) {
            const uint32_t label = pos.pendingLabel;
            pos.pendingLabel = 0;
            callLabel(engine, label);
        }
    }
}

void runInterpreter(Engine& engine) {
    InterpreterPosition& pos = engine.position;
    LoopState state;
    while (!engine.quitRequested && pos.line < static_cast<int>(currentLines(engine).size())) {
        state.readFlags = &readFlagsOfCurrent(engine);
        if (pos.line < 0) {  // a jump to line 0 of a file leaves L at -1 until the step
            ++pos.line;
            continue;
        }
        if (currentLines(engine)[pos.line][0].empty()) {
            ++pos.line;
            continue;
        }
        if (pos.leaveLine != 0)
            pos.leaveLine = 0;
        else
            pos.token = 0;
        noteLookaheadPosition(engine.lookahead, pos.slot, pos.line, engine.slots[pos.slot].id);
        if (!runLine(engine, state)) return;
        ++pos.line;
    }
}

}  // namespace tsumugi
