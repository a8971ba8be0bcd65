// The API server with many clients at once: stalled clients beside a working
// one, the connection caps, and what many requests leave behind.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "crypto/sha256.h"
#include "net/gzip.h"
#include "net/json_document.h"
#include "net/server.h"
#include "net_test_util.h"

using namespace nettest;

namespace {

MetricsSnapshot sample() {
    MetricsSnapshot s;
    s.host = "busyhost";
    s.time = 777;
    return s;
}

template <class F> bool waitFor(F cond, int timeoutMs = 8000) {
    auto start = Clock::now();
    while (msSince(start) < timeoutMs) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// True while the server has neither closed `s` nor written to it.
bool stillWaiting(int s) {
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

long rssKib() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(4096, '\n');
    }
    return -1;
}

class ServerConcurrency : public ::testing::Test {
protected:
    void start(const std::string &token = "") {
        store.publish(sample());
        server.setPushKey(crypto::sha256(std::string("k")), true);
        std::string err;
        ASSERT_TRUE(server.start("127.0.0.1", 0, token, err)) << err;
    }
    std::string getApi() { return roundTrip(server.port, "GET /api HTTP/1.1\r\nHost: x\r\n\r\n"); }

    SnapshotStore store;
    HostStore hosts;
    HttpServer server{&store, &hosts};
};

struct StallCase {
    const char *name;
    const char *sent; // what the stalled client sends before it goes quiet
};

TEST_F(ServerConcurrency, AStalledClientDoesNotDelayAnotherClientsRequest) {
    start();
    const StallCase cases[] = {
        {"silent", ""},
        {"half a head", "GET /api HTTP/1.1\r\nHost:"},
        {"half a push body", "POST /push HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc"},
    };
    for (const StallCase &c : cases) {
        SCOPED_TRACE(c.name);
        int stalled = connectLoopback(server.port);
        ASSERT_GE(stalled, 0);
        ASSERT_TRUE(sendText(stalled, c.sent));
        const std::string reply = getApi();
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
        EXPECT_NE(bodyOf(reply).find("\"busyhost\""), std::string::npos);
        // Answered while the stalled client is still connected and waiting:
        // nothing was queued behind it.
        EXPECT_TRUE(stillWaiting(stalled));
        close(stalled);
    }
}

// Reads from `s` until `text` has arrived (or the peer closes, or 5 s pass).
std::string readThrough(int s, const std::string &text) {
    std::string got;
    const auto start = Clock::now();
    char buf[512];
    while (got.find(text) == std::string::npos && msSince(start) < 5000) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST_F(ServerConcurrency, APushThatWaitsForContinueIsToldToSendItsBody) {
    start();
    const crypto::Key key = crypto::sha256(std::string("k"));
    std::string frame;
    struct Case {
        const char *expect; // the Expect line ("" for none)
        bool interim;       // a 100 Continue comes before the body is sent
    };
    for (const Case &c : {Case{"Expect: 100-continue\r\n", true},
                          Case{"expect:  100-Continue \r\n", true},
                          Case{"Expect: something-else\r\n", false}}) {
        SCOPED_TRACE(c.expect);
        // A fresh frame per push: the same frame twice is a replay.
        ASSERT_TRUE(sealGzip(key, snapshotToJson(sample()), frame));
        int s = connectLoopback(server.port);
        ASSERT_GE(s, 0);
        ASSERT_TRUE(sendText(s, "POST /push HTTP/1.1\r\n" + std::string(c.expect) +
                                    "Content-Length: " + std::to_string(frame.size()) +
                                    "\r\n\r\n"));
        if (c.interim) {
            EXPECT_EQ(readThrough(s, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
        }
        ASSERT_TRUE(sendText(s, frame));
        // Without the interim reply, the first line read is the final one.
        const std::string reply = readAll(s, 5000);
        close(s);
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    }
}

struct CapCase {
    const char *name;
    int maxConnections;
    int maxPerAddress;
    int held; // connections opened and kept quiet before the one that is refused
};

TEST_F(ServerConcurrency, AConnectionBeyondACapIsClosedAtOnceAndTheServerGoesOnServing) {
    const CapCase cases[] = {
        {"per client address", kMaxConnections, kMaxPerAddress, kMaxPerAddress},
        // Every test client comes from 127.0.0.1: the address cap is widened
        // to reach the overall one.
        {"in all", kMaxConnections, 1000, kMaxConnections},
    };
    for (const CapCase &c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer capped{&store, &hosts};
        capped.maxConnections = c.maxConnections;
        capped.maxPerAddress = c.maxPerAddress;
        store.publish(sample());
        std::string err;
        ASSERT_TRUE(capped.start("127.0.0.1", 0, "", err)) << err;

        std::vector<int> held;
        for (int i = 0; i < c.held; ++i) {
            int s = connectLoopback(capped.port);
            ASSERT_GE(s, 0);
            ASSERT_TRUE(sendText(s, "GET /api HTTP/1.1\r\n")); // a head that never ends
            held.push_back(s);
        }
        // The next one is accepted after all of them (the queue is in order)
        // and closed without a reply, well before the 5 s a quiet client
        // is given.
        int extra = connectLoopback(capped.port);
        ASSERT_GE(extra, 0);
        sendText(extra, "GET /api HTTP/1.1\r\n\r\n");
        bool closed = false;
        const std::string reply = readAll(extra, 3000, &closed);
        close(extra);
        EXPECT_TRUE(closed);
        EXPECT_EQ(reply, "");
        // The held ones were not dropped to make room.
        int waiting = 0;
        for (int s : held) waiting += stillWaiting(s) ? 1 : 0;
        EXPECT_EQ(waiting, c.held);

        for (int s : held) close(s);
        EXPECT_TRUE(waitFor([&] {
            return statusLine(roundTrip(capped.port, "GET /api HTTP/1.1\r\n\r\n")) ==
                   "HTTP/1.1 200 OK";
        }));
        capped.stop();
    }
}

TEST_F(ServerConcurrency, TenThousandRequestsAmongSlowClientsLeaveNoDescriptorsOrMemoryBehind) {
    start("tok");
    const std::string requests[] = {
        "GET /api HTTP/1.1\r\nAuthorization: Bearer tok\r\n\r\n",
        "GET /api/gz HTTP/1.1\r\nAuthorization: Bearer tok\r\n\r\n",
        "HEAD /api HTTP/1.1\r\nAuthorization: Bearer tok\r\n\r\n",
        "GET /api HTTP/1.1\r\n\r\n",
        "GET /nope HTTP/1.1\r\n\r\n",
        "DELETE /api HTTP/1.1\r\n\r\n",
        "POST /push HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
    };
    const char *slowStarts[] = {"", "GET /api HTTP/1.1\r\nHo",
                                "POST /push HTTP/1.1\r\nContent-Length: 64\r\n\r\nxy"};
    auto runMix = [&](int count, std::vector<int> &slow) {
        int answered = 0;
        for (int i = 0; i < count; ++i) {
            // Every 50th request opens a slow client; at most 12 stay open,
            // the oldest is closed (some mid-request) to make room.
            if (i % 50 == 0) {
                if (slow.size() >= 12) {
                    close(slow.front());
                    slow.erase(slow.begin());
                }
                int s = connectLoopback(server.port);
                if (s >= 0) {
                    sendText(s, slowStarts[(i / 50) % 3]);
                    slow.push_back(s);
                }
            }
            const std::string reply = roundTrip(server.port, requests[i % 7]);
            if (reply.compare(0, 9, "HTTP/1.1 ") == 0) ++answered;
        }
        return answered;
    };
    auto settledFds = [] { return settledOpenFds(getpid()); };

    std::vector<int> slow;
    runMix(500, slow); // warm-up: buffers and the documents exist
    for (int s : slow) close(s);
    slow.clear();
    const int fdsBefore = settledFds();
    const long rssBefore = rssKib();

    EXPECT_EQ(runMix(10000, slow), 10000);
    for (int s : slow) close(s);
    // The server lets go of the closed slow clients at its next look.
    EXPECT_TRUE(waitFor([&] { return settledFds() <= fdsBefore; })) << settledFds() << " vs " << fdsBefore;
    EXPECT_EQ(statusLine(roundTrip(server.port, requests[0])), "HTTP/1.1 200 OK");
#if !defined(__SANITIZE_ADDRESS__)
    // (The address sanitizer keeps freed memory in quarantine, so the
    // resident set grows under it by design.)
    EXPECT_LT(rssKib() - rssBefore, 2048) << "KiB grown";
#else
    (void)rssBefore;
#endif
}

} // namespace
