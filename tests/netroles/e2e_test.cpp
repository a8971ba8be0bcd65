// Whole-program runs: headless tarn processes as server, poller, pusher and
// the target of a relay written here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "crypto/sha256.h"
#include "metrics/host.h"
#include "net/gzip.h"
#include "net/json_document.h"
#include "net/json_value.h"
#include "net/url.h"
#include "net_test_util.h"
#include "relay.h"
#include "tarn_process.h"

using namespace nettest;

namespace {

std::string apiUrl(int port, const std::string &path = "/api") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The document served at 127.0.0.1:port, parsed; false when there is none.
bool fetchDoc(int port, jv::Value &doc, const std::string &auth = "") {
    std::string reply = roundTrip(port, "GET /api HTTP/1.1\r\n" + auth + "\r\n", 2000);
    if (statusLine(reply) != "HTTP/1.1 200 OK") return false;
    return jv::parse(bodyOf(reply), doc) && doc.kind == jv::Kind::Object;
}

bool docHas(int port, const std::string &key, const std::string &text) {
    jv::Value doc;
    return fetchDoc(port, doc) && doc.getStr(key, "\x01") == text;
}

bool docOk(int port) {
    jv::Value doc;
    if (!fetchDoc(port, doc)) return false;
    const jv::Value *ok = doc.find("ok");
    return ok && ok->kind == jv::Kind::Bool && ok->boolean;
}

std::string serving(int port) {
    return "tarn 0.10.2 serving on 127.0.0.1:" + std::to_string(port) + "\n";
}

TEST(EndToEnd, HeadlessPollerShowsTheHeadlessServer) {
    const int serverPort = freePort();
    TarnProcess server(
        {"-d", "-l", std::to_string(serverPort), "-b", "127.0.0.1", "-t", "tok", "-i", "0.1"});
    ASSERT_TRUE(server.waitForStderr(serving(serverPort))) << server.stderrText();
    EXPECT_EQ(statusLine(roundTrip(serverPort, "GET /api HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 401 Unauthorized");

    const int viewPort = freePort();
    TarnProcess viewer({"-d", "-r", "127.0.0.1:" + std::to_string(serverPort), "-t", "tok", "-l",
                        std::to_string(viewPort), "-b", "127.0.0.1"});
    ASSERT_TRUE(viewer.waitForStderr(serving(viewPort))) << viewer.stderrText();
    // The viewer's store carries the server's host once a poll succeeded
    // (its own token guards its own API as well).
    const std::string auth = "Authorization: Bearer tok\r\n";
    auto viewerDoc = [&](jv::Value &doc) { return fetchDoc(viewPort, doc, auth); };
    ASSERT_TRUE(eventually([&] {
        jv::Value doc;
        return viewerDoc(doc) && doc.getStr("host", "") == hostname();
    }));

    // Without the token the poll is refused, and that is what it shows.
    const int refusedPort = freePort();
    TarnProcess refused({"-d", "-r", "127.0.0.1:" + std::to_string(serverPort), "-l",
                         std::to_string(refusedPort), "-b", "127.0.0.1"});
    ASSERT_TRUE(refused.waitForStderr(serving(refusedPort)));
    EXPECT_TRUE(
        eventually([&] { return docHas(refusedPort, "error", "HTTP/1.1 401 Unauthorized"); }));
    EXPECT_FALSE(docOk(refusedPort));
    EXPECT_EQ(refused.interrupt(), 0);

    // The real server holds no more descriptors after 1000 requests.
    const int fdsBefore = settledOpenFds(server.pid());
    int answered = 0;
    for (int i = 0; i < 1000; ++i)
        if (!roundTrip(serverPort, i % 2 ? "GET /api/gz HTTP/1.1\r\n" + auth + "\r\n"
                                         : "GET /nope HTTP/1.1\r\n\r\n")
                 .empty())
            ++answered;
    EXPECT_EQ(answered, 1000);
    EXPECT_LE(settledOpenFds(server.pid()), fdsBefore);

    // Server gone: the viewer keeps the last data and says why it is stale.
    EXPECT_EQ(server.interrupt(), 0);
    const std::string refusedText = "connection refused to 127.0.0.1:" + std::to_string(serverPort);
    ASSERT_TRUE(eventually([&] {
        jv::Value doc;
        return viewerDoc(doc) && doc.getStr("error", "") == refusedText;
    }));
    jv::Value doc;
    ASSERT_TRUE(viewerDoc(doc));
    EXPECT_EQ(doc.getStr("host", ""), hostname());
    EXPECT_EQ(viewer.interrupt(), 0);
}

// A remote instance played by the test, so that what travels is recognisable.
std::string fakeRemoteReply(const std::string &host) {
    MetricsSnapshot s;
    s.host = host;
    s.sys.procsTotal = 4242;
    return httpReply("200 OK", snapshotToJson(s));
}

TEST(EndToEnd, HeadlessPusherFeedsAHeadlessServerSharingTheToken) {
    const int serverPort = freePort();
    TarnProcess server({"-d", "-l", std::to_string(serverPort), "-b", "127.0.0.1", "--push-token",
                        "shared", "-i", "0.1"});
    ASSERT_TRUE(server.waitForStderr(serving(serverPort))) << server.stderrText();

    const std::string url = apiUrl(serverPort, "/push");
    TarnProcess pusher({"-d", "--push", url, "--push-token", "shared", "--push-interval", "0.1"});
    ASSERT_TRUE(pusher.waitForStderr("tarn pushing to " + url + " every 0.1s\n"))
        << pusher.stderrText();
    // The pushed host is kept under its name; /api stays the server's own
    // sample, however often the server samples.
    auto pushedDoc = [&](jv::Value &doc) {
        std::string reply = roundTrip(
            serverPort, "GET " + remoteDocumentPath(hostname()) + " HTTP/1.1\r\n\r\n", 2000);
        return statusLine(reply) == "HTTP/1.1 200 OK" && jv::parse(bodyOf(reply), doc) &&
               doc.kind == jv::Kind::Object;
    };
    ASSERT_TRUE(eventually([&] {
        jv::Value doc;
        if (!pushedDoc(doc)) return false;
        const jv::Value *procs = doc.find("procs");
        return doc.getStr("host", "") == hostname() && procs && procs->getInt("total") > 0;
    }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(docHas(serverPort, "host", hostname()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(docOk(serverPort));

    // Another token: the server refuses, the pusher says so once.
    TarnProcess stranger({"-d", "--push", url, "--push-token", "wrong", "--push-interval", "0.1"});
    const std::string refusal = "tarn: push to " + url + " failed: HTTP/1.1 401 Unauthorized\n";
    ASSERT_TRUE(stranger.waitForStderr(refusal)) << stranger.stderrText();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::string text = stranger.stderrText();
    EXPECT_EQ(text.find(refusal), text.rfind(refusal)) << text;
    EXPECT_EQ(stranger.interrupt(), 0);

    EXPECT_EQ(pusher.stderrText().find("failed"), std::string::npos) << pusher.stderrText();
    EXPECT_EQ(pusher.interrupt(), 0);
    EXPECT_EQ(server.interrupt(), 0);
}

TEST(EndToEnd, TheFirstPushAndTheFirstServedDocumentCarryTheHostAndATime) {
    // The roles start only after the first sample is published; a start
    // that raced with it would show in some of these runs.
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        Relay relay("first-token");
        const int port = freePort();
        TarnProcess agent({"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "--push",
                           "http://127.0.0.1:" + std::to_string(relay.port()) + "/push",
                           "--push-token", "first-token", "-i", "30"});
        jv::Value doc;
        ASSERT_TRUE(eventually([&] { return fetchDoc(port, doc); })) << agent.stderrText();
        EXPECT_EQ(doc.getStr("host", ""), hostname());
        const jv::Value *time = doc.find("time");
        ASSERT_NE(time, nullptr);
        EXPECT_GT(time->number, 0);

        ASSERT_TRUE(eventually([&] { return relay.opened() > 0; })) << agent.stderrText();
        EXPECT_EQ(relay.firstHost(), hostname());
        EXPECT_GT(relay.firstTime(), 0);
        EXPECT_EQ(agent.interrupt(), 0);
    }
}

TEST(EndToEnd, RelayCommandsTakeEffectAndQuitEndsThePusher) {
    Relay relay("relay-token");
    Peer fake([](const Request &) { return fakeRemoteReply("commanded-remote"); });
    const std::string url = "http://127.0.0.1:" + std::to_string(relay.port()) + "/push";
    // The user lets the relay point the view at the fake remote.
    char dir[] = "/tmp/tarn-e2e-config-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    struct Gone {
        std::string path;
        ~Gone() { std::filesystem::remove_all(path); }
    } gone{dir};
    const std::string conf = std::string(dir) + "/tarn";
    mkdir(conf.c_str(), 0700);
    std::ofstream(conf + "/tarn.conf") << "relay_connect = 127.0.0.1:" << fake.port << "\n";
    TarnProcess pusher(
        {"-d", "--push", url, "--push-token", "relay-token", "--push-interval", "0.1", "-i", "0.1"},
        TARN_BINARY, dir);
    // The first exchange may carry the empty snapshot the store starts with.
    ASSERT_TRUE(eventually([&] { return relay.lastHost() == hostname(); })) << pusher.stderrText();

    // View commands, including prompting keys, run without a terminal and
    // without blocking the loop.
    const int servePort = freePort();
    relay.send(
        R"({"cmd":"key","key":"c"},{"cmd":"key","key":"s"},{"cmd":"resize","delta":-2},)"
        R"({"cmd":"theme"},{"cmd":"theme","name":"no such theme"},{"cmd":"focus","panel":"net"},)"
        R"({"cmd":"scroll","dir":"up"},{"cmd":"expand"},{"cmd":"reorder"},{"cmd":"reset_order"},)"
        R"({"cmd":"serve","port":")" +
        std::to_string(servePort) + R"(","bind":"127.0.0.1"})");
    ASSERT_TRUE(eventually([&] { return docOk(servePort); })) << pusher.stderrText();

    relay.send(R"({"cmd":"connect","target":"127.0.0.1:)" + std::to_string(fake.port) + R"("})");
    EXPECT_TRUE(eventually([&] { return docHas(servePort, "host", "commanded-remote"); }));
    // The remote's snapshots are never pushed under this machine's name:
    // the relay goes on hearing this machine (its last own sample).
    const int opened = relay.opened();
    EXPECT_TRUE(eventually([&] { return relay.opened() >= opened + 3; }));
    EXPECT_EQ(relay.lastHost(), hostname());

    relay.send(R"({"cmd":"disconnect"},{"cmd":"serve","enable":"off"})");
    EXPECT_TRUE(
        eventually([&] { return roundTrip(servePort, "GET /api HTTP/1.1\r\n\r\n").empty(); }));
    EXPECT_TRUE(eventually([&] { return relay.lastHost() == hostname(); }));

    relay.send(R"({"cmd":"quit"})");
    EXPECT_EQ(pusher.waitExit(5000), 0) << pusher.stderrText();
}

struct StartFailure {
    const char *name;
    std::vector<std::string> args;
    std::string stderrText;
};

void PrintTo(const StartFailure &c, std::ostream *os) {
    *os << c.name;
}

class HeadlessStartFailures : public ::testing::TestWithParam<StartFailure> {};

TEST_P(HeadlessStartFailures, PrintTheReasonAndExitWithStatus1) {
    const StartFailure &c = GetParam();
    TarnProcess p(c.args);
    EXPECT_EQ(p.waitExit(5000), 1);
    EXPECT_EQ(p.stderrText(), c.stderrText);
}

// A port this process keeps listening on for the whole run.
int takenPort() {
    static int port = [] {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        listen(s, 1);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
        return static_cast<int>(ntohs(a.sin_port));
    }();
    return port;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessStartFailures,
    ::testing::Values(
        StartFailure{"port_taken",
                     {"-d", "-l", std::to_string(takenPort())},
                     "tarn: serve failed: bind(0.0.0.0:" + std::to_string(takenPort()) +
                         ") failed: Address already in use\n"},
        StartFailure{"bad_bind",
                     {"-d", "-l", "1", "-b", "localhost"},
                     "tarn: serve failed: invalid bind address: localhost\n"},
        StartFailure{"bad_remote", {"-d", "-r", "box:"}, "tarn: bad remote 'box:'\n"},
        StartFailure{"https_push",
                     {"-d", "--push", "https://relay/push", "-t", "x"},
                     "tarn: push failed: invalid push URL 'https://relay/push' (http:// only in "
                     "this build)\n"},
        StartFailure{"push_without_token",
                     {"-d", "--push", "http://127.0.0.1:1/"},
                     "tarn: push failed: no token configured for push (set push_token, "
                     "serve_token or --token)\n"}),
    [](const ::testing::TestParamInfo<StartFailure> &info) { return info.param.name; });

TEST(EndToEnd, NamedPushersKeepTheirNamesAndTwoUnderOneNameAreAConflict) {
    const int relayPort = freePort();
    TarnProcess relay({"-d", "-l", std::to_string(relayPort), "-b", "127.0.0.1", "--push-token",
                       "shared", "-i", "0.1"});
    ASSERT_TRUE(relay.waitForStderr(serving(relayPort))) << relay.stderrText();
    const std::string url = apiUrl(relayPort, "/push");
    auto pusherNamed = [&](const std::string &name) {
        return std::make_unique<TarnProcess>(
            std::vector<std::string>{"-d", "--push", url, "--push-token", "shared",
                                     "--push-interval", "0.1", "--name", name});
    };
    // Two processes named alike (cloned machines), one named like the relay.
    auto cloneA = pusherNamed("cloned vm");
    auto cloneB = pusherNamed("cloned vm");
    auto twin = pusherNamed(hostname());
    auto get = [&](const std::string &path) {
        return bodyOf(roundTrip(relayPort, "GET " + path + " HTTP/1.1\r\n\r\n", 2000));
    };
    ASSERT_TRUE(eventually([&] {
        const std::string list = get("/api/hosts");
        return list.find("\"host\":\"cloned vm\",") != std::string::npos &&
               list.find("\"conflict\":2") != std::string::npos &&
               list.find("\"host\":\"" + hostname() + "\"") != std::string::npos;
    })) << get("/api/hosts");
    const std::string hosts = get("/api/hosts");
    // One entry for the name, marked; the relay's twin has its own.
    EXPECT_EQ(hosts.find("\"cloned vm\""), hosts.rfind("\"cloned vm\"")) << hosts;
    EXPECT_NE(hosts.find("\"host\":\"" + hostname() + "\""), std::string::npos) << hosts;
    // /metrics: the twin under the name, the relay's own sample marked.
    ASSERT_TRUE(eventually([&] {
        const std::string m = get("/metrics");
        return m.find("tarn_info{host=\"" + hostname() + "\",source=\"self\"") !=
                   std::string::npos &&
               m.find("tarn_info{host=\"" + hostname() + "\",version") != std::string::npos &&
               m.find("tarn_info{host=\"cloned vm\",version") != std::string::npos;
    })) << get("/metrics");

    // One clone stops: the conflict ends once it has been quiet for the
    // stale time (at least 3 s).
    cloneB.reset();
    EXPECT_TRUE(
        eventually([&] { return get("/api/hosts").find("conflict") == std::string::npos; }, 15000))
        << get("/api/hosts");

    // --name is checked: empty or with control bytes is a usage error.
    TarnProcess bad({"-d", "--name", "", "-l", std::to_string(freePort())});
    EXPECT_TRUE(bad.waitForStderr("tarn: invalid host name: ''\n")) << bad.stderrText();
}

} // namespace
