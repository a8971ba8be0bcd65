#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/host_store.h"
#include "net/json_document.h"
#include "net/pusher.h"
#include "net/server.h"
#include "net_test_util.h"

using namespace nettest;

namespace {

const crypto::Key kKey = crypto::sha256(std::string("relay token"));
const crypto::Key kOtherKey = crypto::sha256(std::string("another token"));

std::string sealed(const crypto::Key &key, const std::string &json) {
    std::string out;
    sealGzip(key, json, out);
    return out;
}

// Waits until `cond` holds, polling.
template <class F> bool waitFor(F cond, int timeoutMs = 5000) {
    auto start = Clock::now();
    while (msSince(start) < timeoutMs) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

std::vector<Command> drain(CommandQueue &q) {
    std::vector<Command> out;
    Command c;
    while (q.pop(c)) out.push_back(c);
    return out;
}

TEST(Pusher, RefusesUrlsItCannotReach) {
    const char *bad[] = {"https://relay/push", "ftp://relay/",        "gopher://relay",
                         "http:///push",       "http://relay:99999/", "relay:0/"};
    SnapshotStore store;
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    for (const char *url : bad) {
        std::string err;
        EXPECT_FALSE(pusher.start(url, kKey, 100, err));
        EXPECT_EQ(err, std::string("invalid push URL '") + url + "' (http:// only in this build)");
        EXPECT_FALSE(pusher.active.load());
    }
}

TEST(Pusher, PostsTheSealedStoreAndQueuesTheRepliedCommands) {
    std::mutex m;
    Request seen;
    Peer relay([&](const Request &r) {
        std::lock_guard<std::mutex> lock(m);
        seen = r;
        return httpReply("200 OK", sealed(kKey, R"({"commands":[{"cmd":"resize","delta":-2},)"
                                                R"({"cmd":"theme","name":"next"},{"cmd":"quit"}],)"
                                                R"("nonce":")" +
                                                    frameNonceHex(r.body) + "\"}"));
    });
    SnapshotStore store;
    MetricsSnapshot snap;
    snap.host = "pushing-host";
    store.publish(snap);
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    std::string err;
    const std::string url = "127.0.0.1:" + std::to_string(relay.port) + "/in?x=1";
    ASSERT_TRUE(pusher.start(url, kKey, 10000, err)) << err;
    ASSERT_TRUE(waitFor([&] { return relay.requests.load() >= 1; }));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return !seen.head.empty();
    }));
    std::vector<Command> got;
    ASSERT_TRUE(waitFor([&] {
        for (Command &c : drain(queue)) got.push_back(c);
        return got.size() >= 3;
    }));
    pusher.stop();

    std::lock_guard<std::mutex> lock(m);
    std::string json;
    ASSERT_TRUE(openGzip(kKey, seen.body, json));
    // The document, then the push stamp as its last two members.
    std::string base = snapshotToJson(snap);
    base.resize(base.size() - 3);
    ASSERT_EQ(json.compare(0, base.size(), base), 0) << json;
    MetricsSnapshot read;
    PushStamp stamp;
    ASSERT_TRUE(snapshotFromJson(json, read, stamp));
    ASSERT_TRUE(stamp.present);
    EXPECT_EQ(json.substr(base.size()), ",\n \"seq\":" + std::to_string(stamp.seq) +
                                            ",\n \"sent\":" + std::to_string(stamp.sentMs) +
                                            ",\n \"instance\":\"" + pusher.instanceId() +
                                            "\"\n}\n");
    EXPECT_EQ(stamp.instance, pusher.instanceId());
    EXPECT_EQ(pusher.instanceId().size(), 16u);
    DataPusher another(&store, &queue);
    EXPECT_NE(another.instanceId(), pusher.instanceId());
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    EXPECT_LE(stamp.sentMs, nowMs);
    EXPECT_GT(stamp.sentMs, nowMs - 60000);
    // Microseconds of the wall clock, so it keeps growing across restarts.
    EXPECT_GE(stamp.seq, static_cast<uint64_t>(stamp.sentMs) * 1000);
    EXPECT_EQ(seen.head, "POST /in?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(relay.port) +
                             "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(seen.body.size()) + "\r\nTarn-Reply: plain");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].cmd, "resize");
    EXPECT_EQ(got[0].args, (std::map<std::string, std::string>{{"delta", "-2"}}));
    EXPECT_EQ(got[1].cmd, "theme");
    EXPECT_EQ(got[2].cmd, "quit");
    EXPECT_TRUE(pusher.lastOk.load());
    EXPECT_EQ(pusher.lastError(), "");
}

