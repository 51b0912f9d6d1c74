#include "input/modes.h"

namespace tsumugi {

void stopAutoAndSkip(Engine& engine) {
    ModeRecord& m = engine.input.modes;
    m.notification = ((m.skipMode ? 2 : 0) + (m.autoMode ? 1 : 0)) * 16 + 1;
    m.autoMode = m.skipMode = false;
    engine.messages.skipHold = false;
}

}  // namespace tsumugi
