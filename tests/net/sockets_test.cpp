#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_peer.h"
#include "net/sockets.h"

namespace {

// A listening socket on 127.0.0.1 with a port the kernel chose.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::listen(fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
};

int nonBlockingSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

} // namespace

TEST(Sockets, EnsureSocketsIsStable) {
    EXPECT_TRUE(ensureSockets());
    EXPECT_TRUE(ensureSockets());
}

TEST(Sockets, ConnectOutcomes) {
    Listener open;
    int closedPort;
    {
        Listener gone;
        closedPort = gone.port;
    }
    struct Case {
        const char *name;
        const char *host;
        int port;
        bool ok;
    };
    const Case cases[] = {
        {"listening port", "127.0.0.1", open.port, true},
        {"by name", "localhost", open.port, true},
        {"nobody listening", "127.0.0.1", closedPort, false},
        {"unresolvable host", "", open.port, false},
        {"not an IPv4 name", "::1", open.port, false},
    };
    std::atomic<bool> cancel{false};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = nonBlockingSocket();
        EXPECT_EQ(sockConnect(fd, c.host, c.port, cancel), c.ok);
        ::close(fd);
    }
}

TEST(Sockets, WaitsReportReadiness) {
    LoopbackPeer peer({{"x", 0}}, false);
    ClientSocket client(peer.port());
    ASSERT_TRUE(client.connected());
    std::atomic<bool> cancel{false};
    EXPECT_GT(sockWaitFor(client.fd(), true, cancel), 0);
    EXPECT_GT(sockWaitFor(client.fd(), false, cancel), 0); // the peer's byte
    EXPECT_GT(sockWaitReadable(client.fd(), 0), 0);
    EXPECT_GT(sockWaitWritable(client.fd(), 0), 0);
}

TEST(Sockets, WaitsOnASilentPeer) {
    LoopbackPeer peer({}, false);
    ClientSocket client(peer.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(sockWaitReadable(client.fd(), 20), 0);
    // A flag already set ends the wait before any slice.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(sockWaitFor(client.fd(), false, cancel), -1);
    EXPECT_EQ(sockWaitFor(client.fd(), true, cancel), -1);
}

TEST(Sockets, WaitOnABadDescriptorFails) {
    std::atomic<bool> cancel{false};
    EXPECT_LT(sockWaitReadable(-1, 10), 0);
    const int fd = nonBlockingSocket();
    ::close(fd);
    EXPECT_EQ(sockWaitFor(fd, false, cancel), -1);
}
