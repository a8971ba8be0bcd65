/*
 * Drives RemotePoller and FleetPoller against loopback peers and checks what they publish or log.
 * A RemotePoller test starts a scripted Peer, a real HttpServer or a port that does not answer,
 * hands the poller a SnapshotStore, and waits for the store's snapshot time to change before it
 * asserts on the copy it got. That time is the only sign of a publish, so the last one seen has to
 * be carried from wait to wait. The fleet test counts lines in the captured log instead.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

#include "metrics/model.h"
#include "net/fleet_poller.h"
#include "net/gzip.h"
#include "net/host_store.h"
#include "net/json_document.h"
#include "net/poller.h"
#include "net/server.h"
#include "net_test_util.h"
#include "support/log_capture.h"

using namespace nettest;

namespace {

// Waits until the store holds a snapshot whose time differs from `prev`.
bool waitForPublish(const SnapshotStore &store, int64_t prev, MetricsSnapshot &out,
                    int timeoutMs = 8000) {
    // prev is taken by value, so a caller may pass got.time and got in the same call although out
    // is overwritten on every pass. After a timeout, out holds the last snapshot read, still with
    // the time prev.
    auto start = Clock::now();
    while (msSince(start) < timeoutMs) {
        out = store.get();
        // Any difference counts, not only a later time. Publishes that fall between two reads show
        // up as one, the newest.
        if (out.time != prev) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Baseline for tests that wait with prev = 1. The host name tells afterwards whether a failed
// fetch kept the old data or replaced it.
MetricsSnapshot previousSnapshot() {
    MetricsSnapshot s;
    s.host = "previous";
    s.time = 1;
    return s;
}

// The host and the 77 processes are markers that a test can recognise once the document has gone
// through JSON and back.
std::string remoteDocument(bool ok) {
    MetricsSnapshot s;
    s.host = "remote-host";
    s.ok = ok;
    s.error = ok ? "" : "remote trouble";
    s.sys.procsTotal = 77;
    return snapshotToJson(s);
}

std::string gz(const std::string &text) {
    std::string out;
    gzipCompress(text, out);
    return out;
}

// With a path given, the ok and error inside the document are published as they stand. Without
// one, a fetched document counts as ok whatever it says, which the case
// remote_ok_false_published_ok checks.
TEST(PollerPath, AHostBehindARelayIsFetchedByNameAndKeepsItsOwnVerdict) {
    std::string requestLine;
    std::mutex m;
    Peer relay([&](const Request &r) {
        // This runs on the relay's thread while the test body reads requestLine on its own, hence
        // the lock on both sides. Both variables are declared before relay, so they outlive the
        // thread that its destructor joins.
        std::lock_guard<std::mutex> lock(m);
        requestLine = r.head.substr(0, r.head.find("\r\n"));
        return httpReply("200 OK", remoteDocument(false));
    });
    SnapshotStore store;
    store.publish(previousSnapshot());
    RemotePoller poller(&store);
    std::string err;
    ASSERT_TRUE(poller.start("127.0.0.1", relay.port, "", 5000, err, "/api/hosts/web%201")) << err;
    MetricsSnapshot got;
    ASSERT_TRUE(waitForPublish(store, 1, got));
    poller.stop();
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(requestLine, "GET /api/hosts/web%201 HTTP/1.1");
    }
    // The relay's document says the host went quiet: that shows.
    EXPECT_EQ(got.host, "remote-host");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "remote trouble");
}

// One scripted answer, as the raw bytes the peer sends, and the ok flag and error text the poller
// must publish for it.
struct ReplyCase {
    const char *name;
    std::string reply;
    bool ok;
    const char *error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's bytes.
void PrintTo(const ReplyCase &c, std::ostream *os) {
    *os << c.name;
}

class PollerReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PollerReplies, PublishesTheDocumentOrTheLastDataMarkedStale) {
    const ReplyCase &c = GetParam();
    Peer peer([&](const Request &) { return c.reply; });
    SnapshotStore store;
    store.publish(previousSnapshot());
    RemotePoller poller(&store);
    std::string err;
    ASSERT_TRUE(poller.start("127.0.0.1", peer.port, "", 5000, err)) << err;
    MetricsSnapshot got;
    ASSERT_TRUE(waitForPublish(store, 1, got));
    poller.stop();
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.error, c.error);
    if (c.ok) {
        EXPECT_EQ(got.host, "remote-host");
        EXPECT_EQ(got.sys.procsTotal, 77);
    } else {
        // A failure replaces ok, error and time but leaves the earlier host in place.
        EXPECT_EQ(got.host, "previous");
    }
    EXPECT_GT(got.time, 1);
}

// The names become test name suffixes, so they must be unique and use only letters, digits and
// underscores. Compressed bodies are recognised with or without the header: bad_gzip has only the
// two leading gzip bytes, yet must fail as gzip and not as JSON. An empty reply makes the peer
// close without sending a byte, which is reported differently from a reply whose status line is
// blank.
INSTANTIATE_TEST_SUITE_P(
    Peer, PollerReplies,
    ::testing::Values(
        ReplyCase{"plain_document", httpReply("200 OK", remoteDocument(true)), true, ""},
        ReplyCase{"remote_ok_false_published_ok", httpReply("200 OK", remoteDocument(false)), true,
                  ""},
        ReplyCase{"gzip_with_header",
                  httpReply("200 OK", gz(remoteDocument(true)), "Content-Encoding: GZIP\r\n"), true,
                  ""},
        ReplyCase{"gzip_without_header", httpReply("200 OK", gz(remoteDocument(true))), true, ""},
        ReplyCase{"unauthorized", httpReply("401 Unauthorized", "{}"), false,
                  "HTTP/1.1 401 Unauthorized"},
        ReplyCase{"empty_status_line", "\r\n\r\n", false, "http error"},
        // Only a status line whose code is 200 is a success.
        ReplyCase{"busy_with_200_in_the_reason",
                  httpReply("503 Busy (retry in 200 s)", remoteDocument(true)), false,
                  "HTTP/1.1 503 Busy (retry in 200 s)"},
        ReplyCase{"four_digit_code", httpReply("2000 OK", remoteDocument(true)), false,
                  "HTTP/1.1 2000 OK"},
        ReplyCase{"not_an_object", httpReply("200 OK", "[]"), false, "json parse failed"},
        ReplyCase{"not_json", httpReply("200 OK", "hello"), false, "json parse failed"},
        ReplyCase{"bad_gzip", httpReply("200 OK", "\x1f\x8bnot gzip at all"), false,
                  "gzip decompress failed"},
        ReplyCase{"gzip_header_on_an_empty_body",
                  httpReply("200 OK", "", "Content-Encoding: gzip\r\n"), false,
                  "gzip decompress failed"},
        ReplyCase{"closed_without_reply", "", false, "malformed response"}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return info.param.name; });

TEST(Poller, SendsTheDocumentedRequest) {
    std::string head;
    Peer peer([&](const Request &r) {
        head = r.head;
        return httpReply("200 OK", remoteDocument(true));
    });
    SnapshotStore store;
    RemotePoller poller(&store);
    std::string err;
    ASSERT_TRUE(poller.start("127.0.0.1", peer.port, "tok en", 5000, err));
    MetricsSnapshot got;
    ASSERT_TRUE(waitForPublish(store, 0, got));
    poller.stop();
    // The peer cuts the head before the blank line, so the expected text ends without a line
    // break. The space in the token must arrive unchanged.
    EXPECT_EQ(head, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n"
                    "Authorization: Bearer tok en\r\nConnection: close");

    // Without a token there is no Authorization line.
    ASSERT_TRUE(poller.start("127.0.0.1", peer.port, "", 5000, err));
    ASSERT_TRUE(waitForPublish(store, got.time, got));
    poller.stop();
    EXPECT_EQ(head.find("Authorization"), std::string::npos);
}

TEST(Poller, ReadsATarnServerAndReportsItsTokenRefusal) {
    SnapshotStore remoteStore;
    MetricsSnapshot remote;
    remote.host = "served-host";
    // Three default entries are enough to show that the array's size survives the trip.
    remote.sys.cpus.resize(3);
    remoteStore.publish(remote);
    HostStore hosts;
    HttpServer server(&remoteStore, &hosts);
    std::string err;
    ASSERT_TRUE(server.start("127.0.0.1", 0, "secret", err)) << err;

    SnapshotStore store;
    RemotePoller poller(&store);
    ASSERT_TRUE(poller.start("127.0.0.1", server.port, "secret", 100, err));
    MetricsSnapshot got;
    ASSERT_TRUE(waitForPublish(store, 0, got));
    poller.stop();
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.host, "served-host");
    EXPECT_EQ(got.sys.cpus.size(), 3u);

    // Wrong token: every cycle publishes the status line, data kept.
    ASSERT_TRUE(poller.start("127.0.0.1", server.port, "", 100, err));
    // Each pass waits for a time other than the last one, so the second proves that the refusal is
    // published again and not just once. The host comes from the successful fetch above, as both
    // runs share the store.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(waitForPublish(store, got.time, got));
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, "HTTP/1.1 401 Unauthorized");
        EXPECT_EQ(got.host, "served-host");
    }
}

TEST(Poller, NobodyListeningIsPublishedEveryInterval) {
    int port = 0;
    int holder = reserveRefusingPort(port);
    SnapshotStore store;
    RemotePoller poller(&store);
    std::string err;
    ASSERT_TRUE(poller.start("127.0.0.1", port, "", 150, err));
    MetricsSnapshot got;
    // Starting from 0 relies on a store without a publish reporting time 0.
    int64_t prev = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitForPublish(store, prev, got, 3000));
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, "connection refused to 127.0.0.1:" + std::to_string(port));
        prev = got.time;
    }
    poller.stop();
    EXPECT_FALSE(poller.active.load());
    // Closed only after stop(), since the port could otherwise be taken by another program and
    // stop refusing.
    close(holder);
}

TEST(Poller, StopDuringAConnectWaitReturnsQuicklyAndPublishesNothing) {
    // A listener whose accept queue is full drops further connection
    // attempts, so the poller's connect waits.
    int port = 0;
    int listener = listenLoopback(0, port);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> fillers;
    // Four attempts against a backlog of 0 are more than the queue takes, so some may stay in
    // progress.
    for (int i = 0; i < 4; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Non-blocking: the connection completes in the listener's backlog.
        const int rc = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        EXPECT_TRUE(rc == 0 || errno == EINPROGRESS) << errno;
        fillers.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    SnapshotStore store;
    store.publish(previousSnapshot());
    RemotePoller poller(&store);
    std::string err;
    ASSERT_TRUE(poller.start("127.0.0.1", port, "", 100, err));
    // Several intervals long, so that stop() finds the poller inside its connect wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto start = Clock::now();
    poller.stop();
    EXPECT_LT(msSince(start), 400);
    MetricsSnapshot got = store.get();
    // Time 1 is still the seeded snapshot: neither the wait nor its cancellation was published as
    // a failure.
    EXPECT_EQ(got.time, 1) << got.error;
    for (int s : fillers) close(s);
    close(listener);
}

TEST(Poller, StartWhilePollingKeepsTheFirstTarget) {
    Peer peer([](const Request &) { return httpReply("200 OK", remoteDocument(true)); });
    SnapshotStore store;
    RemotePoller poller(&store);
    std::string err;
    ASSERT_TRUE(poller.start("127.0.0.1", peer.port, "", 50, err));
    EXPECT_TRUE(poller.active.load());
    ASSERT_TRUE(poller.start("127.0.0.1", 1, "", 50, err));
    MetricsSnapshot got;
    ASSERT_TRUE(waitForPublish(store, 0, got));
    // The first publish may stem from a fetch begun before the second start(), so a later cycle
    // has to succeed as well.
    ASSERT_TRUE(waitForPublish(store, got.time, got));
    EXPECT_TRUE(got.ok) << got.error;
    poller.stop();
}

// A relay whose every answer fails with a text of its own decides neither
// how many lines the fleet poller writes nor how soon the log is full: a
// burst of them, then one now and then.
TEST(FleetPoller, ARelayFailingDifferentlyEachTimeWritesABoundedLog) {
    std::atomic<int> n{0};
    Peer relay([&](const Request &) {
        // The counter makes each text unique: request 53 is answered with "503 Failure number 53".
        const int i = n.fetch_add(1);
        return httpReply(std::to_string(500 + i % 50) + " Failure number " + std::to_string(i),
                         "{}");
    });
    LogCapture log;
    const auto start = Clock::now();
    {
        // The inner block ends the poller before the log is read, so the count is final.
        FleetPoller poller;
        std::string err;
        ASSERT_TRUE(poller.start("127.0.0.1", relay.port, "", 1, err)) << err;
        // Sixty failures are three times the allowed burst, so an unlimited log would exceed the
        // upper bound below.
        ASSERT_TRUE(eventually([&] { return relay.requests.load() >= 60; }, 30000));
        poller.stop();
    }
    const int seconds = msSince(start) / 1000;
    const std::string text = log.text();
    const std::string line = "fleet: 127.0.0.1:" + std::to_string(relay.port) + " failed: ";
    int failures = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++failures;
    // A burst of 20, then one line per 6 s of the run.
    EXPECT_GE(failures, 20) << text;
    // A run of 13 s allows 21 + 13 / 6 = 23 lines; the one above the burst makes up for the
    // rounding down.
    EXPECT_LE(failures, 21 + seconds / 6) << text;
}

} // namespace
