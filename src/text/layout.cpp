#include "text/layout.h"

#include <algorithm>

namespace tsumugi {

bool layoutText(Engine& engine, std::string_view text, size_t nextLength, size_t) {
    // Until the message window exists a line shows nothing and never waits. The text
    // still joins the current message, which ends at the blank line closing its block.
    const size_t from = std::min(static_cast<size_t>(engine.position.resumeOffset), text.size());
    engine.backlogText.append(text.substr(from));
    if (nextLength == 0) engine.backlogText.clear();
    engine.position.resumeOffset = 0;
    engine.position.resumingMidLine = false;
    engine.lastWaitKind = 0;
    return !engine.quitRequested;
}

EString transcriptLine(const Engine& engine, std::string_view text) {
    EString out;
    if (!engine.speakerName.empty()) {
        out += "\x81\x79";  // 【
        out += engine.speakerName;
        out += "\x81\x7a";  // 】
    }
    const size_t from = std::min(static_cast<size_t>(engine.position.resumeOffset), text.size());
    std::string_view rest = text.substr(from);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    out += rest;
    return out;
}

}  // namespace tsumugi
