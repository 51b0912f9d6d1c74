#include "core/engine.h"

#include "movie/animation.h"
#include "render/renderer_state.h"
#include "shell/shell_state.h"
#include "sound/sound_state.h"
#include "text/font_state.h"

#include <algorithm>
#include <cstring>

namespace tsumugi {
namespace {
Engine* gActiveEngine = nullptr;  // the plug-in exports' one way into the running engine
}

Engine::Engine()
    : shell(std::make_unique<ShellState>()),
      renderer(std::make_unique<RendererState>()),
      fonts(std::make_unique<FontState>()) {}

Engine::~Engine() {
    if (activeEngine() == this) setActiveEngine(nullptr);
    // Decoder threads read the clock and their sprites: they end before either goes.
    stopAllAnimations(*this);
    // The find box's text layer holds glyphs of the fonts, which go before the shell.
    if (shell) shell->findBox.reset();
}

void setCommandName(Engine& engine, std::string_view name) {
    const size_t n = std::min(name.size(), sizeof engine.currentCommandName - 1);
    std::memcpy(engine.currentCommandName, name.data(), n);
    engine.currentCommandName[n] = '\0';
}

Engine* activeEngine() { return gActiveEngine; }
void setActiveEngine(Engine* engine) { gActiveEngine = engine; }

}  // namespace tsumugi

extern "C" const char* getErrorCmd() {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    return engine ? engine->currentCommandName : "";
}