// The pusher asks for the plain form of the reply, and obeys the commands
// of either form: a relay of this program's seals its JSON as it is, any
// other relay the gzip form.
TEST(Pusher, ObeysTheCommandsOfEitherReplyForm) {
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "gzip");
        Peer relay([&](const Request &r) {
            const std::string json = R"({"commands":[{"cmd":"theme","name":"next"}],"nonce":")" +
                                     frameNonceHex(r.body) + "\"}";
            std::string frame;
            if (plain)
                crypto::seal(kKey, json.data(), json.size(), frame);
            else
                frame = sealed(kKey, json);
            return httpReply("200 OK", frame);
        });
        SnapshotStore store;
        CommandQueue queue;
        DataPusher pusher(&store, &queue);
        std::string err;
        ASSERT_TRUE(pusher.configure("http://127.0.0.1:" + std::to_string(relay.port), kKey, err));
        ASSERT_TRUE(pusher.fetchOnce(err)) << err;
        const std::vector<Command> got = drain(queue);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].cmd, "theme");
        EXPECT_EQ(got[0].args, (std::map<std::string, std::string>{{"name", "next"}}));
    }
}

// A relay that keeps the connection serves the next pushes on it; when it
// closes the connection, after a reply or just as a push arrives, the push
// still gets through on a new one.
TEST(Pusher, ReusesTheConnectionARelayKeepsAndReconnectsWhenItCloses) {
    struct Case {
        const char *name;
        int perConnection;
        bool closeUnanswered;
        int connections; // after six pushes
        int requests;
    };
    const Case cases[] = {
        {"kept for two pushes", 2, false, 3, 6},
        {"closed as the second push arrives", 2, true, 6, 11},
        {"kept throughout", 100, false, 1, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Peer relay(
            [](const Request &r) {
                const std::string body =
                    sealed(kKey, R"({"commands":[],"nonce":")" + frameNonceHex(r.body) + "\"}");
                return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n\r\n" + body;
            },
            c.perConnection, c.closeUnanswered);
        SnapshotStore store;
        MetricsSnapshot snap;
        snap.host = "kept";
        store.publish(snap);
        CommandQueue queue;
        DataPusher pusher(&store, &queue);
        std::string err;
        ASSERT_TRUE(pusher.configure("http://127.0.0.1:" + std::to_string(relay.port), kKey, err));
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(pusher.fetchOnce(err)) << i << ": " << err;
        EXPECT_EQ(relay.connections.load(), c.connections);
        EXPECT_EQ(relay.requests.load(), c.requests);
    }
}

struct QuietCase {
    const char *name;
    std::string reply;
};

void PrintTo(const QuietCase &c, std::ostream *os) {
    *os << c.name;
}

class PusherQuietReplies : public ::testing::TestWithParam<QuietCase> {};

