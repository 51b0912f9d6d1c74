// The single-instance hand-over: a later start gives its arguments to the first one.
#include "platform/instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "shell_fixture.h"

namespace tsumugi::test {
namespace {

using platform::InstanceMessage;
using platform::InstanceRole;
using platform::InstanceServer;

class Instance : public ::testing::Test {
  protected:
    std::string path;
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array, not a
        // pointer to a literal. Each test gets its own folder and so its own socket.
        char folder[] = "/tmp/tsumugi-inst-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        path = platform::instanceSocketPath(folder, "Script Engine");
    }

    // The caller's pointer is filled when the role is First and stays null after a hand-over.
    // Whoever holds it owns the claim.
    InstanceRole claim(std::unique_ptr<InstanceServer>& server, InstanceMessage message = {}) {
        EString error;
        const InstanceRole role = InstanceServer::claim(path, message, server, error);
        EXPECT_NE(role, InstanceRole::Failed) << error;
        return role;
    }

    // Sends raw bytes as a later start would, without the protocol's checks.
    void sendRaw(const std::string& bytes) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // snprintf cuts the path to fit sun_path and always ends it with a zero byte.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        // Closing marks the end of the data, so a message shorter than it claims is seen as cut
        // off.
        close(fd);
    }
};

TEST_F(Instance, SocketNamesKeepDifferentClassesApart) {
    EXPECT_NE(platform::instanceSocketPath("/run", "Game A"),
              platform::instanceSocketPath("/run", "Game B"));
    // Shift_JIS text: neither lead byte, 0x81 or 0x83, may appear in the path.
    const std::string sjis = platform::instanceSocketPath("/run", "\x83\x51\x81\x5B\x83\x80");
    EXPECT_EQ(sjis.find_first_of("\x81\x83"), std::string::npos) << sjis;
}

TEST_F(Instance, ALaterStartHandsItsArgumentsToTheFirst) {
    std::unique_ptr<InstanceServer> first, second;
    ASSERT_EQ(claim(first), InstanceRole::First);
    ASSERT_NE(first, nullptr);
    InstanceMessage none;
    // With nothing waiting, receive returns false at once instead of blocking.
    EXPECT_FALSE(first->receive(none));

    // Both ends run on this thread, so claim has to finish before receive is called; the message
    // waits in the channel meanwhile.
    EXPECT_EQ(claim(second, {3, "tsumugi,-x,save.dat"}), InstanceRole::HandedOver);
    EXPECT_EQ(second, nullptr);
    InstanceMessage got;
    ASSERT_TRUE(first->receive(got));
    EXPECT_EQ(got.count, 3);
    EXPECT_EQ(got.text, "tsumugi,-x,save.dat");
    EXPECT_FALSE(first->receive(got));
}

TEST_F(Instance, AnotherProcessHandsOver) {
    std::unique_ptr<InstanceServer> first;
    ASSERT_EQ(claim(first), InstanceRole::First);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::unique_ptr<InstanceServer> mine;
        EString error;
        const InstanceRole role = InstanceServer::claim(path, {2, "b,c"}, mine, error);
        // The child reports through its exit code, and _exit skips the exit handlers and buffered
        // output inherited from the test program.
        _exit(role == InstanceRole::HandedOver ? 0 : 1);
    }
    int status = 0;
    // Waiting for the child first means the message has been sent by the time receive looks for
    // it.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    InstanceMessage got;
    ASSERT_TRUE(first->receive(got));
    EXPECT_EQ(got.text, "b,c");
}

TEST_F(Instance, TheNextStartIsFirstAgainAfterTheFirstEnds) {
    std::unique_ptr<InstanceServer> first, next;
    ASSERT_EQ(claim(first), InstanceRole::First);
    // Destroying the server gives up the claim. While it lived, the next claim would be handed
    // over instead.
    first.reset();
    EXPECT_EQ(claim(next), InstanceRole::First);
}

TEST_F(Instance, FilesLeftByACrashedInstanceDoNotBlock) {
    // Leaves an ordinary file where the socket belongs and a lock file nobody holds: their mere
    // existence must not count as a running instance.
    std::ofstream(path) << "stale";
    std::ofstream(path + ".lock") << "";
    std::unique_ptr<InstanceServer> first, second;
    ASSERT_EQ(claim(first), InstanceRole::First);
    EXPECT_EQ(claim(second, {1, "x"}), InstanceRole::HandedOver);
}

TEST_F(Instance, AMalformedMessageIsRefusedAndTheNextStillArrives) {
    std::unique_ptr<InstanceServer> first;
    ASSERT_EQ(claim(first), InstanceRole::First);
    // Raw layout: a 4-byte count, a 4-byte text length, then the text, low byte first. The length
    // 8 is passed explicitly because the literal contains zero bytes.
    sendRaw(std::string("\x01\x00\x00\x00\xFF\xFF\xFF\x7F", 8) + "huge");  // 2 GB claimed
    sendRaw(std::string("\x01\x00\x00\x00\x05\x00\x00\x00", 8) + "ab");    // cut short
    std::unique_ptr<InstanceServer> later;
    ASSERT_EQ(claim(later, {1, "ok"}), InstanceRole::HandedOver);
    InstanceMessage got;
    // Each bad message uses up one receive call, so false does not prove the channel is empty: the
    // third call still delivers "ok".
    EXPECT_FALSE(first->receive(got));
    EXPECT_FALSE(first->receive(got));
    ASSERT_TRUE(first->receive(got));
    EXPECT_EQ(got.text, "ok");
}

class InstancePump : public ShellFixture {};

TEST_F(InstancePump, ArgumentsFromTheChannelJoinTheArgumentList) {
    char folder[] = "/tmp/tsumugi-inst-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = platform::instanceSocketPath(folder, shell().windowClass);
    EString error;
    // The server goes into the shell itself, which is where pumpAllMessages finds it.
    ASSERT_EQ(InstanceServer::claim(path, {}, shell().instance, error), InstanceRole::First);
    std::unique_ptr<InstanceServer> later;
    ASSERT_EQ(InstanceServer::claim(path, {2, "game,--new"}, later, error),
              InstanceRole::HandedOver);
    engine.arguments = {"game"};
    pumpAllMessages(engine);
    // The text is split at its comma and appended to the existing list, not swapped in, hence
    // "game" twice.
    EXPECT_EQ(engine.arguments, (std::vector<EString>{"game", "game", "--new"}));
    EXPECT_TRUE(shell().newArguments);
}

}  // namespace
}  // namespace tsumugi::test
