/*
 * Carries out jumps and subroutine calls by changing the interpreter position. A call pushes a
 * frame holding the return position and the caller's loop depth, notes the caller's file, and then
 * goes through jumpToLabel, which ends in selectFile. Line numbers are stored one too low on
 * purpose, because the interpreter's line step adds one before the target runs.
 */
#include "script/control_flow.h"

#include "core/limits.h"
#include "core/report.h"
#include "script/messages.h"

namespace tsumugi {

ReturnPosition returnPosition(const Engine& engine) {
    const InterpreterPosition& pos = engine.position;
    const auto& lines = engine.slots[pos.slot].lines;
    const int tokenCount =
        pos.line < static_cast<int>(lines.size()) ? static_cast<int>(lines[pos.line].size()) : 0;
    if (pos.token + 2 < tokenCount) return {pos.line - 1, pos.token + 2};
    return {pos.line, 0};
}

const LabelRecord* findLabel(const Engine& engine, uint32_t labelHash) {
    const auto it = engine.labelTable.find(labelHash);
    return it == engine.labelTable.end() ? nullptr : &it->second;
}

void jumpToLabel(Engine& engine, const LabelRecord& label) {
    engine.position.token = 0;
    engine.position.line = label.line - 1;
    engine.position.leaveLine = 1;
    selectFile(engine, label.file);
}

namespace {

bool pushFrameAndJump(Engine& engine, uint32_t labelHash, ReturnPosition back) {
    InterpreterPosition& pos = engine.position;
    if (pos.gosubDepth >= limits::kGosubDepth) {
        errorc(engine, limitmsg::kGosubTooDeep, true);
        return false;
    }
    // The caller's loop depth must be saved here, since the subroutine starts with depth 0 below.
    const GosubFrame frame{back.line, back.token, pos.loopDepth};
    const size_t level = static_cast<size_t>(pos.gosubDepth);
    ++pos.gosubDepth;
    if (pos.gosubFrames.size() <= level) {
        pos.gosubFrames.resize(level + 1);
        pos.callerFiles.resize(level + 1);
    }
    pos.gosubFrames[level] = frame;
    pos.callerFiles[level] = engine.slots[pos.slot].id;
    const LabelRecord* label = findLabel(engine, labelHash);
    jumpToLabel(engine, label ? *label : LabelRecord{});
    pos.loopDepth = 0;
    return true;
}

}  // namespace

bool callLabel(Engine& engine, uint32_t labelHash) {
    return pushFrameAndJump(engine, labelHash, returnPosition(engine));
}

bool callLabelFromText(Engine& engine, uint32_t labelHash) {
    // The token count of the line before must not count: after a false `if` it still holds
    // the skipped statements, which the return would otherwise run.
    return pushFrameAndJump(engine, labelHash, ReturnPosition{engine.position.line, 0});
}

void selectFile(Engine& engine, FileId file) {
    InterpreterPosition& pos = engine.position;
    // Requests 1 to 3 mean slots 0 to 2 as they stand; 4 asks for a load into slot 2. The id 0
    // matches neither slot 1 nor slot 2.
    if (file == engine.slots[0].id) {
        pos.pendingSwitch = 1;
    } else if (file == engine.slots[1].id && engine.slots[1].id != 0) {
        pos.pendingSwitch = 2;
    } else if (file == pos.slot2File && file != 0) {
        pos.pendingSwitch = 3;
    } else {
        pos.slot2File = file;
        const auto name = engine.fileNameTable.find(file);
        engine.slots[2].displayName =
            name != engine.fileNameTable.end() ? name->second : fileIdText(file);
        pos.pendingSwitch = 4;
    }
}

}  // namespace tsumugi
