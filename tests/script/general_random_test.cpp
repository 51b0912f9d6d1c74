// rand follows the classic C library sequence from the engine's own state, so a game that
// seeds it the same way draws the same numbers.
#include <gtest/gtest.h>

#include "script/commands.h"

namespace tsumugi {
namespace {

TEST(GeneralRandom, DrawsTheClassicSequenceFromTheEngineState) {
    Engine engine;
    registerGeneralCommands(engine);
    const CommandEntry& rand = engine.commandTable.at(crc32("rand"));
    engine.randomState = 1;
    int32_t drawn[3];
    for (int32_t& value : drawn) {
        runOwnCommand(engine, rand, "%0, 0, 32767");
        value = engine.variables.ints[0];
    }
    EXPECT_EQ(drawn[0], 41);
    EXPECT_EQ(drawn[1], 18467);
    EXPECT_EQ(drawn[2], 6334);
    runOwnCommand(engine, rand, "%1, -2, 2");
    EXPECT_EQ(engine.variables.ints[1], -2 + 26500 % 5);
}

}  // namespace
}  // namespace tsumugi