TEST_P(PusherQuietReplies, CountAsSuccessAndQueueNothing) {
    const QuietCase &c = GetParam();
    Peer relay([&](const Request &) { return c.reply; });
    SnapshotStore store;
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    std::string err;
    ASSERT_TRUE(pusher.start("http://127.0.0.1:" + std::to_string(relay.port), kKey, 50, err));
    // The second request arrives only after the first exchange has ended.
    ASSERT_TRUE(waitFor([&] { return relay.requests.load() >= 2; }));
    EXPECT_TRUE(pusher.lastOk.load());
    EXPECT_EQ(pusher.lastError(), "");
    pusher.stop();
    EXPECT_TRUE(drain(queue).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Relay, PusherQuietReplies,
    ::testing::Values(
        QuietCase{"empty_body", httpReply("200 OK", "")},
        QuietCase{"other_key",
                  httpReply("200 OK", sealed(kOtherKey, R"({"commands":[{"cmd":"quit"}]})"))},
        QuietCase{"not_sealed", httpReply("200 OK", R"({"commands":[{"cmd":"quit"}]})")},
        QuietCase{"sealed_non_object", httpReply("200 OK", sealed(kKey, R"([{"cmd":"quit"}])"))},
        QuietCase{"empty_list", httpReply("200 OK", sealed(kKey, R"({"commands":[]})"))},
        QuietCase{"status_200_other_text", httpReply("200 Fine", "")}),
    [](const ::testing::TestParamInfo<QuietCase> &info) { return info.param.name; });

// A reply is taken only as the answer to the request it names: a recorded
// reply sent again runs nothing. A relay that has never named a request is
// served as before (and that is said once); one that has is held to it.
using Policy = DataPusher::UnboundReplies;
struct BindingCase {
    const char *name;
    Policy policy;
    int nonceMode;    // 0: none, 1: the request's, 2: another request's, 3: the first reply's only
    int queuedFirst;  // commands the first reply runs
    bool laterQueued; // the later replies' commands run too
    bool notice;      // "relay does not bind its replies" was said
};

void PrintTo(const BindingCase &c, std::ostream *os) {
    *os << c.name;
}

class PusherReplyBinding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(PusherReplyBinding, RunsOnlyRepliesThatNameTheirRequestOnceTheRelayDoes) {
    const BindingCase &c = GetParam();
    std::atomic<int> replies{0};
    Peer relay([&](const Request &r) {
        const int n = replies++;
        std::string json = R"({"commands":[{"cmd":"quit"}])";
        if (c.nonceMode == 1 || (c.nonceMode == 3 && n == 0))
            json += R"(,"nonce":")" + frameNonceHex(r.body) + "\"";
        if (c.nonceMode == 2) json += R"(,"nonce":")" + frameNonceHex("another frame") + "\"";
        return httpReply("200 OK", sealed(kKey, json + "}"));
    });
    SnapshotStore store;
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    pusher.unboundPolicy = c.policy;
    pusher.printFailures = false;
    std::string err;
    ASSERT_TRUE(pusher.start("http://127.0.0.1:" + std::to_string(relay.port), kKey, 30, err));
    // Four replies were read (the fifth request proves the fourth exchange
    // had ended).
    ASSERT_TRUE(waitFor([&] { return relay.requests.load() >= 5; }));
    pusher.stop();
    const size_t got = drain(queue).size();
    if (c.laterQueued) {
        EXPECT_GE(got, 4u);
        EXPECT_EQ(pusher.unboundReplies.load(), 0);
    } else {
        EXPECT_EQ(got, static_cast<size_t>(c.queuedFirst));
        EXPECT_GE(pusher.unboundReplies.load(), 3);
    }
    EXPECT_EQ(pusher.unboundNotice.load(), c.notice);
    EXPECT_TRUE(pusher.lastOk.load());
}

INSTANTIATE_TEST_SUITE_P(
    Relay, PusherReplyBinding,
    ::testing::Values(BindingCase{"echoed", Policy::Learn, 1, 1, true, false},
                      BindingCase{"never_echoed", Policy::Learn, 0, 1, true, true},
                      BindingCase{"echoed_then_not", Policy::Learn, 3, 1, false, false},
                      BindingCase{"other_request", Policy::Learn, 2, 0, false, false},
                      BindingCase{"never_echoed_refused", Policy::Refuse, 0, 0, false, false},
                      BindingCase{"other_request_refused", Policy::Refuse, 2, 0, false, false},
                      BindingCase{"echoed_then_not_accepted", Policy::Accept, 3, 1, true, false},
                      BindingCase{"never_echoed_accepted", Policy::Accept, 0, 1, true, false}),
    [](const ::testing::TestParamInfo<BindingCase> &info) { return info.param.name; });

TEST(Pusher, AViewsFailureReachesTheRelayWithoutItsReason) {
    // A remote view that cannot poll: its reason names a host and port of
    // the agent's network, and tells a refused port from a protected one.
    struct Case {
        const char *error;
        const char *sent;
    };
    for (const Case &c : {Case{"connection refused to 127.0.0.1:1", "remote unavailable"},
                          Case{"HTTP/1.1 401 Unauthorized", "remote unavailable"}, Case{"", ""}}) {
        SCOPED_TRACE(c.error);
        std::mutex m;
        std::string body;
        Peer relay([&](const Request &r) {
            std::lock_guard<std::mutex> lock(m);
            body = r.body;
            return httpReply("200 OK", "");
        });
        SnapshotStore store;
        MetricsSnapshot snap;
        snap.host = "viewer";
        snap.ok = *c.error == 0;
        snap.error = c.error;
        store.publish(snap);
        CommandQueue queue;
        DataPusher pusher(&store, &queue);
        std::string err;
        ASSERT_TRUE(
            pusher.start("127.0.0.1:" + std::to_string(relay.port) + "/push", kKey, 10000, err));
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> lock(m);
            return !body.empty();
        }));
        pusher.stop();
        std::lock_guard<std::mutex> lock(m);
        std::string json;
        ASSERT_TRUE(openGzip(kKey, body, json));
        MetricsSnapshot read;
        PushStamp stamp;
        ASSERT_TRUE(snapshotFromJson(json, read, stamp));
        EXPECT_EQ(read.error, c.sent);
        EXPECT_EQ(json.find("127.0.0.1:1"), std::string::npos);
    }
}

