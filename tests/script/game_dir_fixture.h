// A headless engine whose data directory and user folder are a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/engine.h"

namespace tsumugi {

class GameDirTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tsumugi-game-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        engine.dialogs.headless = true;
        engine.dataDirectory = dir + "/";
        engine.userFolder = dir + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Engine engine;
    std::string dir;
};

}  // namespace tsumugi
