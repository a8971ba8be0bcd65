// The API server with many clients at once: stalled clients beside a working
// one, the connection caps, and what many requests leave behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <vector>

#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/json_document.h"
#include "net/prom_exposition.h"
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
    for (const Case &c :
         {Case{"Expect: 100-continue\r\n", true}, Case{"expect:  100-Continue \r\n", true},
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
        const std::string reply = readReply(s, 5000);
        close(s);
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    }
}

// A blocking client socket from the loopback address `from` (any of
// 127.0.0.0/8) to 127.0.0.1:port, or -1: the server sees distinct clients.
int connectFrom(const char *from, int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// True once the server has closed `s` (it reads end-of-file or a reset
// within 5 s), with nothing sent before.
bool closedUnanswered(int s) {
    bool closed = false;
    const std::string got = readAll(s, 5000, &closed);
    return closed && got.empty();
}

// A server whose time moves only when the test moves it: every bound that
// depends on time (the head grace, the body rate) is decided by the test.
class ShedServer : public ::testing::Test {
protected:
    void SetUp() override {
        store.publish(sample());
        server.setPushKey(crypto::sha256(std::string("k")), true);
        server.clock = [this] { return base + std::chrono::milliseconds(offsetMs.load()); };
    }
    void start() {
        std::string err;
        ASSERT_TRUE(server.start("127.0.0.1", 0, "", err)) << err;
    }
    // Moves the server's clock; the next event it handles sees the new time.
    void advance(int ms) { offsetMs += ms; }
    // Puts `count` hosts of the most CPUs an exposition shows (8 series
    // each), named wide0, wide1, ...; returns one of them to put more.
    MetricsSnapshot putWideHosts(int count) {
        MetricsSnapshot wide = sample();
        wide.sys.cpus.resize(kPromMaxCpus);
        for (int i = 0; i < count; ++i) {
            wide.host = "wide" + std::to_string(i);
            hosts.put(wide, server.clock());
        }
        return wide;
    }
    std::string getFrom(const char *from) {
        int s = connectFrom(from, server.port);
        if (s < 0) return "";
        sendText(s, "GET /api HTTP/1.1\r\n\r\n");
        std::string reply = readReply(s, 5000);
        close(s);
        return reply;
    }
    std::vector<int> openIdle(const char *from, int count, const std::string &sent) {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) {
            int s = connectFrom(from, server.port);
            EXPECT_GE(s, 0);
            sendText(s, sent);
            out.push_back(s);
        }
        // The server has taken all of them once it answers one more.
        EXPECT_EQ(statusLine(getFrom("127.0.0.99")), "HTTP/1.1 200 OK");
        return out;
    }

    const Clock::time_point base = Clock::now();
    std::atomic<long long> offsetMs{0};
    SnapshotStore store;
    HostStore hosts;
    HttpServer server{&store, &hosts};
};