TEST(Pusher, SequenceNumbersGrowWithEveryPush) {
    std::mutex m;
    std::vector<PushStamp> stamps;
    Peer relay([&](const Request &r) {
        std::string json;
        MetricsSnapshot snap;
        PushStamp stamp;
        if (openGzip(kKey, r.body, json) && snapshotFromJson(json, snap, stamp)) {
            std::lock_guard<std::mutex> lock(m);
            stamps.push_back(stamp);
        }
        return httpReply("200 OK", "");
    });
    SnapshotStore store;
    CommandQueue queue;
    std::string err;
    for (int run = 0; run < 2; ++run) { // a restart starts from the clock, not from 1
        DataPusher pusher(&store, &queue);
        ASSERT_TRUE(pusher.start("http://127.0.0.1:" + std::to_string(relay.port), kKey, 0, err));
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> lock(m);
            return stamps.size() >= 5u * static_cast<size_t>(run + 1);
        }));
        pusher.stop();
    }
    std::lock_guard<std::mutex> lock(m);
    for (size_t i = 1; i < stamps.size(); ++i) {
        ASSERT_TRUE(stamps[i].present);
        EXPECT_GT(stamps[i].seq, stamps[i - 1].seq) << i;
    }
}

TEST(Pusher, RelayRefusalIsRecordedAndPrintedOncePerDistinctFailure) {
    std::atomic<int> mode{0}; // 0: 403, 1: 200, 2: 403 again
    Peer relay([&](const Request &) {
        return mode == 1 ? httpReply("200 OK", "") : httpReply("403 Forbidden", "no");
    });
    SnapshotStore store;
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    const std::string url = "http://127.0.0.1:" + std::to_string(relay.port) + "/push";
    const std::string line = "tarn: push to " + url + " failed: HTTP/1.1 403 Forbidden\n";
    std::string err;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(pusher.start(url, kKey, 30, err));
    ASSERT_TRUE(waitFor([&] { return relay.requests.load() >= 4; }));
    EXPECT_FALSE(pusher.lastOk.load());
    EXPECT_EQ(pusher.lastError(), "HTTP/1.1 403 Forbidden");
    mode = 1;
    int seen = relay.requests.load();
    ASSERT_TRUE(waitFor([&] { return relay.requests.load() >= seen + 2; }));
    EXPECT_TRUE(pusher.lastOk.load());
    EXPECT_EQ(pusher.lastError(), "");
    mode = 2;
    seen = relay.requests.load();
    ASSERT_TRUE(waitFor([&] { return relay.requests.load() >= seen + 3; }));
    pusher.stop();
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, line + line);
}

