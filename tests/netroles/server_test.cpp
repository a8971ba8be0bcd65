/*
 * Exercises the HTTP server over real loopback sockets, with the server running inside the test
 * process. The fixture publishes a known snapshot, starts the server on a port chosen at bind
 * time, and sends requests either through the curl command line or as hand-written bytes. Tables
 * of cases drive the parameterised tests for routes, malformed input and connection reuse. Single
 * tests cover pushes, time bounds, stopping and restarting, and open descriptors. A push travels
 * from a sealed gzip frame through the server into the snapshot store or the host store, and the
 * tests then read it back through the stores or the GET routes.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/host_store.h"
#include "net/json_document.h"
#include "net/json_value.h"
#include "net/server.h"
#include "net_test_util.h"

using namespace nettest;

namespace {

// Baseline that the tests compare against. The time of 1234 is far in the past, so a stored
// snapshot with a later time shows that the server stamped its own. The memory total of 1000 comes
// out of the metrics route as 1024000, which is 1000 times 1024.
MetricsSnapshot sampleSnapshot() {
    MetricsSnapshot s;
    s.host = "srvhost";
    s.version = "0.10.2";
    s.time = 1234;
    s.sys.mem.total = 1000;
    return s;
}

// Gives each test its own stores and a server that is not started yet. Tests that change bounds or
// flags on the server can therefore do so before they call startServer.
class ServerTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros need it. A fatal failure leaves only this helper, not
    // the test that called it. The snapshot is published first, so that even the first request
    // finds data.
    void startServer(const std::string &token) {
        store.publish(sampleSnapshot());
        std::string err;
        // Port 0 lets the system pick a free port, so the tests do not depend on a fixed one. The
        // real number can be read from server.port once start has succeeded.
        ASSERT_TRUE(server.start("127.0.0.1", 0, token, err)) << err;
        ASSERT_GT(server.port, 0);
        base = "http://127.0.0.1:" + std::to_string(server.port);
    }
    // curl's verbose-free output with the reply head (-i) for one request.
    std::string curl(const std::string &args) {
        // The arguments pass through a shell, so callers put single quotes around URLs and header
        // values. Error output is merged into the result, and the five second limit keeps a stuck
        // server from hanging the run.
        return runCommand("curl -s -i --max-time 5 " + args + " 2>&1");
    }
    // The extra text must consist of whole header lines, each ending in CRLF, because the blank
    // line that closes the head is appended straight after it. With no extra text the request ends
    // in "Host: x", CRLF, CRLF.
    std::string get(const std::string &path, const std::string &extra = "") {
        return roundTrip(server.port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n");
    }

    SnapshotStore store;
    HostStore hosts;
    // Declared after both stores because it holds pointers to them. Members are destroyed in
    // reverse order, so the server goes away while the stores still exist.
    HttpServer server{&store, &hosts};
    std::string base;
};

// One request and the answer it must get. The server token is part of the case, since the same
// path answers differently with and without one.
struct RouteCase {
    const char *name;
    const char *token; // server token
    const char *args;  // curl arguments before the URL
    const char *path;
    const char *status;
    const char *body; // expected body, or "" to skip the comparison
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it, a failing case would be printed as raw bytes instead of its name.
void PrintTo(const RouteCase &c, std::ostream *os) {
    *os << c.name;
}

class ServerRoutes : public ServerTest, public ::testing::WithParamInterface<RouteCase> {};

// Starts a fresh server for each case, so no token or connection carries over from one to the
// next. Error replies must be JSON as well, hence the content type check for all cases.
TEST_P(ServerRoutes, AnswersWithTheDocumentedStatusAndBody) {
    const RouteCase &c = GetParam();
    startServer(c.token);
    // The single quotes keep the shell from treating the question mark in "/api?x=1" as a file
    // name pattern.
    std::string reply = curl(std::string(c.args) + " '" + base + c.path + "'");
    EXPECT_EQ(statusLine(reply), c.status) << reply;
    // Tests the first character, so an empty expected body skips the comparison. The cases
    // answered with 200 use this, because their body is a whole snapshot.
    if (*c.body) {
        EXPECT_EQ(bodyOf(reply), c.body);
    }
    EXPECT_NE(reply.find("Content-Type: application/json\r\n"), std::string::npos);
    // curl keeps HTTP/1.1 connections: the server keeps those whose request
    // it read whole and closes the others.
    EXPECT_TRUE(reply.find("\r\nConnection: keep-alive\r\n\r\n") != std::string::npos ||
                reply.find("\r\nConnection: close\r\n\r\n") != std::string::npos)
        << reply;
}

// Case names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Some cases pin the order of checks: with a token set, an unknown path without a
// credential gets 404 and not 401, so the route is looked up before the token. A push to "/ingest"
// gets 401 even on a server without a read token, because no push key was set.
INSTANTIATE_TEST_SUITE_P(
    Curl, ServerRoutes,
    ::testing::Values(
        RouteCase{"root", "", "", "/", "HTTP/1.1 200 OK", ""},
        RouteCase{"api_v1", "", "", "/api/v1", "HTTP/1.1 200 OK", ""},
        RouteCase{"trailing_slash", "", "", "/api/", "HTTP/1.1 404 Not Found",
                  R"({"error":"not found"})"},
        RouteCase{"query_string", "", "", "/api?x=1", "HTTP/1.1 404 Not Found",
                  R"({"error":"not found"})"},
        RouteCase{"unknown_path_no_token_check", "tok", "", "/nothing-here",
                  "HTTP/1.1 404 Not Found", R"({"error":"not found"})"},
        RouteCase{"delete", "", "-X DELETE", "/api", "HTTP/1.1 400 Bad Request",
                  R"({"error":"bad request"})"},
        RouteCase{"post_on_api", "", "-X POST -d x", "/api", "HTTP/1.1 400 Bad Request",
                  R"({"error":"bad request"})"},
        RouteCase{"put_on_push", "", "-X PUT -d x", "/push", "HTTP/1.1 400 Bad Request",
                  R"({"error":"bad request"})"},
        RouteCase{"no_credential", "tok", "", "/api", "HTTP/1.1 401 Unauthorized",
                  R"({"error":"unauthorized"})"},
        // The scheme is case-insensitive and blanks around the value are
        // optional; the scheme word itself and the blank after it are not.
        RouteCase{"lower_case_scheme", "tok", "-H 'Authorization: bearer tok'", "/api",
                  "HTTP/1.1 200 OK", ""},
        RouteCase{"no_space_after_colon", "tok", "-H 'Authorization:Bearer tok'", "/api",
                  "HTTP/1.1 200 OK", ""},
        RouteCase{"blanks_between_scheme_and_token", "tok", "-H 'Authorization: BEARER 	 tok '",
                  "/api", "HTTP/1.1 200 OK", ""},
        RouteCase{"other_scheme", "tok", "-H 'Authorization: Basic tok'", "/api",
                  "HTTP/1.1 401 Unauthorized", R"({"error":"unauthorized"})"},
        RouteCase{"no_blank_after_scheme", "tok", "-H 'Authorization: Bearertok'", "/api",
                  "HTTP/1.1 401 Unauthorized", R"({"error":"unauthorized"})"},
        RouteCase{"one_char_changed", "tok", "-H 'Authorization: Bearer tak'", "/api",
                  "HTTP/1.1 401 Unauthorized", R"({"error":"unauthorized"})"},
        RouteCase{"token_prefix_only", "tok", "-H 'Authorization: Bearer to'", "/api",
                  "HTTP/1.1 401 Unauthorized", R"({"error":"unauthorized"})"},
        RouteCase{"right_token", "tok", "-H 'Authorization: Bearer tok'", "/api", "HTTP/1.1 200 OK",
                  ""},
        RouteCase{"right_token_gzip", "tok", "-H 'Authorization: Bearer tok' --compressed",
                  "/api/gz", "HTTP/1.1 200 OK", ""},
        RouteCase{"push_with_transfer_encoding", "", "-X POST -H 'Transfer-Encoding: chunked' -d x",
                  "/push", "HTTP/1.1 400 Bad Request", R"({"error":"bad request"})"},
        RouteCase{"push_refused_without_key", "", "--data-binary 0123456789", "/ingest",
                  "HTTP/1.1 401 Unauthorized", R"({"error":"unauthorized"})"}),
    [](const ::testing::TestParamInfo<RouteCase> &info) { return info.param.name; });

// Checks that the plain and gzip routes carry the same bytes, once with curl doing the
// decompression and once by inflating the raw body here.
TEST_F(ServerTest, ServesTheStoreAsJsonAndGzip) {
    startServer("");
    std::string plain = bodyOf(curl("'" + base + "/api'"));
    // Compares against the serialiser's own output, so the route may not add, drop or reorder
    // anything.
    EXPECT_EQ(plain, snapshotToJson(store.get()));

    // With this option curl asks for compression and inflates the body, but still prints the
    // header as received. Both the encoding and the plain text can thus be checked in one reply.
    std::string decoded = curl("--compressed '" + base + "/api/gz'");
    EXPECT_NE(decoded.find("Content-Encoding: gzip\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(decoded), plain);

    // Without --compressed the body is the gzip stream itself.
    std::string raw = bodyOf(get("/gz"));
    // Guards the two index operations below, which would read past the end of a shorter body.
    ASSERT_GE(raw.size(), 2u);
    // A gzip stream starts with the bytes 1F 8B. The cast is needed because plain char may be
    // signed, and 0x8B would then compare as a negative number.
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8B);
    std::string inflated;
    ASSERT_TRUE(gzipDecompress(raw, inflated));
    EXPECT_EQ(inflated, plain);

    // Each request serialises the store afresh.
    MetricsSnapshot next = sampleSnapshot();
    // Only the host name changes, so finding the new name in the reply proves that the body was
    // not kept from the earlier requests.
    next.host = "renamed";
    store.publish(next);
    EXPECT_NE(bodyOf(get("/api")).find("\"renamed\""), std::string::npos);
}

// Pins that a HEAD reply states a length of zero rather than the size a GET would have, while
// still naming the gzip encoding.
TEST_F(ServerTest, HeadOnGzipPathHasZeroLengthAndEncodingButNoBody) {
    startServer("");
    std::string reply = roundTrip(server.port, "HEAD /api/gz HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_NE(reply.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_NE(reply.find("Content-Encoding: gzip\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(reply), "");
    // curl agrees that the reply is complete.
    std::string viaCurl = curl("-I '" + base + "/api/gz'");
    EXPECT_EQ(statusLine(viaCurl), "HTTP/1.1 200 OK");
}

// EXPECT_STREQ compares the characters. A plain equality check on these pointers would compare
// addresses.
TEST(ServerReason, KnowsFourPhrasesAndCallsTheRestInternalServerError) {
    const std::pair<int, const char *> cases[] = {{200, "OK"},
                                                  {400, "Bad Request"},
                                                  {401, "Unauthorized"},
                                                  {404, "Not Found"},
                                                  {500, "Internal Server Error"}};
    for (const auto &[status, phrase] : cases) EXPECT_STREQ(httpReasonPhrase(status), phrase);
}

TEST_F(ServerTest, StartReportsBindFailuresAndChosenPort) {
    // A port this test occupies with a listener on every interface.
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero initialisation leaves the address at "any interface" and the port at 0, so the system
    // picks a free port for the holder.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t len = sizeof a;
    // Reads back the port the system picked. It arrives in network byte order, hence the ntohs
    // below.
    getsockname(holder, reinterpret_cast<sockaddr *>(&a), &len);
    const int taken = ntohs(a.sin_port);

    // The error is a std::string because some of the expected messages contain the occupied port,
    // which is known only at run time.
    struct BadStart {
        std::string bind;
        int port;
        std::string err;
    };
    // An empty bind address must be reported as 0.0.0.0. Port 70000 lies above the largest TCP
    // port, 65535, and has to be refused rather than cut down to 16 bits. Host names are not
    // resolved, so even "localhost" is invalid.
    const BadStart cases[] = {
        {"", taken, "bind(0.0.0.0:" + std::to_string(taken) + ") failed: Address already in use"},
        {"0.0.0.0", taken,
         "bind(0.0.0.0:" + std::to_string(taken) + ") failed: Address already in use"},
        {"127.0.0.1", 70000, "bind(127.0.0.1:70000) failed: port out of range"},
        {"1.2.3", 0, "invalid bind address: 1.2.3"},
        {"localhost", 0, "invalid bind address: localhost"},
        {"255.255.255.255", 0, "invalid bind address: 255.255.255.255"},
    };
    // All cases use the same server object, so a failed start must leave it inactive and ready for
    // another attempt. The successful start further down depends on that.
    for (const BadStart &c : cases) {
        std::string err;
        EXPECT_FALSE(server.start(c.bind, c.port, "", err)) << c.bind;
        EXPECT_EQ(err, c.err);
        EXPECT_FALSE(server.active.load());
    }
    close(holder);

    std::string err;
    // A star is accepted as the bind address, and port 0 again leaves the choice to the system.
    ASSERT_TRUE(server.start("*", 0, "", err)) << err;
    EXPECT_TRUE(server.active.load());
    const int chosen = server.port;
    EXPECT_GT(chosen, 0);
    // Already running: arguments are ignored.
    EXPECT_TRUE(server.start("127.0.0.1", 1, "x", err));
    EXPECT_EQ(server.port, chosen);
    // Sent without a credential, so a 200 also shows that the token "x" from the ignored second
    // start did not take effect.
    EXPECT_EQ(statusLine(get("/api")), "HTTP/1.1 200 OK");
    server.stop();
    EXPECT_FALSE(server.active.load());
    // A failed connection proves that stop closed the listening socket and did not merely clear
    // the active flag.
    EXPECT_EQ(connectLoopback(chosen), -1);

    // Off and on again on the same port right away, with closed connections
    // of the first run still in TIME_WAIT.
    ASSERT_TRUE(server.start("127.0.0.1", chosen, "", err)) << err;
    EXPECT_EQ(statusLine(get("/api")), "HTTP/1.1 200 OK");
}

// Follows a push the whole way: seal a snapshot, post it, open the sealed reply with the same key,
// then look at what the store holds. The read token is set to show that push paths do not ask for
// it.
TEST_F(ServerTest, PushWithTheRightKeyIsPublishedAndAnsweredWithSealedEmptyList) {
    startServer("readtoken");
    const crypto::Key key = crypto::sha256(std::string("shared"));
    // Set after the start, so the key has to take effect on a server that is already running.
    server.setPushKey(key, true);

    MetricsSnapshot pushed = sampleSnapshot();
    pushed.host = "pusher-host";
    // The sender reports a failure on purpose. The checks at the end of the loop expect ok to be
    // true and the error to be empty, so these two values must not be taken over from the pushed
    // data.
    pushed.ok = false;
    pushed.error = "remote said no";
    std::string frame;
    ASSERT_TRUE(sealGzip(key, snapshotToJson(pushed), frame));

    // A pusher that asks for the plain form gets its reply without gzip,
    // naming the request it answers by its nonce; any other gets the empty
    // list in the gzip form, exactly as the push protocol has it.
    struct Case {
        const char *path;
        const char *extraHeader;
        bool plain;
    };
    // Three paths accept a push. The reply header is matched without regard to case in its name or
    // value, and extra blanks before the value are allowed. A value other than plain leaves the
    // reply in the gzip form.
    const Case cases[] = {
        {"/push", "", false},
        {"/ingest", "", false},
        {"/", "", false},
        {"/push", "Tarn-Reply: plain\r\n", true},
        {"/ingest", "tarn-reply:  PLAIN\r\n", true},
        {"/push", "Tarn-Reply: gzip\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.extraHeader);
        // A frame is taken once: each request carries a fresh one.
        ASSERT_TRUE(sealGzip(key, snapshotToJson(pushed), frame));
        // Puts the baseline back, so that the pushed host name found below can only come from this
        // round's request.
        store.publish(sampleSnapshot());
        // No bearer token on push paths: the frame is the credential.
        std::string reply =
            roundTrip(server.port, std::string("POST ") + c.path + " HTTP/1.1\r\nContent-Length: " +
                                       std::to_string(frame.size()) + "\r\n" + c.extraHeader +
                                       "\r\n" + frame);
        ASSERT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
        // The compression lies inside the sealed body, so the HTTP header does not mention it.
        EXPECT_EQ(reply.find("Content-Encoding"), std::string::npos);
        std::string opened, json;
        ASSERT_TRUE(crypto::open(key, bodyOf(reply), opened));
        if (c.plain) {
            // The nonce is taken from the frame sent in this round, so a reply that belongs to
            // another request would not match.
            EXPECT_EQ(opened, R"({"commands":[],"nonce":")" + frameNonceHex(frame) + "\"}");
        } else {
            ASSERT_TRUE(gzipDecompress(opened, json)) << "not gzip data";
            EXPECT_EQ(json, R"({"commands":[]})");
        }
        MetricsSnapshot got = store.get();
        EXPECT_EQ(got.host, "pusher-host");
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.error, "");
        // The pushed snapshot carries 1234 as well, so a larger value means the stored time was
        // not the sender's.
        EXPECT_GT(got.time, 1234);
    }
}

// Each kind of bad body must get the same status and text, whether pushes are enabled or not, so
// the answer does not reveal which check failed.
TEST_F(ServerTest, RefusesPushesItCannotOpen) {
    startServer("");
    const crypto::Key key = crypto::sha256(std::string("shared"));
    const crypto::Key other = crypto::sha256(std::string("other"));
    std::string wrongKey, notSnapshot, damaged;
    ASSERT_TRUE(sealGzip(other, snapshotToJson(sampleSnapshot()), wrongKey));
    // Sealed with the right key, so it opens correctly, but it holds a JSON array instead of a
    // snapshot object.
    ASSERT_TRUE(sealGzip(key, "[1,2]", notSnapshot));
    ASSERT_TRUE(sealGzip(key, snapshotToJson(sampleSnapshot()), damaged));
    // Flips the lowest bit of one byte in the middle of the frame, which is enough for the frame
    // to be refused even though its length is unchanged.
    damaged[damaged.size() / 2] ^= 1;

    for (bool enabled : {false, true}) {
        server.setPushKey(key, enabled);
        for (const std::string &body : {std::string("garbage"), wrongKey, notSnapshot, damaged}) {
            std::string reply =
                roundTrip(server.port, "POST /push HTTP/1.1\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\n\r\n" + body);
            EXPECT_EQ(statusLine(reply), "HTTP/1.1 401 Unauthorized");
            EXPECT_EQ(bodyOf(reply), R"({"error":"unauthorized"})");
        }
    }
    // The baseline must still be there, so none of the refused bodies reached the store.
    EXPECT_EQ(store.get().host, "srvhost");
}

// The request is a std::string because some cases need generated padding and one contains a NUL
// byte.
struct RawCase {
    const char *name;
    std::string request;
    const char *status; // "" when the server must close without a reply
};

void PrintTo(const RawCase &c, std::ostream *os) {
    *os << c.name;
}

class ServerRawInput : public ServerTest, public ::testing::WithParamInterface<RawCase> {};

// Sends the bytes as they are, reads until the server closes, then makes a normal request on a new
// connection. That last request shows that the bad input did not stop the server from working.
TEST_P(ServerRawInput, AnswersOrClosesThenServesTheNextRequest) {
    const RawCase &c = GetParam();
    startServer("");
    // With a key enabled, the 401 for the garbage push comes from the frame itself and not from
    // pushes being switched off.
    server.setPushKey(crypto::sha256(std::string("k")), true);
    int s = connectLoopback(server.port);
    ASSERT_GE(s, 0);
    sendText(s, c.request);
    // Half-close: the server sees the end of the request at once instead of
    // waiting out its read bound.
    shutdown(s, SHUT_WR);
    bool closed = false;
    std::string reply = readAll(s, 8000, &closed);
    close(s);
    EXPECT_TRUE(closed);
    // When no reply is expected, the status line of the empty text must be empty too. The message
    // is cut to 200 characters to keep failures readable.
    EXPECT_EQ(statusLine(reply), c.status) << reply.substr(0, 200);
    EXPECT_EQ(statusLine(get("/api")), "HTTP/1.1 200 OK");
}

// An expected status of "" means the server closes silently, as it does for a head or body that
// stops short. The length 16777217 is one more than 16 times 1024 times 1024. The NUL case passes
// its size of 29 explicitly, because a string built from a plain literal would end at the NUL.
// Line ends may be CRLF, bare LF or a mix, but a repeated length is refused even when both values
// agree.
INSTANTIATE_TEST_SUITE_P(
    Raw, ServerRawInput,
    ::testing::Values(
        RawCase{"head_over_limit", "GET /api HTTP/1.1\r\nX: " + std::string(17000, 'a'),
                "HTTP/1.1 431 Request Header Fields Too Large"},
        RawCase{"blank_line_beyond_limit",
                "GET /api HTTP/1.1\r\nX: " + std::string(17500, 'a') + "\r\n\r\n",
                "HTTP/1.1 431 Request Header Fields Too Large"},
        RawCase{"no_space_in_request_line", "GARBAGE\r\n\r\n", ""},
        RawCase{"closes_mid_head", "GET /api HTTP/1.1\r\nHost:", ""},
        RawCase{"push_without_length", "POST /push HTTP/1.1\r\nHost: x\r\n\r\n",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"push_length_too_big", "POST /push HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"push_length_negative", "POST /push HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"push_length_overflows",
                "POST /push HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"push_garbage_body", "POST /push HTTP/1.1\r\nContent-Length: 7\r\n\r\ngarbage",
                "HTTP/1.1 401 Unauthorized"},
        RawCase{"push_length_without_digits", "POST /push HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"push_length_with_letters",
                "POST /push HTTP/1.1\r\nContent-Length: 4abc\r\n\r\nxxxx",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"two_equal_lengths",
                "POST /push HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\nxxxx",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"two_different_lengths",
                "POST /push HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 2\r\n\r\nxxxx",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"length_and_transfer_encoding",
                "POST /push HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
                "0\r\n\r\n",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"transfer_encoding_on_get", "GET /api HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"blank_before_colon", "GET /api HTTP/1.1\r\nContent-Length : 0\r\n\r\n",
                "HTTP/1.1 400 Bad Request"},
        RawCase{"bare_line_feeds", "GET /api HTTP/1.1\nHost: x\n\n", "HTTP/1.1 200 OK"},
        RawCase{"mixed_line_ends", "GET /api HTTP/1.1\r\nHost: x\n\r\n", "HTTP/1.1 200 OK"},
        RawCase{"push_body_short_then_closes",
                "POST /push HTTP/1.1\r\nContent-Length: 50\r\n\r\nab", ""},
        RawCase{"header_name_case", "GET /api HTTP/1.1\r\nCONTENT-LENGTH: 0\r\n\r\n",
                "HTTP/1.1 200 OK"},
        RawCase{"lower_case_method", "get /api HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        RawCase{"request_line_without_version", "GET /api\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        RawCase{"http_1_0", "GET /api HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        RawCase{"unknown_version", "GET /api HTTP/9.9\r\n\r\n",
                "HTTP/1.1 505 HTTP Version Not Supported"},
        RawCase{"nul_in_a_header", std::string("GET /api HTTP/1.1\r\nX: a\0b\r\n\r\n", 29),
                "HTTP/1.1 400 Bad Request"},
        RawCase{"two_authorizations",
                "GET /api HTTP/1.1\r\nAuthorization: Bearer a\r\nAuthorization: Bearer b\r\n\r\n",
                "HTTP/1.1 400 Bad Request"}),
    [](const ::testing::TestParamInfo<RawCase> &info) { return info.param.name; });

// Opens a connection and stays silent. The 9000 ms read is the upper limit for the server to hang
// up, and the lower check of 4500 ms makes sure it did not do so at once.
TEST_F(ServerTest, ClientThatSendsNothingIsDroppedAfterTheWaitBound) {
    startServer("");
    int idle = connectLoopback(server.port);
    auto start = Clock::now();
    bool closed = false;
    std::string reply = readAll(idle, 9000, &closed);
    close(idle);
    EXPECT_TRUE(closed);
    EXPECT_EQ(reply, "");
    EXPECT_GE(msSince(start), 4500);
    EXPECT_EQ(statusLine(get("/api")), "HTTP/1.1 200 OK");
}

// A client that keeps sending single bytes must not extend its time. The bound covers the whole
// head, not the gap between bytes, and a second client has to be served soon after it expires.
TEST_F(ServerTest, TricklingClientIsDroppedAtTheHeadBoundAndTheNextIsServed) {
    startServer("");
    int slow = connectLoopback(server.port);
    ASSERT_GE(slow, 0);
    // Written by the thread and read by the test. The start value of -1 for the time fails the
    // range check if the server never closed the connection. The reply text needs no atomic,
    // because it is read only after the join.
    std::atomic<bool> slowClosed{false};
    std::atomic<int> slowClosedAtMs{-1};
    std::string slowReply;
    auto start = Clock::now();
    std::thread trickle([&] {
        const std::string head =
            "GET /api HTTP/1.1\r\nHost: x\r\nX-Pad: aaaaaaaaaaaaaaaaaaaaaa\r\n\r\n";
        // Sends one byte and then listens for up to two seconds, which both sets the pace and
        // notices a close. The head has about sixty bytes, so sending all of it would take around
        // two minutes, far longer than the bound.
        for (char ch : head) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return. Otherwise
            // SIGPIPE could end the whole test process.
            if (send(slow, &ch, 1, MSG_NOSIGNAL) != 1) break;
            bool closed = false;
            std::string got = readAll(slow, 2000, &closed);
            slowReply += got;
            if (closed) {
                slowClosedAtMs = msSince(start);
                slowClosed = true;
                return;
            }
        }
    });
    // A well-formed request queued behind the slow client.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int next = connectLoopback(server.port);
    ASSERT_GE(next, 0);
    sendText(next, "GET /api HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string reply = readReply(next, 15000);
    const int servedAtMs = msSince(start);
    close(next);
    // The thread still uses the slow socket, so it must finish before the descriptor is closed.
    trickle.join();
    close(slow);

    EXPECT_TRUE(slowClosed.load());
    EXPECT_EQ(slowReply, "");
    // The window lies around the 10 second head bound and leaves room for scheduling delays.
    EXPECT_GE(slowClosedAtMs.load(), 9500);
    EXPECT_LE(slowClosedAtMs.load(), 12500);
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    // Served right after the slow client was dropped.
    EXPECT_LE(servedAtMs, 11000);
}

TEST_F(ServerTest, TricklingPushBodyIsDroppedAtTheBodyBound) {
    // Shortened bounds; the real ones (10 s head, 30 s body) are exercised
    // above for the head.
    server.headDeadlineMs = 1000;
    server.pushBodyDeadlineMs = 2500;
    // The whole-body bound alone (the rate rule would end it sooner).
    server.minBodyRate = 0;
    startServer("");
    const crypto::Key key = crypto::sha256(std::string("k"));
    server.setPushKey(key, true);
    std::string frame;
    ASSERT_TRUE(sealGzip(key, snapshotToJson(sampleSnapshot()), frame));
    // The client asks to close, so that the end of the exchange shows.
    const std::string head = "POST /push HTTP/1.1\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(frame.size()) + "\r\n\r\n";

    // The same body is sent at two speeds: without pauses it must be answered, and with 400 ms
    // between bytes it must be dropped.
    struct Run {
        int pauseMs; // between body bytes after the first half
        bool answered;
    };
    // At 400 ms a byte only about six bytes fit into the 2500 ms bound, so the slow run never
    // completes its frame. It can therefore reuse the frame that the first run already delivered.
    for (const Run &r : {Run{0, true}, Run{400, false}}) {
        int s = connectLoopback(server.port);
        ASSERT_GE(s, 0);
        auto start = Clock::now();
        // The head goes out complete with the first half of the body, so the head bound is met and
        // only the body bound can end the exchange.
        sendText(s, head + frame.substr(0, frame.size() / 2));
        bool closed = false;
        std::string reply;
        for (size_t i = frame.size() / 2; i < frame.size() && !closed; ++i) {
            // Waits for the pause while watching for a close, which ends the loop early. With a
            // pause of 0 this is just a quick look.
            reply += readAll(s, r.pauseMs, &closed);
            if (!closed) sendText(s, frame.substr(i, 1));
        }
        reply += readAll(s, 4000, &closed);
        close(s);
        EXPECT_TRUE(closed);
        if (r.answered) {
            EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
        } else {
            EXPECT_EQ(reply, "");
            // Allows a little less than the 2500 ms bound and up to two seconds more, so the drop
            // can be tied to the body bound.
            EXPECT_GE(msSince(start), 2300);
            EXPECT_LE(msSince(start), 4500);
        }
    }
    EXPECT_EQ(statusLine(get("/api")), "HTTP/1.1 200 OK");
}

// The unfinished head keeps the server waiting for more input. Stopping must interrupt that wait:
// one second is far below the 10 second head bound.
TEST_F(ServerTest, StopDuringASlowClientReturnsQuickly) {
    startServer("");
    int idle = connectLoopback(server.port);
    sendText(idle, "GET /api HTTP/1.1\r\n");
    // Gives the server time to accept the connection and start reading, so that stop really meets
    // a client in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    server.stop();
    EXPECT_LT(msSince(start), 1000);
    EXPECT_FALSE(server.active.load());
    close(idle);
}

// A request, its status, and whether the connection survives it. Status and survival are
// independent: a 404 can keep the connection and a 200 can end it.
struct KeepCase {
    const char *name;
    std::string request;
    const char *status;
    bool kept; // the connection serves another request after the reply
};

void PrintTo(const KeepCase &c, std::ostream *os) {
    *os << c.name;
}

class ServerKeepAlive : public ServerTest, public ::testing::WithParamInterface<KeepCase> {};

// Checks the Connection header and then the behaviour it promises: a kept connection must answer a
// second request on the same socket, and a closed one must deliver nothing more and end.
TEST_P(ServerKeepAlive, KeepsTheConnectionUnlessTheClientOrTheRequestEndsIt) {
    const KeepCase &c = GetParam();
    startServer("");
    int s = connectLoopback(server.port);
    ASSERT_GE(s, 0);
    sendText(s, c.request);
    const std::string reply = readReply(s, 5000);
    EXPECT_EQ(statusLine(reply), c.status) << reply;
    if (c.kept) {
        EXPECT_NE(reply.find("\r\nConnection: keep-alive\r\n\r\n"), std::string::npos) << reply;
        sendText(s, "GET /api HTTP/1.1\r\n\r\n");
        EXPECT_EQ(statusLine(readReply(s, 5000)), "HTTP/1.1 200 OK");
    } else {
        EXPECT_NE(reply.find("\r\nConnection: close\r\n\r\n"), std::string::npos) << reply;
        bool closed = false;
        EXPECT_EQ(readAll(s, 5000, &closed), "");
        EXPECT_TRUE(closed);
    }
    close(s);
}

// HTTP/1.1 keeps the connection by default and HTTP/1.0 only on request. A refused push is kept
// when its body was read whole, since the next request then starts at a known place. A GET with a
// body is answered but closed.
INSTANTIATE_TEST_SUITE_P(
    Raw, ServerKeepAlive,
    ::testing::Values(
        KeepCase{"http11", "GET /api HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", true},
        KeepCase{"http11_close", "GET /api HTTP/1.1\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK", false},
        KeepCase{"http10", "GET /api HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", false},
        KeepCase{"http10_keep_alive", "GET /api HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
                 "HTTP/1.1 200 OK", true},
        KeepCase{"not_found", "GET /nope HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", true},
        KeepCase{"refused_push_read_whole", "POST /push HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
                 "HTTP/1.1 401 Unauthorized", true},
        KeepCase{"other_method", "DELETE /api HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", false},
        KeepCase{"get_with_a_body", "GET /api HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
                 "HTTP/1.1 200 OK", false},
        KeepCase{"push_without_length", "POST /push HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request",
                 false}));

// Requests sent one behind the other are answered in order; bytes behind a
// request that are no request end the connection without a reply.
TEST_F(ServerTest, RequestsSentTogetherAreAnsweredInOrderAndGarbageEndsTheConnection) {
    // The statuses list the expected replies in order. Input that must not be answered has no
    // entry there.
    struct Case {
        const char *name;
        std::string sent;
        std::vector<std::string> statuses;
    };
    // In the push cases the next request follows the three body bytes directly, as in "abcGET".
    // The server must end the body after exactly three bytes and treat the rest as the start of a
    // new request.
    const Case cases[] = {
        {"two gets",
         "GET /api HTTP/1.1\r\n\r\nGET /nope HTTP/1.1\r\nConnection: close\r\n\r\n",
         {"HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found"}},
        {"push then get",
         "POST /push HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /api HTTP/1.1\r\n\r\n",
         {"HTTP/1.1 401 Unauthorized", "HTTP/1.1 200 OK"}},
        {"push then garbage",
         "POST /push HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGARBAGE\r\n\r\n",
         {"HTTP/1.1 401 Unauthorized"}},
    };
    startServer("");
    for (const Case &c : cases) {
        int s = connectLoopback(server.port);
        ASSERT_GE(s, 0);
        sendText(s, c.sent);
        // Not every case asks for a close, so the end of input is what lets the server finish the
        // connection after its last reply.
        shutdown(s, SHUT_WR);
        bool closed = false;
        std::string got = readAll(s, 5000, &closed);
        close(s);
        EXPECT_TRUE(closed) << c.name;
        // Takes whole replies off the front of the received text one at a time. A length of 0
        // means that no complete reply is left, and erasing then would make no progress.
        for (const std::string &status : c.statuses) {
            const size_t n = wholeReplyLength(got);
            ASSERT_GT(n, 0u) << c.name << ": " << got;
            EXPECT_EQ(statusLine(got), status) << c.name;
            got.erase(0, n);
        }
        // Anything left over would be a reply too many, for example one to the garbage.
        EXPECT_EQ(got, "") << c.name;
    }
}

TEST_F(ServerTest, AKeptConnectionWithoutANextRequestIsClosedAtTheIdleBound) {
    // Shortened before the start so that the test does not have to wait for the normal idle time.
    server.keepIdleMs = 200;
    startServer("");
    int s = connectLoopback(server.port);
    ASSERT_GE(s, 0);
    sendText(s, "GET /api HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusLine(readReply(s, 5000)), "HTTP/1.1 200 OK");
    bool closed = false;
    EXPECT_EQ(readAll(s, 5000, &closed), "");
    EXPECT_TRUE(closed);
    close(s);
    // Counted before the socket is closed.
    EXPECT_EQ(server.stats.closedBy(CloseReason::IdleTimeout), 1u);
}

// Compares the number of open descriptors of this process before and after. The server runs in the
// same process, so a connection it failed to close would show up here.
TEST_F(ServerTest, ThousandRequestsLeaveNoDescriptorsOpen) {
    startServer("tok");
    server.setPushKey(crypto::sha256(std::string("k")), true);
    // Warm up once so lazily opened descriptors (none expected) are counted.
    EXPECT_EQ(statusLine(get("/api", "Authorization: Bearer tok\r\n")), "HTTP/1.1 200 OK");
    const int before = settledOpenFds(getpid());
    // Covers success, gzip, a missing credential, an unknown path and a refused push, since each
    // may leave through a different path in the server. A thousand rounds send each of the five
    // 200 times.
    const std::string requests[] = {
        "GET /api HTTP/1.1\r\nAuthorization: Bearer tok\r\n\r\n",
        "GET /api/gz HTTP/1.1\r\nAuthorization: Bearer tok\r\n\r\n",
        "GET /api HTTP/1.1\r\n\r\n",
        "GET /nope HTTP/1.1\r\n\r\n",
        "POST /push HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
    };
    int answered = 0;
    for (int i = 0; i < 1000; ++i)
        if (!roundTrip(server.port, requests[i % 5]).empty()) ++answered;
    EXPECT_EQ(answered, 1000);
    // The server closes a kept connection once it reads the client's end.
    EXPECT_EQ(settledOpenFds(getpid()), before);
}

} // namespace

namespace {

// Seals the snapshot anew on each call, because a frame is accepted only once. If sealing fails it
// returns an empty string, which the callers then see as a wrong status line.
std::string pushFrame(int port, const crypto::Key &key, const MetricsSnapshot &snap) {
    std::string frame;
    if (!sealGzip(key, snapshotToJson(snap), frame)) return "";
    return roundTrip(port, "POST /push HTTP/1.1\r\nContent-Length: " +
                               std::to_string(frame.size()) + "\r\n\r\n" + frame);
}

} // namespace

// Checks the access rule first, then the metrics text in its plain, compressed and HEAD forms, and
// finally a host name that was never stored.
TEST_F(ServerTest, HostRoutesShareTheTokenRuleAndMetricsAreTextInFormat004) {
    startServer("tok");
    const std::string auth = "-H 'Authorization: Bearer tok' ";
    // Sent without a credential. All three paths must refuse, including the one that names a
    // single host.
    for (const char *path : {"/metrics", "/api/hosts", "/api/hosts/srvhost"}) {
        EXPECT_EQ(statusLine(curl("'" + base + path + "'")), "HTTP/1.1 401 Unauthorized") << path;
    }
    std::string reply = curl(auth + "'" + base + "/metrics'");
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_NE(reply.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos);
    EXPECT_EQ(reply.find("Content-Encoding"), std::string::npos); // not asked for
    // The sample's memory total of 1000 appears as 1024000, so the route multiplies by 1024 to
    // give bytes.
    EXPECT_NE(bodyOf(reply).find("tarn_memory_total_bytes{host=\"srvhost\"} 1024000\n"),
              std::string::npos);

    // gzip when the client allows it; curl inflates it to the same text.
    std::string gz = curl(auth + "--compressed '" + base + "/metrics'");
    EXPECT_NE(gz.find("Content-Encoding: gzip\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(gz), bodyOf(reply));
    // A quality of 0 means that gzip is not acceptable. Merely finding the word gzip in the header
    // must not switch compression on.
    std::string refused =
        get("/metrics", "Authorization: Bearer tok\r\nAccept-Encoding: gzip;q=0\r\n");
    EXPECT_EQ(refused.find("Content-Encoding"), std::string::npos);

    std::string head =
        roundTrip(server.port, "HEAD /metrics HTTP/1.1\r\nAuthorization: Bearer tok\r\n\r\n");
    EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
    EXPECT_NE(head.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(head), "");
    EXPECT_EQ(statusLine(curl(auth + "'" + base + "/api/hosts/nobody'")), "HTTP/1.1 404 Not Found");
}

// The routes over every host are made on the maker's thread and shared:
// each answers GET, HEAD (its type, no body) and gzip, and a push shows in
// the very next read.
TEST_F(ServerTest, EachRouteOverEveryHostAnswersGetHeadAndGzipAndShowsAPushAtOnce) {
    startServer("");
    const crypto::Key key = crypto::sha256(std::string("shared"));
    server.setPushKey(key, true);
    // The last field is a printf format with a single string argument, because the metrics text
    // and the JSON routes write the host name differently.
    struct Case {
        const char *path;
        const char *type;
        const char *shows; // what the pushed host's name looks like in the body
    };
    const Case cases[] = {
        {"/metrics", "text/plain; version=0.0.4; charset=utf-8", "host=\"%s\""},
        {"/api/hosts", "application/json", "\"host\":\"%s\""},
        {"/api/fleet", "application/json", "\"host\":\"%s\""},
    };
    // Counts across all cases and is never reset, so the names run from pushed0 to pushed5. A body
    // made before the push cannot contain the name that is looked for.
    int pushed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The second round follows reads of the same path. A shared body that was kept too long
        // would still show only the first round's host.
        for (int round = 0; round < 2; ++round) {
            MetricsSnapshot s = sampleSnapshot();
            s.host = "pushed" + std::to_string(pushed++);
            ASSERT_EQ(statusLine(pushFrame(server.port, key, s)), "HTTP/1.1 200 OK");
            char shows[64];
            std::snprintf(shows, sizeof shows, c.shows, s.host.c_str());
            const std::string plain = get(c.path);
            EXPECT_EQ(statusLine(plain), "HTTP/1.1 200 OK");
            EXPECT_NE(plain.find(std::string("\r\nContent-Type: ") + c.type + "\r\n"),
                      std::string::npos);
            EXPECT_NE(bodyOf(plain).find(shows), std::string::npos) << "round " << round;
            const std::string gz = get(c.path, "Accept-Encoding: gzip\r\n");
            EXPECT_NE(gz.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos);
            std::string inflated;
            ASSERT_TRUE(gzipDecompress(bodyOf(gz), inflated));
            // The compressed form is checked separately, because it could be out of date even when
            // the plain one is current.
            EXPECT_NE(inflated.find(shows), std::string::npos);
        }
        const std::string head = roundTrip(
            server.port, std::string("HEAD ") + c.path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
        EXPECT_NE(head.find(std::string("\r\nContent-Type: ") + c.type + "\r\n"),
                  std::string::npos);
        EXPECT_NE(head.find("\r\nContent-Length: 0\r\n"), std::string::npos);
        EXPECT_EQ(bodyOf(head), "");
    }
}

// Pushes several hosts while the store keeps its own snapshot, then reads them back from the list,
// from each host's own path and from the metrics text.
TEST_F(ServerTest, EveryPushedHostIsKeptBesideTheOwnSample) {
    startServer("");
    // With this flag on, a push takes the place of the latest snapshot in the store, as the
    // earlier push test expects.
    server.pushesReplaceLatest.store(false); // as in a process that samples
    const crypto::Key key = crypto::sha256(std::string("shared"));
    server.setPushKey(key, true);
    // web1 is pushed twice, so the list must end up with two entries and not three. The digit in
    // the name also becomes the process count, which ties each stored snapshot to its host.
    for (const char *host : {"web1", "web2", "web1"}) {
        MetricsSnapshot s = sampleSnapshot();
        s.host = host;
        s.sys.procsTotal = host[3] - '0';
        EXPECT_EQ(statusLine(pushFrame(server.port, key, s)), "HTTP/1.1 200 OK") << host;
    }
    // A nameless snapshot is taken and kept nowhere; an over-long name refused.
    EXPECT_EQ(statusLine(pushFrame(server.port, key, MetricsSnapshot{})), "HTTP/1.1 200 OK");
    MetricsSnapshot longName = sampleSnapshot();
    // One character over the limit. The frame opens correctly, so the answer is 400 with its own
    // message and not the 401 given to frames that cannot be opened.
    longName.host = std::string(kMaxHostName + 1, 'n');
    std::string reply = pushFrame(server.port, key, longName);
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(bodyOf(reply), R"({"error":"bad host name"})");

    EXPECT_EQ(store.get().host, "srvhost"); // /api keeps the own sample
    jv::Value list;
    ASSERT_TRUE(jv::parse(bodyOf(get("/api/hosts")), list));
    // Only the pushed hosts are listed, not srvhost. This is an ASSERT because the lines below
    // index into the list.
    ASSERT_EQ(list.elements.size(), 2u);
    EXPECT_EQ(list.elements[0].getStr("host", ""), "web1");
    EXPECT_EQ(list.elements[1].getStr("host", ""), "web2");
    for (const char *host : {"web1", "web2"}) {
        MetricsSnapshot got;
        ASSERT_TRUE(snapshotFromJson(bodyOf(get(std::string("/api/hosts/") + host)), got));
        EXPECT_EQ(got.host, host);
        // Turns the digit back into the number that was pushed, so a mix-up between the two hosts
        // would be noticed.
        EXPECT_EQ(got.sys.procsTotal, host[3] - '0');
    }
    const std::string metrics = bodyOf(get("/metrics"));
    // Unlike the host list, the metrics text covers the server's own sample together with the
    // pushed hosts.
    for (const char *host : {"srvhost", "web1", "web2"})
        EXPECT_NE(metrics.find(std::string("tarn_info{host=\"") + host + "\""), std::string::npos);
}
