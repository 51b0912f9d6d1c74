// Control-flow commands: jumps, subroutines, user commands, conditionals and loops. They
// only change the interpreter position; the interpreter's line step does the rest.
#include "core/limits.h"
#include "core/report.h"
#include "script/commands.h"
#include "script/control_flow.h"
#include "script/messages.h"
#include "script/tokenizer.h"

namespace tsumugi {
namespace {

// The label named by an evaluated label argument: its string without the first byte.
const LabelRecord* labelOf(Engine& engine, const Value& v) {
    // The first byte is dropped and the rest hashed, so "*start" looks up the hash of "start". The
    // empty test also keeps substr(1) within the string. Callers get nullptr both for a value that
    // is no label text and for a label that does not exist.
    if (v.type != Value::kString || v.str.empty()) return nullptr;
    return findLabel(engine, crc32(std::string_view(v.str).substr(1)));
}

void reportMissingLabel(Engine& engine, const Value& v) {
    EString message = v.str;
    message += msg::kNoSuchLabel;
    errorc(engine, message, true);
}

// Open loop frames are left on the stack when jumping out of a loop body; cmdFor drops them if the
// same loop is entered again.
void cmdGoto(Engine& engine, std::string_view text) {
    setCommandName(engine, "goto");
    const Value v = evaluate(engine, text);
    if (const LabelRecord* label = labelOf(engine, v)) jumpToLabel(engine, *label);
    else reportMissingLabel(engine, v);
}

void cmdGosub(Engine& engine, std::string_view text) {
    setCommandName(engine, "gosub");
    const Value v = evaluate(engine, text);
    // labelOf serves only as an existence test here, because callLabel takes the hash and not the
    // record. The hash must be formed exactly as in labelOf.
    if (labelOf(engine, v)) callLabel(engine, crc32(std::string_view(v.str).substr(1)));
    else reportMissingLabel(engine, v);
}

void cmdReturn(Engine& engine, std::string_view text) {
    setCommandName(engine, "return");
    InterpreterPosition& pos = engine.position;
    if (pos.gosubDepth <= 0) {
        errorc(engine, msg::kNoGosub, true);
        return;
    }
    // loops holds the frames of all subroutine levels, and loopDepth says how many at its end
    // belong to the current one. With 3 frames and a loopDepth of 2, the last 2 are dropped and
    // the caller's one stays. The min keeps the resize from going below zero.
    const size_t owned = std::min(pos.loops.size(), static_cast<size_t>(pos.loopDepth));
    pos.loops.resize(pos.loops.size() - owned);
    // The depth is lowered first because the top frame's index is one less than the depth: from
    // depth 2, level 1 is read.
    const size_t level = static_cast<size_t>(--pos.gosubDepth);
    // Taken as a copy, since evaluating the argument below may run commands that change the frame
    // vectors.
    const GosubFrame frame = pos.gosubFrames[level];
    const FileId caller = pos.callerFiles[level];
    pos.loopDepth = frame.loopDepth;
    // Evaluated after the depth and loop count are back to the caller's, so whatever the
    // expression runs sees the caller's level.
    const Value target = trimBlanks(text).empty() ? Value{} : evaluate(engine, text);
    // A non-empty string replaces the normal return with a jump to that label. No argument, an
    // empty string or a number goes back to the position saved in the frame.
    if (target.type == Value::kString && !target.str.empty()) {
        if (const LabelRecord* label = labelOf(engine, target)) jumpToLabel(engine, *label);
        else reportMissingLabel(engine, target);
    } else {
        pos.line = frame.returnLine;
        pos.token = frame.returnToken;
        pos.leaveLine = 1;
        selectFile(engine, caller);
    }
    // The vectors are emptied only at the outermost level. Above it this command leaves used
    // entries in place, so the depth, not the vector size, tells which frame is current.
    if (pos.gosubDepth == 0) {
        pos.gosubFrames.clear();
        pos.callerFiles.clear();
    }
}

// Takes the bare name, neither evaluated nor stripped of a first byte as for goto. The label must
// already exist, and only its hash is stored.
void cmdDefsub(Engine& engine, std::string_view text) {
    setCommandName(engine, "defsub");
    const std::string_view name = trimBlanks(text);
    if (findLabel(engine, crc32(name))) {
        engine.defsubTable.insert(crc32(name));
        return;
    }
    EString message(name);
    message += msg::kNoSuchLabel;
    errorc(engine, message, true);
}

void cmdUndefsub(Engine& engine, std::string_view text) {
    setCommandName(engine, "undefsub");
    const std::string_view name = trimBlanks(text);
    // erase returns how many entries it removed, so 0 means the name was not registered.
    if (engine.defsubTable.erase(crc32(name))) return;
    EString message(name);
    message += msg::kNotRegistered;
    errorc(engine, message, true);
}

// One getParam target: "$ref" or "%ref", optionally "=" and a default expression.
void storeParameter(Engine& engine, std::string_view target, std::string_view value) {
    // For "%n = 5" the reference is "%n" and the default "5". Without an equals sign the position
    // is npos, so substr takes the whole target and the default stays empty.
    const size_t eq = target.find('=');
    const std::string_view ref = trimBlanks(target.substr(0, eq));
    const std::string_view fallback =
        eq == std::string_view::npos ? std::string_view() : trimBlanks(target.substr(eq + 1));
    if (ref.empty()) return;
    Value v;
    if (ref[0] == '$' && !value.empty() && cc::isLiteralStart(static_cast<uint8_t>(value[0])))
        v = Value::string(value);  // a literal-looking value is taken as written
    else if (!value.empty())
        v = evaluate(engine, value);
    // The default is evaluated only when the passed value is missing or fails to evaluate, so a
    // default that runs commands has no effect otherwise.
    if (!v.ok() && !fallback.empty()) v = evaluate(engine, fallback);
    // The first character decides the type. If neither value nor default is usable, a string
    // variable is still overwritten with an empty string and an integer one with 0. Other first
    // characters are ignored.
    if (ref[0] == '$') {
        if (EString* s = resolveStringRef(engine, ref, true)) *s = v.ok() ? v.str : EString();
    } else if (ref[0] == '%') {
        if (int32_t* i = resolveIntRef(engine, ref, true)) *i = v.ok() ? truncateToInt32(v.num) : 0;
    }
}

// Targets and values are paired by position. With three targets and two values the third gets its
// default, or empty or 0; surplus values are ignored.
void cmdGetParam(Engine& engine, std::string_view text) {
    setCommandName(engine, "getParam");
    const auto targets = splitPieces(text, ',', false);
    const EString parameters = engine.parameterBuffer;  // evaluation may run commands
    const auto values = splitPieces(parameters, ',', false);
    for (size_t i = 0; i < targets.size(); ++i)
        storeParameter(engine, targets[i], i < values.size() ? values[i] : std::string_view());
}

void cmdLabelExist(Engine& engine, std::string_view text) {
    setCommandName(engine, "labelExist");
    const auto pieces = splitPieces(text, ',', false);
    if (pieces.size() != 2) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    // The label comes second and the result variable first. A label argument that is not a string,
    // or is empty, gives 0 and no error.
    const Value label = evaluate(engine, pieces[1]);
    if (int32_t* result = resolveIntRef(engine, pieces[0], true))
        *result = labelOf(engine, label) ? 1 : 0;
    else
        errorc(engine, msg::kResultNotVariable, true);
}

// --- conditionals ---

uint8_t& ifState(Engine& engine) {
    // There is one state per gosub depth, so an if inside a subroutine does not disturb the
    // caller's. 2 means no branch has been taken yet, 1 that one has, and 0 is the initial value.
    // The vector grows on demand, so a returned reference must not be kept across an evaluation
    // that may resize it.
    InterpreterPosition& pos = engine.position;
    const size_t depth = static_cast<size_t>(std::max(pos.gosubDepth, 0));
    if (pos.ifState.size() <= depth) pos.ifState.resize(depth + 1, 0);
    return pos.ifState[depth];
}

void skipRestOfLine(Engine& engine) {
    engine.position.token = 0;
    engine.position.leaveLine = 1;
}

void testCondition(Engine& engine, std::string_view text) {
    // An empty condition is reported and treated as not met. The state is left alone, so after a
    // bad if, which has set it to 2, a following elseif or else can still run.
    if (trimBlanks(text).empty()) {
        errorc(engine, msg::kBadExpression, true);
        skipRestOfLine(engine);
        return;
    }
    const Value v = evaluate(engine, text);
    // The state is fetched only after the evaluation, which may itself run commands. It becomes 1
    // only for a nonzero result.
    if (v.num != 0) ifState(engine) = 1;
    else skipRestOfLine(engine);
}

void cmdIf(Engine& engine, std::string_view text) {
    setCommandName(engine, "if");
    // Clears the 1 that an earlier if at this depth may have left, which would make the following
    // elseif and else skip.
    ifState(engine) = 2;
    testCondition(engine, text);
}

void cmdElseif(Engine& engine, std::string_view text) {
    setCommandName(engine, "elseif");
    // Once a branch has been taken the condition is not even evaluated, so its side effects do not
    // happen.
    if (ifState(engine) == 1) skipRestOfLine(engine);
    else testCondition(engine, text);
}

void cmdElse(Engine& engine, std::string_view) {
    setCommandName(engine, "else");
    // Runs the rest of the line unless a branch was taken. The state is not changed.
    if (ifState(engine) == 1) skipRestOfLine(engine);
}

// --- loops ---

void popLoop(Engine& engine) {
    // The frame stack and the current level's count must shrink together, or cmdReturn would drop
    // the wrong number of frames. Both tests keep them from going below zero.
    InterpreterPosition& pos = engine.position;
    if (!pos.loops.empty()) pos.loops.pop_back();
    if (pos.loopDepth > 0) --pos.loopDepth;
}

void jumpTo(Engine& engine, int line, int token) {
    engine.position.line = line;
    engine.position.token = token;
    engine.position.leaveLine = 1;
}

// Adds the step; true when the loop variable has passed the limit.
bool stepLoop(LoopFrame& loop) {
    if (!loop.variable) return true;
    // The sum is made in unsigned arithmetic so that it wraps; signed overflow would be undefined
    // behaviour.
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(*loop.variable) +
                                               static_cast<uint32_t>(loop.step));
    *loop.variable = value;
    // The limit itself still runs. With limit 3 and step 1, going from 2 to 3 continues, and going
    // from 3 to 4 ends the loop and leaves 4 in the variable. A negative step reverses the
    // comparison.
    return loop.stepNonNegative ? value > loop.limit : value < loop.limit;
}

// A `for` reached again while its own loop is still open (a `goto` back to it, or out of
// the body and back) restarts that loop: its frame, and the frames of loops opened inside
// it, are dropped instead of piling up. Only the current subroutine level's loops count;
// a frame is the same statement's when its body position and loop variable match.
void dropReenteredLoop(Engine& engine, const LoopFrame& loop) {
    InterpreterPosition& pos = engine.position;
    // Limits the search to the frames of the current level. With 5 frames and a loopDepth of 3 it
    // starts at index 2.
    const size_t owned = std::min(pos.loops.size(), size_t(std::max(pos.loopDepth, 0)));
    for (size_t i = pos.loops.size() - owned; i < pos.loops.size(); ++i) {
        const LoopFrame& open = pos.loops[i];
        if (open.bodyLine != loop.bodyLine || open.bodyToken != loop.bodyToken ||
            open.variableText != loop.variableText)
            continue;
        // Subtracts before the resize, since it needs the old size. A match at index 3 of 5 frames
        // drops 2 and leaves 3, and a loopDepth of 3 becomes 1.
        pos.loopDepth -= int(pos.loops.size() - i);
        pos.loops.resize(i);
        return;
    }
}

// Callers use loops.back() straight afterwards, which is undefined on an empty vector, so they
// must stop when this returns false.
bool innermostLoop(Engine& engine) {
    if (!engine.position.loops.empty()) return true;
    errorc(engine, msg::kNotALoop, true);
    return false;
}

void cmdFor(Engine& engine, std::string_view text) {
    setCommandName(engine, "for");
    const auto pieces = splitPieces(text, ',', false);
    if (pieces.size() < 3 || pieces.size() > 4) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    int32_t* variable = resolveIntRef(engine, pieces[0], true);
    if (!variable) {
        errorc(engine, msg::kBadVariable, true);
        return;
    }
    // Start, limit and step are evaluated once, here. next works from the values stored in the
    // frame, so later changes to variables used in these expressions do not affect the loop.
    const int32_t start = truncateToInt32(evaluate(engine, pieces[1]).num);
    LoopFrame loop;
    loop.limit = truncateToInt32(evaluate(engine, pieces[2]).num);
    loop.step = pieces.size() == 4 ? truncateToInt32(evaluate(engine, pieces[3]).num) : 1;
    loop.stepNonNegative = loop.step >= 0;
    loop.variableText = EString(pieces[0]);
    loop.variable = variable;
    const ReturnPosition body = returnPosition(engine);
    loop.bodyLine = body.line;
    loop.bodyToken = body.token;
    InterpreterPosition& pos = engine.position;
    // Must come before the depth test, so that restarting a loop at full depth frees its old frame
    // and is not reported as too deep.
    dropReenteredLoop(engine, loop);
    if (pos.loops.size() >= size_t(limits::kLoopDepth)) {
        errorc(engine, limitmsg::kLoopTooDeep, true);
        return;
    }
    pos.loops.push_back(loop);
    ++pos.loopDepth;
    // For start 5, limit 1 and step 1 the body must not run at all. The frame is pushed all the
    // same, because cmdNext pops one when it ends the skip. A step of 0 never skips.
    if ((loop.step > 0 && loop.limit < start) || (loop.step < 0 && start < loop.limit))
        pos.skipToNext = true;
    *variable = start;
}

void cmdNext(Engine& engine, std::string_view) {
    setCommandName(engine, "next");
    InterpreterPosition& pos = engine.position;
    // Reached at the end of a skip begun by an empty for or by leaveLoop. The loop is over, so its
    // frame goes without another step.
    if (pos.skipToNext) {
        popLoop(engine);
        pos.skipToNext = false;
        return;
    }
    if (!innermostLoop(engine)) return;
    LoopFrame& loop = pos.loops.back();
    if (stepLoop(loop)) {
        popLoop(engine);
        return;
    }
    // -1 means the position after next is not yet known. It is recorded the first time next sends
    // the loop round again, and from then on break and continue can jump there directly.
    if (loop.exitLine == -1) {
        const ReturnPosition exit = returnPosition(engine);
        loop.exitLine = exit.line;
        loop.exitToken = exit.token;
    }
    jumpTo(engine, loop.bodyLine, loop.bodyToken);
}

// Requires an open loop. Before next has been reached once the exit is unknown, so the frame stays
// on the stack and cmdNext pops it when the skip arrives there.
void leaveLoop(Engine& engine) {
    InterpreterPosition& pos = engine.position;
    const LoopFrame& loop = pos.loops.back();
    if (loop.exitLine == -1) {
        pos.skipToNext = true;  // the interpreter skips to the matching next
        return;
    }
    // The jump must come before the pop, because loop refers to the frame that popLoop destroys.
    jumpTo(engine, loop.exitLine, loop.exitToken);
    popLoop(engine);
    pos.skipToNext = false;
}

void cmdBreak(Engine& engine, std::string_view) {
    setCommandName(engine, "break");
    if (innermostLoop(engine)) leaveLoop(engine);
}

void cmdContinue(Engine& engine, std::string_view) {
    setCommandName(engine, "continue");
    if (!innermostLoop(engine)) return;
    LoopFrame& loop = engine.position.loops.back();
    // Does the stepping of next here, since a jump to the body bypasses it. If the limit is passed
    // while the exit is still unknown, leaveLoop starts a skip, and cmdNext then pops the frame
    // without stepping a second time.
    if (stepLoop(loop)) leaveLoop(engine);
    else jumpTo(engine, loop.bodyLine, loop.bodyToken);
}

}  // namespace

// All of these are raw commands: they receive their text unevaluated, which lets for resolve a
// variable, defsub take a bare name and if evaluate its condition only when needed.
void registerFlowCommands(Engine& engine) {
    registerRawCommand(engine, "for", cmdFor);
    registerRawCommand(engine, "next", cmdNext);
    registerRawCommand(engine, "break", cmdBreak);
    registerRawCommand(engine, "continue", cmdContinue);
    registerRawCommand(engine, "if", cmdIf);
    registerRawCommand(engine, "elseif", cmdElseif);
    registerRawCommand(engine, "else", cmdElse);
    registerRawCommand(engine, "defsub", cmdDefsub);
    registerRawCommand(engine, "undefsub", cmdUndefsub);
    registerRawCommand(engine, "getParam", cmdGetParam);
    registerRawCommand(engine, "goto", cmdGoto);
    registerRawCommand(engine, "gosub", cmdGosub);
    registerRawCommand(engine, "return", cmdReturn);
    registerRawCommand(engine, "labelExist", cmdLabelExist);
}

}  // namespace tsumugi
