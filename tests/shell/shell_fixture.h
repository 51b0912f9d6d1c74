// An engine with the shell commands and, on request, a headless main window.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/hash.h"
#include "script/commands.h"
#include "shell/main_window.h"
#include "shell/message_pump.h"
#include "shell/shell_commands.h"
#include "shell/shell_state.h"

namespace tsumugi::test {

class ShellFixture : public ::testing::Test {
  protected:
    Engine engine;

    ShellFixture() {
        // Under xvfb-run with TSUMUGI_REAL_WINDOW (tests/e2e): a real X window.
        engine.dialogs.headless = !(std::getenv("TSUMUGI_REAL_WINDOW") && std::getenv("DISPLAY"));
        registerShellCommands(engine);
    }

    // Opens the main window offscreen at the game's size; the game is 1280x720 by default.
    void openWindow(int width = 1280, int height = 720) {
        ASSERT_TRUE(createMainWindow(engine, width, height));
        showMainWindow(engine);
        pumpAllMessages(engine);  // the system's own events about the new window
    }

    // Runs an own-language command line such as "getScreenWidth %0".
    void run(std::string_view name, std::string_view arguments) {
        const auto it = engine.commandTable.find(crc32(name));
        ASSERT_NE(it, engine.commandTable.end()) << name;
        runOwnCommand(engine, it->second, arguments);
    }

    int32_t resultOf(std::string_view name) {
        engine.variables.ints[0] = -12345;
        run(name, "%0");
        return engine.variables.ints[0];
    }

    ShellState& shell() { return *engine.shell; }
};

}  // namespace tsumugi::test
