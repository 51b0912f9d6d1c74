// Downloads against a canned HTTP server on 127.0.0.1: what counts as a body, what is
// refused before any connection, what the server gets asked, and the receive time-out.
#include "platform/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "script/commands.h"
#include "util/diagnostics.h"

namespace tsumugi {
namespace {

// Answers every connection with one canned response, or (silent) accepts and never answers.
// Records each request head it receives.
class CannedServer {
  public:
    // The socket is already listening when the constructor returns, so a test may connect at once;
    // connections that arrive before the thread accepts them wait in the backlog.
    explicit CannedServer(std::string response, bool silent = false)
        : response_(std::move(response)), silent_(silent) {
        ::setenv("no_proxy", "127.0.0.1", 1);  // a proxy from the environment must not answer
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the kernel pick a free one, so test runs don't collide on a fixed
        // number; getsockname then reads the choice back into addr.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port_ = ntohs(addr.sin_port);
        // The thread starts last because serve() reads listener_ without a lock, so it must hold
        // its final value by now.
        thread_ = std::thread([this] { serve(); });
    }
    // Joining before closing matters: the thread must not poll or accept on a descriptor that is
    // closed and perhaps reused. With no client connected, the join takes at most about one 20 ms
    // poll.
    ~CannedServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    // The path is appended as it stands, so it must bring its own leading slash.
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    // Returns a copy taken under the lock, since the server thread may append while a test looks
    // at the list.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    std::string response_;
    bool silent_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;

    // Waits at most 20 ms so that the loops calling it get back to checking stop_. A hang-up or
    // socket error also counts as readable; the accept or recv that follows then reports it.
    bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }

    // Serves one connection at a time, so requests_ keeps the order in which they were accepted.
    void serve() {
        while (!stop_) {
            if (!readable(listener_)) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            handle(client);
            ::close(client);
        }
    }

