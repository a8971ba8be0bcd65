// The server's memory of accepted pushes, and a replayed frame refused by a
// real server.
#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "net/gzip.h"
#include "net/host_store.h"
#include "net/push_freshness.h"
#include "net/server.h"
#include "net_test_util.h"

using namespace nettest;

namespace {

PushStamp seq(uint64_t n) {
    return PushStamp{true, n, 0};
}

TEST(PushFreshness, RefusesSeenNoncesAndSequencesThatAreNotNewer) {
    struct Step {
        const char *host;
        const char *nonce;
        PushStamp stamp;
        bool admitted;
    };
    const Step steps[] = {
        {"a", "n1", seq(10), true},
        {"a", "n1", seq(11), false}, // nonce seen
        {"a", "n2", seq(10), false}, // same sequence
        {"a", "n3", seq(9), false},  // older
        {"a", "n4", seq(11), true},
        {"b", "n5", seq(1), true},       // each host has its own sequence
        {"a", "n6", PushStamp{}, false}, // a sequencing host cannot drop the stamp
        {"c", "n7", PushStamp{}, true},  // an older pusher without stamps
        {"c", "n8", PushStamp{}, true},
        {"c", "n7", PushStamp{}, false}, // but not the same frame twice
        {"c", "n9", seq(5), true},       // from now on c must sequence
        {"c", "n10", PushStamp{}, false},
    };
    PushFreshness f;
    for (const Step &s : steps) {
        std::string why;
        EXPECT_EQ(f.admit(s.host, s.nonce, s.stamp, why), s.admitted) << s.host << " " << s.nonce;
        EXPECT_EQ(why.empty(), s.admitted) << why;
    }
}

TEST(PushFreshness, MemoryIsBoundedAndForgetsTheOldest) {
    PushFreshness f;
    std::string why;
    for (size_t i = 0; i <= kSeenNonces; ++i)
        ASSERT_TRUE(f.admit("h" + std::to_string(i % (kKnownPushHosts + 5)),
                            "n" + std::to_string(i), PushStamp{}, why));
    // The first nonce fell out of the bounded memory; a recent one did not.
    EXPECT_TRUE(f.admit("other", "n0", PushStamp{}, why));
    EXPECT_FALSE(f.admit("other", "n" + std::to_string(kSeenNonces), PushStamp{}, why));
}

TEST(PushReplay, ARecordedFrameSentAgainIsRefused) {
    SnapshotStore store;
    HostStore hosts;
    HttpServer server(&store, &hosts);
    std::string err;
    ASSERT_TRUE(server.start("127.0.0.1", 0, "", err)) << err;
    const crypto::Key key = crypto::sha256(std::string("k"));
    server.setPushKey(key, true);
    auto push = [&](uint64_t sequence, const std::string &host, std::string *frameOut = nullptr) {
        MetricsSnapshot snap;
        snap.host = host;
        std::string json = snapshotToJson(snap);
        appendPushStamp(json, PushStamp{true, sequence, 0});
        std::string frame;
        sealGzip(key, json, frame);
        if (frameOut) *frameOut = frame;
        return frame;
    };
    auto post = [&](const std::string &frame) {
        return statusLine(roundTrip(
            server.port, "POST /push HTTP/1.1\r\nContent-Length: " + std::to_string(frame.size()) +
                             "\r\n\r\n" + frame));
    };
    const std::string recorded = push(100, "agent");
    EXPECT_EQ(post(recorded), "HTTP/1.1 200 OK");
    EXPECT_EQ(post(push(101, "agent")), "HTTP/1.1 200 OK");
    store.publish(MetricsSnapshot{});
    EXPECT_EQ(post(recorded), "HTTP/1.1 409 Conflict");
    EXPECT_EQ(post(push(50, "agent")), "HTTP/1.1 409 Conflict") << "a fresh frame, an old number";
    EXPECT_EQ(store.get().host, "") << "nothing refused was published";
    EXPECT_EQ(post(push(102, "agent")), "HTTP/1.1 200 OK");
    EXPECT_EQ(store.get().host, "agent");
}

TEST(PushReplay, ExpectContinueGetsLeaveBeforeTheBody) {
    SnapshotStore store;
    HostStore hosts;
    HttpServer server(&store, &hosts);
    std::string err;
    ASSERT_TRUE(server.start("127.0.0.1", 0, "", err)) << err;
    server.setPushKey(crypto::sha256(std::string("k")), true);
    int s = connectLoopback(server.port);
    ASSERT_GE(s, 0);
    sendText(s, "POST /push HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
    // Nothing else is sent until the interim reply is there.
    std::string first;
    for (int i = 0; i < 300 && first.find("\r\n\r\n") == std::string::npos; ++i) {
        char buf[256];
        ssize_t n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) first.append(buf, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(first, "HTTP/1.1 100 Continue\r\n\r\n");
    sendText(s, "abcd");
    const std::string rest = readAll(s, 5000);
    close(s);
    EXPECT_EQ(statusLine(rest), "HTTP/1.1 401 Unauthorized");
    EXPECT_NE(rest.find("\r\nWWW-Authenticate: Bearer\r\n"), std::string::npos);
}

} // namespace
