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

// Checks when a push counts as new, first on PushFreshness alone and then through an HttpServer on
// loopback. The direct cases pass stamps and the current time in as numbers, so minutes of clock
// drift take no waiting. Rows given to play() share one PushFreshness and build on what earlier
// rows left in it, so their order matters. The fleet case fills that memory by time or by size and
// then replays an early and a late frame. The server cases seal numbered snapshots, post them and
// judge by the status line and by what reached the SnapshotStore.
constexpr int64_t kNow = 1'800'000'000'000; // the relay's clock, ms
constexpr int64_t kMin = 60'000;

// A send time of 0 stands for none, so these stamps are judged by sequence number instead of by
// clock.
PushStamp seq(uint64_t n) {
    return PushStamp{true, n, 0};
}
// A stamp as this program's pusher writes it: a sequence number from its
// clock in µs and its send time.
PushStamp sent(int64_t ms, uint64_t sequence = 0) {
    // A sequence of 0 selects the default, the send time in µs: sent(kNow) carries
    // 1'800'000'000'000'000. Any other value overrides it and leaves the send time as given.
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

// Uses EXPECT, so a wrong row doesn't stop the later ones, though they then run on a state they
// weren't written for.
void play(PushFreshness &f, std::initializer_list<Step> steps) {
    for (const Step &s : steps) {
        std::string why;
        EXPECT_EQ(f.admit(s.host, s.nonce, s.stamp, s.now, why), s.admitted)
            << s.host << " " << s.nonce << ": " << s.note;
        // A reason must be given exactly when the frame is refused; why is new for each step, so
        // no text carries over from the row before.
        EXPECT_EQ(why.empty(), s.admitted) << why;
    }
}

// The rows place the tolerance between 2 minutes (admitted) and 3 minutes (refused), early or
// late. The last one replays n1 at 5 minutes, where its age alone is enough to refuse it.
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

// Frame n4 is sent 59.75 s before n3 by the host's own clock, so its sequence is lower too. It
// passes because a timed frame is held to the tolerance and its nonce, not to the host's highest
// sequence.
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

// 2^62 is about 4.6e18, far above the 1.8e15 that a clock in µs gives. If timed frames raised the
// mark for sequences, n2 and n4 would both be refused.
TEST(PushFreshness, ASequenceFromTheFutureDoesNotLockTheNameOut) {
    PushFreshness f;
    play(f, {
                {"a", "n1", sent(kNow, uint64_t{1} << 62), kNow, true, "a key holder's 2^62"},
                {"a", "n2", sent(kNow + 100), kNow + 100, true, "the host itself"},
                {"a", "n3", sent(kNow + 200), kNow + 200, true, ""},
                {"a", "n4", seq(10), kNow, true, "nor a pusher without send times"},
            });
}

// Without a send time the sequence must rise strictly, so an equal one is refused even with a new
// nonce. With no stamp at all only the nonce is left, and it still has to be remembered an hour
// later, well past the tolerance for timed frames.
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

// A fleet pushing in rounds, then one more host: what each kind of replay
// meets afterwards, and the memory it all took.
struct FleetCase {
    const char *name;
    size_t maxBytes;
    int hosts, rounds;
    int64_t periodMs;
    bool timed;           // stamps with send times (else sequence numbers)
    const char *firstWhy; // refusal of the first host's first frame sent again
    const char *lastWhy;  // refusal of the late host's frame sent again
    bool forgetsSome;     // fewer nonces are kept than frames were admitted
};

TEST(PushFreshness, ReplaysAreRefusedAtAnyFleetSizeWithinTheMemoryBound) {
    constexpr const char *kByNonce = "replayed push (nonce seen before)";
    constexpr const char *kByFloor = "stale push (sent before frames whose nonces were forgotten)";
    const FleetCase cases[] = {
        {"10 000 hosts, default bound", kReplayMemoryBytes, 10000, 3, 1000, true, kByNonce,
         kByNonce, false},
        {"10 000 hosts, a bound that bites", 3584u << 10, 10000, 5, 1000, true, kByFloor, kByNonce,
         true},
        {"past the tolerance, forgotten by time", kReplayMemoryBytes, 300, 5, 40000, true,
         "stale push (sent 160 s behind the relay's clock)", kByNonce, true},
        {"sequence numbers, a bound that bites", 128u << 10, 200, 2, 1000, false,
         "stale push (sequence 1000 not above 2000)", kByNonce, true},
    };
    for (const FleetCase &c : cases) {
        SCOPED_TRACE(c.name);
        PushFreshness f(c.maxBytes);
        std::string why;
        // Rounds count from 0 but sequences start at 1000, so in the last case h0 sends 1000 and
        // then 2000, and its replayed first frame gives "sequence 1000 not above 2000".
        auto stamp = [&](int round, int64_t ms) {
            return c.timed ? sent(ms) : seq(static_cast<uint64_t>(round + 1) * 1000);
        };
        int64_t now = kNow;
        size_t peak = 0;
        for (int r = 0; r < c.rounds; ++r) {
            now = kNow + r * c.periodMs;
            for (int i = 0; i < c.hosts; ++i) {
                const std::string host = "h" + std::to_string(i);
                ASSERT_TRUE(
                    f.admit(host, host + "/" + std::to_string(r), stamp(r, now + i % 7), now, why))
                    << host << ": " << why;
            }
            // Sampled after each round, because memory released later would hide an earlier excess
            // from the check at the end.
            peak = std::max(peak, f.bytes());
        }
        // Sent at now + 10, later than the fleet's last now + 6. As the newest frame it should
        // keep its nonce even where older ones are dropped, so its replay is refused by nonce in
        // each case.
        const PushStamp late = stamp(c.rounds, now + 10);
        ASSERT_TRUE(f.admit("late", "late/0", late, now + 10, why)) << why;
        EXPECT_LE(std::max(peak, f.bytes()), std::max(c.maxBytes, size_t{64} << 10));
        // The + 1 is the late host's frame: 10000 hosts in 3 rounds make 30001 admitted, and
        // keeping fewer nonces means some were forgotten.
        EXPECT_EQ(f.nonces() < static_cast<size_t>(c.hosts * c.rounds + 1), c.forgetsSome)
            << f.nonces() << " nonces kept";

        EXPECT_FALSE(f.admit("late", "late/0", late, now + 20, why));
        EXPECT_EQ(why, c.lastWhy);
        // Host 0 has i % 7 == 0, so stamp(0, kNow) rebuilds its first frame exactly. In the 40 s
        // case now is kNow + 160 s, which gives the "160 s behind" text.
        EXPECT_FALSE(f.admit("h0", "h0/0", stamp(0, kNow), now + 20, why));
        EXPECT_EQ(why, c.firstWhy);
        // Every host still pushes on.
        const int64_t next = now + c.periodMs;
        // Forgetting nonces must not shut out hosts that go on pushing. Sequence stamps use rounds
        // + 1 here, giving 4000 after the fleet's 2000 in the last case.
        for (int i : {0, c.hosts / 2, c.hosts - 1}) {
            const std::string host = "h" + std::to_string(i);
            EXPECT_TRUE(f.admit(host, host + "/next", stamp(c.rounds + 1, next), next, why))
                << host << ": " << why;
        }
    }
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
        // The stamp goes into the JSON before sealing, so it travels inside the sealed frame.
        // Having no send time, it makes the server compare sequences.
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
    // Blanks the published snapshot, so a refused push that got through anyway would show up as
    // host "agent" below.
    store.publish(MetricsSnapshot{});
    EXPECT_EQ(post(recorded), "HTTP/1.1 409 Conflict");
    EXPECT_EQ(post(push(50, "agent")), "HTTP/1.1 409 Conflict") << "a fresh frame, an old number";
    EXPECT_EQ(store.get().host, "") << "nothing refused was published";
    // Refusals leave the host's mark at 101, so 102 is still taken.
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
    // Polls without blocking for about 3 s (300 waits of 10 ms) and collects pieces until the
    // blank line, so a server that sends no interim reply fails the check below instead of hanging
    // the run.
    for (int i = 0; i < 300 && first.find("\r\n\r\n") == std::string::npos; ++i) {
        char buf[256];
        ssize_t n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) first.append(buf, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Compares the whole text, so a final status sent before the body would fail here as well.
    EXPECT_EQ(first, "HTTP/1.1 100 Continue\r\n\r\n");
    // Exactly the 4 bytes announced. They are no frame sealed with the key, hence the 401 once the
    // body is in.
    sendText(s, "abcd");
    const std::string rest = readReply(s, 5000);
    close(s);
    EXPECT_EQ(statusLine(rest), "HTTP/1.1 401 Unauthorized");
    EXPECT_NE(rest.find("\r\nWWW-Authenticate: Bearer\r\n"), std::string::npos);
}

} // namespace
