// Runs the current test binary again under xvfb-run, so that one test opens a real X window
// in a child process of its own (the parent's GL and SDL state stay untouched).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace tsumugi::test {

inline std::string selfPath() {
    std::array<char, 4096> buffer{};
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

// Runs the tests matching `filter` with `childVariable`=1 on an X screen of `screen`
// ("WxHxD"); the test fails with the child's output when the child fails.
inline void runUnderXvfb(const char* childVariable, const char* screen, const char* filter) {
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): no real window test";
    const std::string command = std::string("xvfb-run -a -s '-screen 0 ") + screen + "' env " +
                                childVariable + "=1 '" + selfPath() + "' --gtest_filter=" +
                                filter + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 512> chunk{};
    while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << output;
}

}  // namespace tsumugi::test