TEST(Pusher, ARelaysControlBytesDoNotReachTheTerminal) {
    // An escape sequence in the status line would clear the user's screen.
    Peer relay([&](const Request &) { return httpReply("403 No\x1b[2J\x07", "no"); });
    SnapshotStore store;
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    const std::string url = "http://127.0.0.1:" + std::to_string(relay.port) + "/push";
    std::string err;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(pusher.start(url, kKey, 30, err));
    ASSERT_TRUE(waitFor([&] { return relay.requests.load() >= 2; }));
    pusher.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tarn: push to " + url + " failed: HTTP/1.1 403 No?[2J?\n");

    struct Case {
        const char *in, *out;
    } cases[] = {{"", ""},
                 {"plain text", "plain text"},
                 {"a\tb\nc\x7f", "a?b?c?"},
                 {"caf\xc3\xa9", "caf\xc3\xa9"}};
    for (const auto &c : cases) EXPECT_EQ(printableLine(c.in), c.out) << c.in;
}

TEST(Pusher, NobodyListeningFailsEveryExchange) {
    int port = 0;
    int holder = reserveRefusingPort(port);
    SnapshotStore store;
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    std::string err;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(pusher.start("http://127.0.0.1:" + std::to_string(port) + "/", kKey, 20, err));
    ASSERT_TRUE(waitFor([&] { return !pusher.lastOk.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(pusher.lastError(), "connection refused to 127.0.0.1:" + std::to_string(port));
    pusher.stop();
    EXPECT_FALSE(pusher.active.load());
    std::string printed = ::testing::internal::GetCapturedStderr();
    // Repeated identical failures print one line.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    close(holder);
}

TEST(Pusher, PushesToATarnServerSharingTheKey) {
    SnapshotStore serverStore;
    HostStore hosts;
    HttpServer server(&serverStore, &hosts);
    std::string err;
    ASSERT_TRUE(server.start("127.0.0.1", 0, "", err)) << err;
    server.setPushKey(kKey, true);

    SnapshotStore store;
    MetricsSnapshot snap;
    snap.host = "edge-box";
    snap.sys.procsRunning = 5;
    store.publish(snap);
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    ASSERT_TRUE(
        pusher.start("http://127.0.0.1:" + std::to_string(server.port) + "/ingest", kKey, 50, err));
    ASSERT_TRUE(waitFor([&] { return serverStore.get().host == "edge-box"; }));
    EXPECT_EQ(serverStore.get().sys.procsRunning, 5);
    EXPECT_TRUE(pusher.lastOk.load());
    pusher.stop();
    EXPECT_TRUE(drain(queue).empty());

    // Another key: the server refuses with 401, which the pusher reports.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(pusher.start("http://127.0.0.1:" + std::to_string(server.port) + "/ingest",
                             kOtherKey, 50, err));
    ASSERT_TRUE(waitFor([&] { return !pusher.lastOk.load(); }));
    EXPECT_EQ(pusher.lastError(), "HTTP/1.1 401 Unauthorized");
    pusher.stop();
    ::testing::internal::GetCapturedStderr();
}

// Against this program's relay the pushes share one connection; a relay
// that closes each kept connection at once gets a new one for every push.
TEST(Pusher, KeepsOneConnectionToATarnRelayAndReconnectsWhenItIsClosed) {
    for (const bool relayKeeps : {true, false}) {
        SnapshotStore serverStore;
        HostStore hosts;
        HttpServer server(&serverStore, &hosts);
        if (!relayKeeps) server.keepIdleMs = 0;
        std::string err;
        ASSERT_TRUE(server.start("127.0.0.1", 0, "", err)) << err;
        server.setPushKey(kKey, true);
        SnapshotStore store;
        MetricsSnapshot snap;
        snap.host = "edge-box";
        store.publish(snap);
        CommandQueue queue;
        DataPusher pusher(&store, &queue);
        ASSERT_TRUE(pusher.start("http://127.0.0.1:" + std::to_string(server.port) + "/push", kKey,
                                 20, err));
        ASSERT_TRUE(waitFor([&] { return server.stats.requests.load() >= 5; })) << relayKeeps;
        pusher.stop();
        EXPECT_TRUE(pusher.lastOk.load()) << pusher.lastError();
        const uint64_t pushes = server.stats.requests.load();
        if (relayKeeps)
            EXPECT_EQ(server.stats.accepted.load(), 1u);
        else
            EXPECT_GE(server.stats.accepted.load(), pushes);
    }
}

// Only a status line that says 200 is a success; a 409 is this program's
// relay holding the frame for a recording, which an honest sender gets when
// its clock is off.
TEST(Pusher, StatusLinesAreReadExactly) {
    struct Case {
        const char *status;
        const char *error; // "" for success
        const char *body = "";
    };
    const Case cases[] = {
        {"200 OK", ""},
        {"503 Busy (retry in 200 s)", "HTTP/1.1 503 Busy (retry in 200 s)"},
        {"409 Conflict 200", "relay refused the push as stale: check this machine's clock"},
        {"2000 OK", "HTTP/1.1 2000 OK"},
        // The relay's reason, when it gives one, says what happened.
        {"409 Conflict", "relay refused the push: replayed push (nonce seen before)",
         R"j({"error":"stale push","reason":"replayed push (nonce seen before)"})j"},
        {"409 Conflict", "relay refused the push as stale: sequence 5 not above 9",
         R"j({"error":"stale push","reason":"stale push (sequence 5 not above 9)"})j"},
        {"409 Conflict", "relay refused the push: ?[2J",
         "{\"error\":\"stale push\",\"reason\":\"\\u001b[2J\"}"},
    };
    for (const Case &c : cases) {
        Peer relay([&](const Request &) { return httpReply(c.status, c.body); });
        SnapshotStore store;
        CommandQueue queue;
        DataPusher pusher(&store, &queue);
        pusher.printFailures = false;
        std::string err;
        ASSERT_TRUE(pusher.start("http://127.0.0.1:" + std::to_string(relay.port), kKey, 20, err));
        ASSERT_TRUE(waitFor([&] { return relay.requests.load() >= 3; }));
        pusher.stop();
        EXPECT_EQ(pusher.lastOk.load(), *c.error == 0) << c.status;
        EXPECT_EQ(pusher.lastError(), c.error) << c.status;
    }
}

// A relay that sends its reply one byte at a time, each within the read
// wait, holds an exchange no longer than its deadline.
TEST(Pusher, ATricklingRelayFailsTheExchangeAtItsDeadline) {
    int port = 0;
    int listener = listenLoopback(4, port);
    ASSERT_GE(listener, 0);
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        while (!done) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(listener, nullptr, nullptr);
            const std::string reply = httpReply("200 OK", std::string(1000, 'x'));
            for (size_t i = 0; i < reply.size() && !done; ++i) {
                if (send(c, &reply[i], 1, MSG_NOSIGNAL) != 1) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            close(c);
        }
    });
    SnapshotStore store;
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    pusher.printFailures = false;
    pusher.exchangeDeadlineMs = 300;
    std::string err;
    ASSERT_TRUE(pusher.start("http://127.0.0.1:" + std::to_string(port), kKey, 2000, err));
    EXPECT_TRUE(waitFor([&] { return !pusher.lastOk.load(); }, 10000));
    EXPECT_EQ(pusher.lastError(), "no complete reply within 300 ms");
    pusher.stop();
    done = true;
    trickler.join();
    close(listener);
}

