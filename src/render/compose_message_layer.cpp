#include "render/compose_message_layer.h"

#include "graphics/camera.h"
#include "text/font_state.h"

namespace tsumugi {

// The layers follow the screen shake when its flags ask for it; the reveal itself is
// advanced by setMessDraw, not per frame.
void drawMessageLayer(Engine& engine) {
    if (!engine.fonts) return;
    float x, y;
    messageLayerShake(engine, &x, &y);
    for (CString* layer : {engine.fonts->mainLayer.get(), engine.fonts->rubyLayer.get()}) {
        if (!layer) continue;
        layer->move(int(x), int(y));
        layer->draw();
    }
}

}  // namespace tsumugi
