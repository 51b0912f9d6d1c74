/*
 * Looks up a line's read flag as a message starts and passes it to the mode rules; a line without
 * one is reported instead and the rules are skipped.
 */
#include "persist/read_record.h"

#include "core/report.h"
#include "input/modes.h"
#include "util/numtext.h"

namespace tsumugi {

void checkAlreadyRead(Engine& engine, int line, ReadFlags& flags) {
    const int index = flags.find(line);
    if (index < 0) {
        EString message =
            "\x8a\xf9\x93\xc7\x83\x60\x83\x46\x83\x62\x83\x4e\x83\x7e\x83\x58\x20";  // 既読チェックミス
        message += itos10(line);
        message += "/";
        message += itos10(static_cast<int32_t>(flags.size()));
        errorBox(engine, message);
        // Cleared so that the previous message's state doesn't carry over.
        engine.messages.lineAlreadyRead = false;
        return;
    }
    applyMessageReadRules(engine, engine.slots[engine.position.slot].id, line,
                          flags.flags[static_cast<size_t>(index)]);
}

}  // namespace tsumugi