    // Reads up to the blank line that ends the request head, logs it, then answers. A request body
    // would not be waited for.
    void handle(int client) {
        std::string head;
        char buffer[1024];
        // The whole of head is searched after each read because the terminator can be split
        // between two of them.
        while (!stop_ && head.find("\r\n\r\n") == std::string::npos) {
            if (!readable(client)) continue;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // If the client closes early, what came so far is still logged, even an empty head.
            if (n <= 0) break;
            head.append(buffer, static_cast<size_t>(n));
        }
        {
            // Logging comes before the answer, so a test whose download has returned with the
            // response finds its request in requests().
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(head);
        }
        // The connection is held open until the destructor sets stop_. Returning at once would
        // close it, and the client would see an end of stream instead of running into its
        // time-out.
        if (silent_) {
            while (!stop_) readable(client);
            return;
        }
        ::send(client, response_.data(), response_.size(), MSG_NOSIGNAL);
        ::shutdown(client, SHUT_WR);
    }
};

// Each header in headers must end with its own CRLF. No Content-Length is added here, so a case
// decides itself whether a length is announced and whether it is true.
std::string reply(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

struct BodyCase {
    // Becomes the suffix of the generated test's name, so it may hold only letters and digits and
    // must be unique.
    const char* name;
    std::string response;
    bool ok;
    // What the output string must hold afterwards, which is empty for a refused response.
    std::string body;
};

class DownloadBodies : public testing::TestWithParam<BodyCase> {};

TEST_P(DownloadBodies, KeepsOnlyAnnouncedSuccessfulBodies) {
    const BodyCase& c = GetParam();
    CannedServer server(c.response);
    // The old content shows that a failed download clears the string and a successful one replaces
    // it rather than appending.
    std::string body = "stale";
    EXPECT_EQ(platform::httpDownload(server.url("/file.bin"), body), c.ok);
    EXPECT_EQ(body, c.body);
}

// A body is kept when the status is a success and a nonzero Content-Length arrives in full. With 5
// announced and 11 bytes sent, the first 5 are kept; with 50 announced and 5 sent, nothing is.
// Zero bytes inside a body survive because both strings are built with explicit lengths.
INSTANTIATE_TEST_SUITE_P(
    Net, DownloadBodies,
    testing::Values(
        BodyCase{"Announced", reply("200 OK", "Content-Length: 5\r\n", "hello"), true, "hello"},
        BodyCase{"ZeroBytesKept",
                 reply("200 OK", "Content-Length: 4\r\n", std::string("a\0b\0", 4)), true,
                 std::string("a\0b\0", 4)},
        BodyCase{"LongerThanAnnounced", reply("200 OK", "Content-Length: 5\r\n", "hello world"),
                 true, "hello"},
        BodyCase{"NoLength", reply("200 OK", "", "hello"), false, ""},
        BodyCase{"ZeroLength", reply("200 OK", "Content-Length: 0\r\n", ""), false, ""},
        BodyCase{"Chunked",
                 reply("200 OK", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"),
                 false, ""},
        BodyCase{"ShorterThanAnnounced", reply("200 OK", "Content-Length: 50\r\n", "hello"), false,
                 ""},
        BodyCase{"NotFound", reply("404 Not Found", "Content-Length: 9\r\n", "not found"), false,
                 ""},
        BodyCase{"ServerError", reply("500 Oops", "Content-Length: 4\r\n", "oops"), false, ""}),
    [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// Both the query and the fragment are cut from the request line, while the escape %20 goes out
// undecoded.
TEST(Net, RequestsThePathWithoutQueryAndAsksForAFreshCopy) {
    CannedServer server(reply("200 OK", "Content-Length: 2\r\n", "ok"));
    std::string body;
    ASSERT_TRUE(platform::httpDownload(server.url("/dir/a%20b.txt?a=1&b=2#top"), body));
    const std::vector<std::string> requests = server.requests();
    // One entry also shows that a successful download is not preceded or followed by another
    // request.
    ASSERT_EQ(requests.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(requests[0].rfind("GET /dir/a%20b.txt HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[0].find("a=1"), std::string::npos);
    EXPECT_NE(requests[0].find("Cache-Control: no-cache\r\n"), std::string::npos);
}

TEST(Net, RefusesOtherSchemesAndOverlongPartsWithoutConnecting) {
    CannedServer server(reply("200 OK", "Content-Length: 2\r\n", "ok"));
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    // Most of these point at the live server, so an address let through by mistake would leave a
    // trace there. The last one is built with length 4 to keep the zero byte inside the path.
    const std::string refused[] = {
        "ftp://" + hostPort + "/file.bin",
        "file:///etc/hostname",
        "gopher://" + hostPort + "/",
        hostPort + "/file.bin",  // no scheme at all
        "",
        "http://" + hostPort + "/" + std::string(1100, 'a'),
        "http://" + hostPort + "/x?" + std::string(1100, 'q'),
        "http://" + hostPort + std::string("/a\0b", 4),
    };
    for (const std::string& address : refused) {
        std::string body = "stale";
        EXPECT_FALSE(platform::httpDownload(address, body)) << address;
        EXPECT_EQ(body, "") << address;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(Net, GivesUpOnAServerThatNeverAnswers) {
    // The connection itself succeeds, so it is the receive limit that has to end this download.
    CannedServer server("", /*silent=*/true);
    platform::DownloadOptions quick;
    quick.connectTimeoutMs = 300;
    quick.receiveTimeoutMs = 300;
    std::string body = "stale";
    EXPECT_FALSE(platform::httpDownload(server.url("/slow"), body, quick));
    EXPECT_EQ(body, "");
    // The request did reach the server, and the time-out did not lead to a second attempt.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Net, FailsWhenNothingListens) {
    int port = 0;
    {
        // The inner scope destroys the server, leaving a port number that was valid a moment ago
        // but has no listener now.
        CannedServer closed("");
        port = closed.port();
    }
    std::string body;
    EXPECT_FALSE(platform::httpDownload("http://127.0.0.1:" + std::to_string(port) + "/x", body));
}

// The command stores the body, or "" on failure, in its string variable.
TEST(Net, FileDownloadCommandStoresTheBodyOrNothing) {
    CannedServer server(reply("200 OK", "Content-Length: 5\r\n", "hello"));
    Engine engine;
    registerDiagnosticCommands(engine);
    // Registration has to precede the lookup, which finds the command by the CRC-32 of its name.
    const CommandEntry& download = engine.commandTable.at(crc32("fileDownload"));
    runOwnCommand(engine, download, "\"" + server.url("/f?x=1") + "\", $0");
    EXPECT_EQ(engine.variables.strings[0], "hello");
    engine.variables.strings[1] = "stale";
    // The second run fails and must overwrite the old value in $1, not leave it for the script to
    // mistake for a result.
    runOwnCommand(engine, download, "\"https://127.0.0.1:1/\", $1");
    EXPECT_EQ(engine.variables.strings[1], "");
}

}  // namespace
}  // namespace tsumugi