TEST_F(ShedServer, ANewcomerTakesThePlaceOfTheOldestIdleConnectionOfItsAddress) {
    start();
    std::vector<int> idle = openIdle("127.0.0.2", kMaxPerAddress, "GET /api HTTP/1.1\r\n");
    advance(kAddressGraceMs + 1); // the idle ones are past their grace
    const std::string reply = getFrom("127.0.0.2");
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    // The first one opened made way; the others still wait.
    EXPECT_TRUE(closedUnanswered(idle[0]));
    for (size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(stillWaiting(idle[i])) << i;
    for (int s : idle) close(s);
}

TEST_F(ShedServer, ConnectionsThatSentTheirHeadAreNeverClosedForANewcomer) {
    start();
    // Pushes that are in their body: their heads are complete.
    std::vector<int> pushing = openIdle("127.0.0.2", kMaxPerAddress,
                                        "POST /push HTTP/1.1\r\nContent-Length: 100\r\n\r\nab");
    advance(kAddressGraceMs + 1);
    int extra = connectFrom("127.0.0.2", server.port);
    ASSERT_GE(extra, 0);
    sendText(extra, "GET /api HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(closedUnanswered(extra));
    close(extra);
    for (int s : pushing) EXPECT_TRUE(stillWaiting(s));
    // Other addresses are served meanwhile.
    EXPECT_EQ(statusLine(getFrom("127.0.0.3")), "HTTP/1.1 200 OK");
    for (int s : pushing) close(s);
}

TEST_F(ShedServer, ABurstFromOneAddressIsServedWhole) {
    start();
    // Four times the address cap connect before any sends a byte; the
    // server's clock stands still, so all of them are within their grace.
    constexpr int kBurst = 4 * kMaxPerAddress;
    std::vector<int> burst;
    for (int i = 0; i < kBurst; ++i) {
        int s = connectFrom("127.0.0.2", server.port);
        ASSERT_GE(s, 0);
        burst.push_back(s);
    }
    for (int s : burst) sendText(s, "GET /api HTTP/1.1\r\n\r\n");
    int served = 0;
    for (int s : burst) {
        served += statusLine(readReply(s, 5000)) == "HTTP/1.1 200 OK" ? 1 : 0;
        close(s);
    }
    EXPECT_EQ(served, kBurst);
}

TEST_F(ShedServer, WhenFullTheOldestConnectionInItsHeadMakesWay) {
    server.maxConnections = 8;
    start();
    // One idle connection per address, so that only the overall cap bites.
    const char *froms[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                           "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
    std::vector<int> idle;
    for (const char *from : froms) {
        idle.push_back(connectFrom(from, server.port));
        sendText(idle.back(), "GET /api HTTP/1.1\r\n");
        advance(1); // each one a little younger than the one before
    }
    // A newcomer is never refused for the idle connections: it is served,
    // and the oldest idle one makes way (or a finished one that has not
    // gone yet, the previous newcomer's).
    for (int round = 0; round < 3; ++round) {
        int s = connectFrom("127.0.0.20", server.port);
        ASSERT_GE(s, 0);
        sendText(s, "GET /api HTTP/1.1\r\n\r\n");
        EXPECT_EQ(statusLine(readReply(s, 5000)), "HTTP/1.1 200 OK") << round;
        close(s);
    }
    EXPECT_TRUE(closedUnanswered(idle[0]));
    // The ones closed are the oldest: the rest wait from the first one
    // still open on.
    size_t firstOpen = 1;
    while (firstOpen < 3 && !stillWaiting(idle[firstOpen])) ++firstOpen;
    for (size_t i = firstOpen; i < idle.size(); ++i) EXPECT_TRUE(stillWaiting(idle[i])) << i;
    for (int s : idle) close(s);
}

// A connection kept for a next request has its answer: it makes way before
// any that is still sending one, even a younger one.
TEST_F(ShedServer, WhenFullAKeptIdleConnectionMakesWayFirst) {
    server.maxConnections = 4;
    start();
    std::vector<int> heads;
    for (const char *from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        heads.push_back(connectFrom(from, server.port));
        sendText(heads.back(), "GET /api HTTP/1.1\r\n");
        advance(1);
    }
    int kept = connectFrom("127.0.0.5", server.port);
    ASSERT_GE(kept, 0);
    sendText(kept, "GET /api HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusLine(readReply(kept, 5000)), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(getFrom("127.0.0.6")), "HTTP/1.1 200 OK");
    EXPECT_TRUE(closedUnanswered(kept));
    for (int s : heads) EXPECT_TRUE(stillWaiting(s));
    EXPECT_EQ(server.stats.closedBy(CloseReason::ShedFull), 1u);
    close(kept);
    for (int s : heads) close(s);
}

TEST_F(ShedServer, APushBodyBelowTheMinimumRateIsClosedAndOneAboveItIsAnswered) {
    start();
    const crypto::Key key = crypto::sha256(std::string("k"));
    std::string frame;
    MetricsSnapshot big = sample();
    // Names gzip cannot shrink much, so that the frame takes a few seconds.
    uint32_t x = 12345;
    for (int i = 0; i < 1000; ++i) {
        x = x * 1103515245u + 12345u;
        big.sys.net.push_back(NetIface{"if" + std::to_string(x)});
    }
    ASSERT_TRUE(sealGzip(key, snapshotToJson(big), frame));
    ASSERT_GT(frame.size(), 4 * kMinBodyRate);
    const std::string head =
        "POST /push HTTP/1.1\r\nContent-Length: " + std::to_string(frame.size()) + "\r\n\r\n";

    // 1 KiB/s is the floor after the first second: 200 bytes and then one
    // a second is behind it (though never silent long enough for the idle
    // bound); 1 KiB each second keeps up.
    int slow = connectLoopback(server.port);
    sendText(slow, head + frame.substr(0, 200));
    int steady = connectLoopback(server.port);
    sendText(steady, head);
    size_t sent = 0;
    for (int second = 0; sent < frame.size(); ++second) {
        const size_t n = std::min<size_t>(kMinBodyRate, frame.size() - sent);
        sendText(steady, frame.substr(sent, n));
        sent += n;
        sendText(slow, frame.substr(200 + static_cast<size_t>(second), 1));
        // The server has read it once it has answered another client.
        EXPECT_EQ(statusLine(roundTrip(server.port, "GET /api HTTP/1.1\r\n\r\n")),
                  "HTTP/1.1 200 OK");
        advance(1000);
        if (second == 2) {
            EXPECT_TRUE(stillWaiting(steady));
        }
    }
    EXPECT_EQ(statusLine(readReply(steady, 5000)), "HTTP/1.1 200 OK");
    EXPECT_TRUE(closedUnanswered(slow));
    close(slow);
    close(steady);
}

TEST_F(ShedServer, StalledBodiesCannotTakeTheRequestBytesFromOthers) {
    // Small bounds stand for the real 64 MiB in all and one push per address.
    server.bufferedLimit = 100 * 1024;
    server.addressBufferedLimit = 40 * 1024;
    start();
    const std::string bigHead = "POST /push HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n";
    const std::string part(30 * 1024, 'x');
    struct Case {
        const char *name;
        std::vector<const char *> froms; // where the stalled bodies come from
    };
    const Case cases[] = {
        {"one address", {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.2"}},
        {"four addresses", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> stalled;
        for (const char *from : c.froms) {
            int s = connectFrom(from, server.port);
            sendText(s, bigHead + part);
            stalled.push_back(s);
            advance(1); // in order of age
        }
        // A push and a read from elsewhere both get through.
        const crypto::Key key = crypto::sha256(std::string("k"));
        std::string frame;
        ASSERT_TRUE(sealGzip(key, snapshotToJson(sample()), frame));
        int s = connectFrom("127.0.0.1", server.port);
        sendText(s, "POST /push HTTP/1.1\r\nContent-Length: " + std::to_string(frame.size()) +
                        "\r\n\r\n" + frame);
        EXPECT_EQ(statusLine(readReply(s, 5000)), "HTTP/1.1 200 OK");
        close(s);
        EXPECT_EQ(statusLine(getFrom("127.0.0.1")), "HTTP/1.1 200 OK");
        // At most three of the four stalled bodies fit: some were closed
        // (as soon as the server has read what they sent).
        EXPECT_TRUE(eventually([&] {
            int open = 0;
            for (int t : stalled) open += stillWaiting(t) ? 1 : 0;
            return open < 4;
        }));
        for (int t : stalled) close(t);
        advance(60000); // what is left of them ends
        EXPECT_EQ(statusLine(getFrom("127.0.0.1")), "HTTP/1.1 200 OK");
    }
}

TEST_F(ShedServer, TheMetricsTextIsMadeOncePerChangeAndSharedByItsReaders) {
    // Hosts of 1024 CPUs (8 series each), about 10 MB of exposition: more
    // than the socket buffers hold for a client that does not read.
    MetricsSnapshot wide = putWideHosts(16);
    // The text is about 10 MB; room for one held, not two.
    server.replyBytesLimit = 15u << 20;
    start();
    auto scrape = [&] {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        sendText(s, "GET /metrics HTTP/1.1\r\n\r\n");
        std::string got;
        char c;
        while (got.find("\r\n") == std::string::npos && recv(s, &c, 1, 0) == 1) got += c;
        return std::make_pair(s, got.substr(0, got.find("\r\n")));
    };
    // Three slow scrapers of an unchanged store share one text.
    auto [a, sa] = scrape();
    auto [b, sb] = scrape();
    auto [c, sc] = scrape();
    EXPECT_EQ(sa, "HTTP/1.1 200 OK");
    EXPECT_EQ(sb, "HTTP/1.1 200 OK");
    EXPECT_EQ(sc, "HTTP/1.1 200 OK");
    // A push changes the store: the next scrape would need a second text.
    wide.host = "wide99";
    hosts.put(wide, server.clock());
    auto [d, sd] = scrape();
    EXPECT_EQ(sd, "HTTP/1.1 503 Service Unavailable");
    for (int s : {a, b, c, d}) close(s);
}

TEST_F(ShedServer, OthersAreAnsweredWhileTheMetricsTextIsMade) {
    // About 60 MB of exposition: most of a second to write, while an /api
    // request takes a millisecond.
    MetricsSnapshot wide = putWideHosts(96);
    start();
    const int m = connectFrom("127.0.0.1", server.port);
    ASSERT_GE(m, 0);
    sendText(m, "GET /metrics HTTP/1.1\r\n\r\n");
    // Requests answered while the scrape has not had a byte yet: none, if
    // the text were written where the requests are served.
    int answeredMeanwhile = 0;
    for (int i = 0; i < 50 && stillWaiting(m); ++i) {
        ASSERT_EQ(statusLine(getFrom("127.0.0.2")), "HTTP/1.1 200 OK");
        if (stillWaiting(m)) ++answeredMeanwhile;
    }
    EXPECT_GE(answeredMeanwhile, 1);
    const std::string scraped = readReply(m, 20000);
    close(m);
    EXPECT_EQ(statusLine(scraped), "HTTP/1.1 200 OK");
    EXPECT_NE(scraped.find("tarn_info{host=\"wide95\""), std::string::npos);
}

TEST_F(ServerConcurrency, ScrapesWhileTheHostsKeepChangingAreAllAnswered) {
    // Each push makes the text old: a scraper whose text was replaced by a
    // newer one before it was sent gets the newer one, plain or gzip.
    MetricsSnapshot h = sample();
    h.sys.cpus.resize(256);
    start();
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        for (int i = 0; !stop; ++i) {
            h.host = "h" + std::to_string(i % 50);
            hosts.put(h, HostStore::Clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<int> ok{0}, other{0};
    std::vector<std::thread> scrapers;
    for (int t = 0; t < 6; ++t)
        scrapers.emplace_back([&, t] {
            const std::string gz = t % 2 ? "Accept-Encoding: gzip\r\n" : "";
            for (int i = 0; i < 40; ++i) {
                const std::string reply =
                    roundTrip(server.port, "GET /metrics HTTP/1.1\r\n" + gz + "\r\n", 10000);
                if (statusLine(reply) == "HTTP/1.1 200 OK") {
                    ++ok;
                } else {
                    ++other;
                    ADD_FAILURE() << reply.substr(0, 300);
                }
            }
        });
    for (auto &t : scrapers) t.join();
    stop = true;
    pusher.join();
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(ok.load(), 240);
}

TEST_F(ShedServer, UnreadRepliesAreBoundedAndAShareCountsOnce) {
    // A document far larger than the socket buffers, so that a client that
    // does not read keeps it held.
    MetricsSnapshot huge = sample();
    for (int i = 0; i < 120000; ++i) huge.sys.net.push_back(NetIface{"if" + std::to_string(i)});
    store.publish(huge);
    const size_t docSize = snapshotToJson(huge).size();
    server.replyBytesLimit = docSize + docSize / 2; // one document, not two
    start();
    auto request = [&] {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        sendText(s, "GET /api HTTP/1.1\r\n\r\n");
        return s;
    };
    auto firstLine = [](int s) {
        std::string got;
        char c;
        while (got.find("\r\n") == std::string::npos && recv(s, &c, 1, 0) == 1) got += c;
        return got.substr(0, got.find("\r\n"));
    };
    // Two readers of the same document hold it once.
    int a = request(), b = request();
    EXPECT_EQ(firstLine(a), "HTTP/1.1 200 OK");
    EXPECT_EQ(firstLine(b), "HTTP/1.1 200 OK");
    // A new document would be a second one held: refused while they sit.
    huge.host = "changed";
    store.publish(huge);
    int c = request();
    EXPECT_EQ(firstLine(c), "HTTP/1.1 503 Service Unavailable");
    close(c);
    close(a);
    close(b);
    // Once they are gone, the new document goes out.
    EXPECT_TRUE(waitFor([&] {
        int d = request();
        const bool ok = firstLine(d) == "HTTP/1.1 200 OK";
        close(d);
        return ok;
    }));
}

// Beside the bytes, the readers: each one sending a large reply holds its
// send buffer in the system too, however many share the text.
TEST_F(ShedServer, LargeRepliesUnderWayAreBoundedInNumber) {
    MetricsSnapshot huge = sample();
    for (int i = 0; i < 120000; ++i) huge.sys.net.push_back(NetIface{"if" + std::to_string(i)});
    store.publish(huge);
    server.maxLargeReplies = 2;
    start();
    auto request = [&](const char *path) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        sendText(s, std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
        return s;
    };
    auto firstLine = [](int s) {
        std::string got;
        char c;
        while (got.find("\r\n") == std::string::npos && recv(s, &c, 1, 0) == 1) got += c;
        return got.substr(0, got.find("\r\n"));
    };
    int a = request("/api"), b = request("/api");
    EXPECT_EQ(firstLine(a), "HTTP/1.1 200 OK");
    EXPECT_EQ(firstLine(b), "HTTP/1.1 200 OK");
    int c = request("/api");
    EXPECT_EQ(firstLine(c), "HTTP/1.1 503 Service Unavailable");
    // A small reply still goes out.
    int d = request("/nope");
    EXPECT_EQ(firstLine(d), "HTTP/1.1 404 Not Found");
    for (int s : {a, b, c, d}) close(s);
    EXPECT_TRUE(waitFor([&] {
        int e = request("/api");
        const bool ok = firstLine(e) == "HTTP/1.1 200 OK";
        close(e);
        return ok;
    }));
}

// Far more kept connections than a poll over all of them would serve
// well: every one stays open and is served again, and requests from all of
// them at once are answered.
TEST_F(ServerConcurrency, ThousandsOfKeptConnectionsAreAllServedAgain) {
    constexpr int kAddresses = 150, kPerAddress = 12; // within the address cap
    if (sockRaiseDescriptorLimit() > 0 &&
        sockRaiseDescriptorLimit() < 2 * kAddresses * kPerAddress + 256)
        GTEST_SKIP() << "too few descriptors for the clients and the server";
    start();
    std::vector<int> kept;
    for (int a = 0; a < kAddresses; ++a) {
        const std::string from = "127.0.1." + std::to_string(a + 1);
        for (int i = 0; i < kPerAddress; ++i) {
            const int s = connectFrom(from.c_str(), server.port);
            ASSERT_GE(s, 0);
            kept.push_back(s);
        }
    }
    for (int round = 0; round < 2; ++round) {
        for (int s : kept) ASSERT_TRUE(sendText(s, "GET /nope HTTP/1.1\r\n\r\n"));
        int answered = 0;
        for (int s : kept)
            answered += statusLine(readReply(s, 5000)) == "HTTP/1.1 404 Not Found" ? 1 : 0;
        EXPECT_EQ(answered, kAddresses * kPerAddress) << round;
    }
    EXPECT_EQ(server.stats.accepted.load(), static_cast<uint64_t>(kAddresses * kPerAddress));
    EXPECT_EQ(server.stats.open.load(), kAddresses * kPerAddress);
    for (int s : kept) close(s);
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
    EXPECT_TRUE(waitFor([&] { return settledFds() <= fdsBefore; }))
        << settledFds() << " vs " << fdsBefore;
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
