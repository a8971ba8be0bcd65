/*
 * Exercises the socket helpers against real loopback sockets. Listener and the peer from
 * loopback_peer.h supply the far end, and the helpers under test connect or wait on a client
 * descriptor. The outcomes to tell apart are a ConnectStatus for connects and, for waits, a
 * positive result when ready, 0 on timeout and a negative one on failure or cancellation.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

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
        // The port in addr is still 0, which lets the kernel choose; getsockname below reads the
        // choice back into the same struct.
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
        // Leaving the scope closes the listener, so its port was valid a moment ago but has nobody
        // listening.
        Listener gone;
        closedPort = gone.port;
    }
    struct Case {
        const char *name;
        const char *host;
        int port;
        ConnectStatus status;
    };
    const Case cases[] = {
        {"listening port", "127.0.0.1", open.port, ConnectStatus::Connected},
        {"by name", "localhost", open.port, ConnectStatus::Connected},
        {"nobody listening", "127.0.0.1", closedPort, ConnectStatus::Refused},
        {"unresolvable host", "", open.port, ConnectStatus::Unresolved},
        {"not an IPv4 name", "::1", open.port, ConnectStatus::Unresolved},
        {"port out of range", "127.0.0.1", 65536, ConnectStatus::Unresolved},
    };
    std::atomic<bool> cancel{false};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new socket per case, since one that is connected cannot be connected again.
        const int fd = nonBlockingSocket();
        EXPECT_EQ(sockConnect(fd, c.host, c.port, cancel), c.status);
        ::close(fd);
    }
}

TEST(Sockets, ALiteralAddressIsTakenAsItIs) {
    SockAddress a;
    ASSERT_TRUE(sockResolve("10.1.2.3", 8080, a));
    EXPECT_EQ(a.ip, htonl(0x0A010203u));
    EXPECT_EQ(a.port, htons(8080));
    EXPECT_FALSE(sockResolve("10.1.2.3", 0, a));
}

TEST(Sockets, AConnectNobodyAnswersIsATimeout) {
    // A listener whose queue is full: the kernel drops further handshakes
    // without a word, as a relay that cannot keep up does.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    // addr already holds network byte order, so nothing is converted.
    SockAddress to{addr.sin_addr.s_addr, addr.sin_port};
    std::atomic<bool> cancel{false};
    std::vector<int> queued;
    ConnectStatus last = ConnectStatus::Connected;
    // How many connections fit a backlog of 0 is up to the kernel, so the loop goes on until one
    // does not connect, with 8 as a limit. The descriptors are kept in queued and closed after the
    // result is in.
    for (int i = 0; i < 8 && last == ConnectStatus::Connected; ++i) {
        queued.push_back(nonBlockingSocket());
        last = sockConnectTo(queued.back(), to, cancel, 300);
    }
    EXPECT_EQ(last, ConnectStatus::TimedOut);
    for (int fd : queued) ::close(fd);
    ::close(listener);
}

TEST(Sockets, WaitsReportReadiness) {
    LoopbackPeer peer({{"x", 0}}, false);
    ClientSocket client(peer.port());
    ASSERT_TRUE(client.connected());
    std::atomic<bool> cancel{false};
    EXPECT_GT(sockWaitFor(client.fd(), true, cancel), 0);
    EXPECT_GT(sockWaitFor(client.fd(), false, cancel), 0); // the peer's byte
    // Nothing has read the byte, so a wait of 0 ms still finds it.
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
    // The flag wins even though a connected socket with nothing sent is writable.
    EXPECT_EQ(sockWaitFor(client.fd(), true, cancel), -1);
}

TEST(Sockets, WaitOnABadDescriptorFails) {
    std::atomic<bool> cancel{false};
    EXPECT_LT(sockWaitReadable(-1, 10), 0);
    const int fd = nonBlockingSocket();
    ::close(fd);
    // The number was valid until close, and no descriptor is opened in between that could take it
    // over.
    EXPECT_EQ(sockWaitFor(fd, false, cancel), -1);
}
