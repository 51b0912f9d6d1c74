#include "render/compose_message_layer.h"

namespace tsumugi {

// The text layers do not exist yet: the layer draws nothing.
void drawMessageLayer(Engine&) {}

}  // namespace tsumugi
