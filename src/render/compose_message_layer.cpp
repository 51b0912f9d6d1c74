#include "render/compose_message_layer.h"

#include "text/font_state.h"

namespace tsumugi {

// The screen shake is not tracked yet, so the layers stay at their window position; the
// reveal itself is advanced by setMessDraw, not per frame.
void drawMessageLayer(Engine& engine) {
    if (!engine.fonts) return;
    if (CString* main = engine.fonts->mainLayer.get()) main->draw();
    if (CString* ruby = engine.fonts->rubyLayer.get()) ruby->draw();
}

}  // namespace tsumugi
