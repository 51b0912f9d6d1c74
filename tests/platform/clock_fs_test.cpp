#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/fs.h"

namespace tsumugi::platform {
namespace {

TEST(Clock, VirtualTimeMovesOnlyWhenTheEngineSleepsOrPresents) {
    Clock clock(true);
    EXPECT_EQ(clock.timeGetTime(), 0u);
    sleepRealMs(2);
    EXPECT_EQ(clock.timeGetTime(), 0u);
    clock.sleep(250);
    clock.framePresented(16);
    EXPECT_EQ(clock.timeGetTime(), 266u);
    clock.reset(true);
    EXPECT_EQ(clock.timeGetTime(), 0u);
}

TEST(Clock, RealTimeFollowsTheWallClock) {
    Clock clock(false);
    const uint32_t before = clock.timeGetTime();
    clock.sleep(5);
    EXPECT_GE(clock.timeGetTime() - before, 5u);
}

TEST(Paths, ShiftJisPathsReachTheOsAsUtf8) {
    // "ソ" is 0x83 0x5C: its trail byte is a backslash and must not become a separator.
    EXPECT_EQ(osPath("save\\\x83\x5c\x83\x74\x83\x67.dat"), "save/ソフト.dat");
    EXPECT_EQ(osPath("a/b\\c"), "a/b/c");
    EXPECT_EQ(enginePath("セーブ/x"), "\x83\x5a\x81\x5b\x83\x75/x");
}

TEST(Paths, AtomicWriteReplacesTheFileAndLeavesNoTemporary) {
    const std::string dir = testing::TempDir() + "atomic-write/";
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(createFolders(dir + "deep/er"));
    const std::string target = dir + "deep/er/file.dat";
    ASSERT_TRUE(writeFileAtomic(target, "first"));
    ASSERT_TRUE(writeFileAtomic(target, "second"));
    std::string back;
    ASSERT_TRUE(readWholeFile(target, back));
    EXPECT_EQ(back, "second");
    using It = std::filesystem::directory_iterator;
    EXPECT_EQ(std::distance(It(dir + "deep/er"), It{}), 1);
    EXPECT_FALSE(writeFileAtomic(dir + "missing/folder/file.dat", "x"));
    EXPECT_TRUE(fileExists(target));
    EXPECT_FALSE(fileExists(dir + "deep"));
    EXPECT_TRUE(folderExists(dir + "deep"));
}

// Temporary files of killed writers go when their target is next written; files that only
// look alike, other targets' temporaries and a live writer's (locked) temporary stay.
TEST(Paths, AtomicWriteRemovesOnlyStaleTemporariesOfItsTarget) {
    const std::string dir = testing::TempDir() + "atomic-stale/";
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(createFolders(dir));
    const struct {
        const char* name;
        bool kept;
    } cases[] = {
        {"save001.dat.tmpAb3xYz", false},  // a killed writer's
        {"save001.dat.tmp000000", false},
        {"save002.dat.tmpAb3xYz", true},  // another target's
        {"save001.dat.tmpAb3xY", true},   // not mkstemp's six characters
        {"save001.dat.tmpAb3xYz7", true},
        {"save001.dat.tmpAb-xYz", true},
        {"xsave001.dat.tmpAb3xYz", true},
        {"save001.dat.bak", true},
    };
    for (const auto& c : cases) ASSERT_TRUE(writeFileAtomic(dir + c.name, "left"));
    const std::string live = dir + "save001.dat.tmpLive01";
    const int held = ::open(live.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(writeFileAtomic(dir + "save001.dat", "new"));
    for (const auto& c : cases) EXPECT_EQ(fileExists(dir + c.name), c.kept) << c.name;
    EXPECT_TRUE(fileExists(live));
    ::close(held);
    // Once its writer is gone, the next write takes it too.
    ASSERT_TRUE(writeFileAtomic(dir + "save001.dat", "newer"));
    EXPECT_FALSE(fileExists(live));
    std::string back;
    ASSERT_TRUE(readWholeFile(dir + "save001.dat", back));
    EXPECT_EQ(back, "newer");
}

}  // namespace
}  // namespace tsumugi::platform
