// The server's memory of accepted pushes, and a replayed frame refused by a
// real server.
#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/host_store.h"
#include "net/push_freshness.h"
#include "net/server.h"
#include "net_test_util.h"

using namespace nettest;

namespace {

constexpr int64_t kNow = 1'800'000'000'000; // the relay's clock, ms
constexpr int64_t kMin = 60'000;

PushStamp seq(uint64_t n) {
    return PushStamp{true, n, 0};
}
// A stamp as this program's pusher writes it: a sequence number from its
// clock in µs and its send time.
PushStamp sent(int64_t ms, uint64_t sequence = 0) {
    return PushStamp{true, sequence ? sequence : static_cast<uint64_t>(ms) * 1000, ms};
}

struct Step {
    const char *host;
    const char *nonce;
    PushStamp stamp;
    int64_t now;
    bool admitted;
    const char *note;
};

void play(PushFreshness &f, std::initializer_list<Step> steps) {
    for (const Step &s : steps) {
        std::string why;
        EXPECT_EQ(f.admit(s.host, s.nonce, s.stamp, s.now, why), s.admitted)
            << s.host << " " << s.nonce << ": " << s.note;
        EXPECT_EQ(why.empty(), s.admitted) << why;
    }
}

TEST(PushFreshness, SendTimeWithinTheToleranceAndAnUnseenNonceMakeAFrameNew) {
    PushFreshness f;
    play(f, {
                {"a", "n1", sent(kNow), kNow, true, "on time"},
                {"a", "n1", sent(kNow), kNow + 1000, false, "the same frame again"},
                {"a", "n2", sent(kNow - 1000), kNow, true, "a little late, sequence lower"},
                {"a", "n3", sent(kNow - 3 * kMin), kNow, false, "held back on the way"},
                {"a", "n4", sent(kNow + 3 * kMin), kNow, false, "a clock ahead"},
                {"a", "n5", sent(kNow + 2 * kMin), kNow, true, "just inside"},
                {"b", "n1", sent(kNow), kNow, true, "each host has its own nonces"},
                {"a", "n1", sent(kNow), kNow + 5 * kMin, false, "too old to be sent again"},
            });
}

TEST(PushFreshness, AHostWhoseClockSteppedBackIsTakenAtItsFirstPush) {
    PushFreshness f;
    play(f, {
                // An hour ahead: refused, so the agent tells its user.
                {"a", "n1", sent(kNow + 60 * kMin), kNow, false, "an hour ahead"},
                // The clock was ahead by a minute, and is then set right.
                {"a", "n2", sent(kNow + kMin), kNow, true, "a minute ahead"},
                {"a", "n3", sent(kNow + kMin + 250), kNow + 250, true, ""},
                {"a", "n4", sent(kNow + 500), kNow + 500, true, "set right"},
            });
}

TEST(PushFreshness, ASequenceFromTheFutureDoesNotLockTheNameOut) {
    PushFreshness f;
    play(f, {
                {"a", "n1", sent(kNow, uint64_t{1} << 62), kNow, true, "a key holder's 2^62"},
                {"a", "n2", sent(kNow + 100), kNow + 100, true, "the host itself"},
                {"a", "n3", sent(kNow + 200), kNow + 200, true, ""},
                {"a", "n4", seq(10), kNow, true, "nor a pusher without send times"},
            });
}

TEST(PushFreshness, FramesWithoutASendTimeFallBackToSequenceAndNonce) {
    PushFreshness f;
    play(f, {
                {"a", "n1", seq(10), kNow, true, "a sequence only"},
                {"a", "n2", seq(10), kNow, false, "the same sequence"},
                {"a", "n3", seq(9), kNow, false, "older"},
                {"a", "n4", seq(11), kNow, true, ""},
                {"a", "n5", PushStamp{}, kNow, true, "a build without stamps"},
                {"a", "n5", PushStamp{}, kNow + 60 * kMin, false, "but not the same frame twice"},
                {"a", "n6", sent(kNow), kNow, true, "and back to a stamping build"},
            });
}

TEST(PushFreshness, MemoryIsBoundedPerHostAndInHosts) {
    PushFreshness f;
    std::string why;
    // One host pushing faster than the window holds: the oldest nonces go
    // early, and frames sent no later than they are refused from then on.
    for (size_t i = 0; i <= kNoncesPerPushHost; ++i)
        ASSERT_TRUE(f.admit("fast", "n" + std::to_string(i), sent(kNow + static_cast<int64_t>(i)),
                            kNow, why))
            << why;
    EXPECT_FALSE(f.admit("fast", "n0", sent(kNow), kNow, why)) << "forgotten, but too old";
    EXPECT_TRUE(f.admit("fast", "late", sent(kNow + 2000), kNow, why)) << why;
    // Hosts: the least recently heard is forgotten.
    for (size_t i = 0; i < kKnownPushHosts; ++i)
        ASSERT_TRUE(f.admit("h" + std::to_string(i), "x", sent(kNow), kNow, why));
    EXPECT_TRUE(f.admit("fast", "n5", sent(kNow + 5), kNow, why)) << "fast was forgotten";
    EXPECT_FALSE(f.admit("h1", "x", sent(kNow), kNow, why)) << "h1 was not";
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
        appendPushStamp(json, PushStamp{true, sequence, 0}); // a sequence, no send time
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
    const std::string rest = readReply(s, 5000);
    close(s);
    EXPECT_EQ(statusLine(rest), "HTTP/1.1 401 Unauthorized");
    EXPECT_NE(rest.find("\r\nWWW-Authenticate: Bearer\r\n"), std::string::npos);
}

} // namespace