// This program's relay judges a frame by its send time: an agent whose
// clock is far off is told so, and is taken at its first push once the
// clock is set right, whatever it sent before.
TEST(Pusher, ARelayTakesAHostWhoseClockWasSetBackAtItsFirstPush) {
    SnapshotStore relayStore;
    HostStore hosts;
    HttpServer server(&relayStore, &hosts);
    std::string err;
    ASSERT_TRUE(server.start("127.0.0.1", 0, "", err)) << err;
    server.setPushKey(kKey, true);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/push";
    SnapshotStore store;
    CommandQueue queue;
    // The first exchange of a freshly started agent whose clock is
    // `offsetMs` off (one push: the pause after it is long).
    auto firstPush = [&](int64_t offsetMs, int marker, std::string &error) {
        MetricsSnapshot snap;
        snap.host = "web1";
        snap.sys.procsRunning = marker;
        store.publish(snap);
        DataPusher pusher(&store, &queue);
        pusher.printFailures = false;
        pusher.clockOffsetMs = offsetMs;
        EXPECT_TRUE(pusher.start(url, kKey, 60000, err));
        waitFor(
            [&] { return !pusher.lastOk.load() || relayStore.get().sys.procsRunning == marker; });
        pusher.stop();
        error = pusher.lastError();
        return pusher.lastOk.load();
    };
    const int64_t hour = 3600 * 1000;
    std::string error;
    EXPECT_FALSE(firstPush(hour, 1, error));
    EXPECT_EQ(error, "relay refused the push as stale: check this machine's clock (sent 3600 s "
                     "ahead of the relay's clock)");
    EXPECT_TRUE(firstPush(90 * 1000, 2, error)) << error << ": 90 s ahead is within the tolerance";
    EXPECT_EQ(relayStore.get().sys.procsRunning, 2);
    // Set right: its sequence numbers are now lower than the ones it sent.
    EXPECT_TRUE(firstPush(0, 3, error)) << error;
    EXPECT_EQ(relayStore.get().sys.procsRunning, 3);
    EXPECT_FALSE(firstPush(-hour, 4, error));
    EXPECT_EQ(error, "relay refused the push as stale: check this machine's clock (sent 3600 s "
                     "behind the relay's clock)");
    EXPECT_EQ(relayStore.get().sys.procsRunning, 3);
}

TEST(Pusher, StopDuringAStalledExchangeReturnsQuickly) {
    // A relay that accepts but never answers.
    int port = 0;
    int listener = listenLoopback(4, port);
    ASSERT_GE(listener, 0);
    SnapshotStore store;
    CommandQueue queue;
    DataPusher pusher(&store, &queue);
    std::string err;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(pusher.start("http://127.0.0.1:" + std::to_string(port), kKey, 50, err));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto start = Clock::now();
    pusher.stop();
    EXPECT_LT(msSince(start), 400);
    // A stop is not a failure to report.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(pusher.lastOk.load());
    close(listener);
}

} // namespace
