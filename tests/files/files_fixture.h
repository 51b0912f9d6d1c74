// An engine with the general commands registered, run from a fresh temporary folder (the
// current directory, as when a game runs), with the plug-ins of this build.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "script/commands.h"
#include "util/encoding.h"

namespace tsumugi {

class FilesTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tsumugi-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        engine.dialogs.headless = true;
        engine.options.pluginDirectory = std::string(TSUMUGI_BINARY_DIR) + "/plugin/";
        registerGeneralCommands(engine);
    }
    void TearDown() override {
        (void)chdir(previous);
        std::filesystem::remove_all(dir);
    }

    // Runs one own-language command; the arguments are UTF-8 here and Shift-JIS inside.
    void run(const std::string& name, const std::string& arguments) {
        const auto found = engine.commandTable.find(crc32(name));
        ASSERT_NE(found, engine.commandTable.end()) << name;
        runOwnCommand(engine, found->second, utf8ToSjis(arguments));
    }
    // Runs a command and returns what it reported on standard error ("" when nothing).
    std::string errors(const std::string& name, const std::string& arguments) {
        testing::internal::CaptureStderr();
        run(name, arguments);
        return testing::internal::GetCapturedStderr();
    }
    std::string str(int i) { return sjisToUtf8(engine.variables.strings[i]); }  // $i as UTF-8
    std::string& raw(int i) { return engine.variables.strings[i]; }
    int32_t& num(int i) { return engine.variables.ints[i]; }

    static void write(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                                ? "."
                                                : std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    Engine engine;
    std::string dir;
    char previous[4096] = {};
};

}  // namespace tsumugi
