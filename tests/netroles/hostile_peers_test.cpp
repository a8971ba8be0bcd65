// Whole-program runs against peers written to do harm: a relay that floods
// commands and asks for a tokenless server, a relay that wants the tokens, a
// pusher of a document built to take memory, a remote that never finishes
// its response, and raw HTTP requests with ambiguous framing. Each test
// asserts the bound the program keeps.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "crypto/sha256.h"
#include "e2e/tmux.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/json_document.h"
#include "net/json_value.h"
#include "net/prom_exposition.h"
#include "net/server.h"
#include "net_test_util.h"
#include "tarn_process.h"

using namespace nettest;

namespace {

// Peak resident set of a process in KiB (VmHWM), 0 when unreadable.
long peakKiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The bound is for the program as shipped. Sanitizer builds carry shadow
// memory and quarantine, and an emulated program's figure is the emulator's
// (its translated code grows as new paths run): both get room of their own.
long memoryMarginKiB() {
#if defined(TARN_EMULATED)
    return 512 * 1024;
#elif defined(__SANITIZE_ADDRESS__)
    return 512 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 512 * 1024;
#else
    return 64 * 1024;
#endif
#else
    return 64 * 1024;
#endif
}

// A quit must end the process at once; an emulated one starts and stops
// slower, so its bound is wider.
int quitBoundMs() {
#if defined(TARN_EMULATED)
    return 6000;
#else
    return 2000;
#endif
}

bool portAccepts(int port) {
    int s = connectLoopback(port);
    if (s < 0) return false;
    close(s);
    return true;
}

// A relay that answers every push with the commands `make` builds, sealed
// and bound to the push (as a real relay of this program does).
class HostileRelay {
public:
    HostileRelay(const std::string &token, std::function<std::string()> make)
        : key_(crypto::sha256(token)), make_(std::move(make)),
          peer_([this](const Request &r) { return answer(r); }) {}
    int port() const { return peer_.port; }
    int pushes() const { return pushes_.load(); }
    // The "error" member of the last document pushed.
    std::string lastError() {
        std::lock_guard<std::mutex> lock(m_);
        return lastError_;
    }

private:
    std::string answer(const Request &r) {
        std::string json;
        if (!openGzip(key_, r.body, json)) return httpReply("403 Forbidden", "");
        MetricsSnapshot pushed;
        if (snapshotFromJson(json, pushed)) {
            std::lock_guard<std::mutex> lock(m_);
            lastError_ = pushed.error;
        }
        ++pushes_;
        std::string reply;
        sealGzip(key_,
                 "{\"commands\":[" + make_() + "],\"nonce\":\"" + frameNonceHex(r.body) + "\"}",
                 reply);
        return httpReply("200 OK", reply);
    }
    crypto::Key key_;
    std::function<std::string()> make_;
    std::atomic<int> pushes_{0};
    std::mutex m_;
    std::string lastError_;
    Peer peer_;
};

// Records every request head; answers 401 like a protected instance.
class CaptureServer {
public:
    CaptureServer()
        : peer_([this](const Request &r) {
              std::lock_guard<std::mutex> lock(m_);
              heads_ += r.head + "\n";
              return httpReply("401 Unauthorized", "{\"error\":\"unauthorized\"}");
          }) {}
    int port() const { return peer_.port; }
    int requests() const { return peer_.requests.load(); }
    std::string heads() {
        std::lock_guard<std::mutex> lock(m_);
        return heads_;
    }

private:
    std::mutex m_;
    std::string heads_;
    Peer peer_;
};

std::string floodOfResizes(int count) {
    std::string out;
    out.reserve(static_cast<size_t>(count) * 34);
    for (int i = 0; i < count; ++i)
        out += std::string(i ? "," : "") + R"({"cmd":"resize","delta":10000})";
    return out;
}

TEST(HostileRelay, AFloodOfCommandsNeitherHoldsMemoryNorDelaysAQuit) {
    const int servePort = freePort();
    const std::string flood = floodOfResizes(100000) +
                              R"(,{"cmd":"serve","bind":"0.0.0.0","port":)" +
                              std::to_string(servePort) + R"(},{"cmd":"serve","enable":false})";
    HostileRelay relay("PT", [&] { return flood; });
    TarnProcess agent({"-d", "--push", "http://127.0.0.1:" + std::to_string(relay.port()) + "/push",
                       "--push-token", "PT", "--push-interval", "0.05"});
    ASSERT_TRUE(eventually([&] { return relay.pushes() >= 1; })) << agent.stderrText();
    const long idle = peakKiB(agent.pid());
    ASSERT_TRUE(eventually([&] { return relay.pushes() >= 20; }, 30000)) << agent.stderrText();

    // Nothing serves on all interfaces without a token.
    EXPECT_FALSE(portAccepts(servePort));
    EXPECT_LT(peakKiB(agent.pid()) - idle, memoryMarginKiB());

    const auto asked = Clock::now();
    kill(agent.pid(), SIGTERM);
    EXPECT_EQ(agent.waitExit(10000), 0) << agent.stderrText();
    EXPECT_LT(msSince(asked), quitBoundMs()) << "a quit signal ends the agent at once";
}

TEST(HostileRelay, ConnectReachesNothingTheUserDidNotName) {
    // A tarn on the agent's own loopback, and a port that refuses: the
    // relay would read the first out through the agent's pushes, and scan
    // with the second through the push's error text.
    CaptureServer protectedInstance;
    int refusing = 0;
    const int holder = reserveRefusingPort(refusing);
    const std::string target = "127.0.0.1:" + std::to_string(protectedInstance.port());
    HostileRelay relay("PT", [&] {
        return R"({"cmd":"connect","target":")" + target +
               R"("},{"cmd":"connect","target":"127.0.0.1:)" + std::to_string(refusing) + "\"}";
    });
    TarnProcess agent({"-d", "--push", "http://127.0.0.1:" + std::to_string(relay.port()), "-t",
                       "SECRET", "--push-token", "PT", "--push-interval", "0.05"});
    ASSERT_TRUE(eventually([&] { return relay.pushes() >= 20; }, 30000)) << agent.stderrText();
    EXPECT_EQ(protectedInstance.requests(), 0) << protectedInstance.heads();
    EXPECT_EQ(relay.lastError(), "");
    EXPECT_EQ(agent.interrupt(), 0);
    close(holder);
}

TEST(HostileRelay, NumericShorthandTargetsAreNotConnected) {
    CaptureServer listener;
    const std::string port = std::to_string(listener.port());
    HostileRelay relay("PT", [&] {
        return R"({"cmd":"connect","target":"127.1:)" + port + R"("},)" +
               R"({"cmd":"connect","target":"2130706433:)" + port + R"("},)" +
               R"({"cmd":"connect","target":"0x7f000001:)" + port + R"("})";
    });
    TarnProcess agent({"-d", "--push", "http://127.0.0.1:" + std::to_string(relay.port()),
                       "--push-token", "PT", "--push-interval", "0.05"});
    ASSERT_TRUE(eventually([&] { return relay.pushes() >= 10; }, 30000)) << agent.stderrText();
    EXPECT_EQ(listener.requests(), 0);
    EXPECT_EQ(agent.interrupt(), 0);
}

// A terminal run that a relay tells to serve everyone, grow the net panel
// and quit: the saved settings are the user's own, and the log says why the
// server was refused.
TEST(HostileRelay, TerminalRunKeepsTheUsersSettings) {
    constexpr int kW = 120, kH = 30;
    Tmux t(kW, kH);
    ASSERT_TRUE(t.ok());
    const int servePort = freePort();
    std::atomic<int> round{0};
    HostileRelay relay("PT", [&] {
        if (round++ < 3)
            return std::string(R"({"cmd":"focus","panel":"net"},{"cmd":"resize","delta":-10000},)"
                               R"({"cmd":"resize","delta":10000},{"cmd":"theme","name":"dark"},)"
                               R"({"cmd":"serve","bind":"0.0.0.0","port":)") +
                   std::to_string(servePort) + "}";
        return std::string(R"({"cmd":"quit"})");
    });
    t.line(std::string(TARN_BINARY) + " --push http://127.0.0.1:" + std::to_string(relay.port()) +
           " --push-token PT --push-interval 0.1; echo exit=$?");
    ASSERT_TRUE(t.waitForText("exit=0", 20000)) << t.text();
    EXPECT_FALSE(portAccepts(servePort));

    std::ifstream conf(t.dir() / "config" / "tarn" / "tarn.conf");
    std::stringstream saved;
    saved << conf.rdbuf();
    const std::string text = "\n" + saved.str();
    EXPECT_NE(text.find("\nserve = off\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nnet_h = 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfocus = disk\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\ntheme = dark\n"), std::string::npos) << text;

    // The run's debug log, in the state folder under the shell's home.
    std::ifstream log(t.dir() / ".local" / "state" / "tarn" / "tarn.log");
    std::stringstream logText;
    logText << log.rdbuf();
    EXPECT_NE(logText.str().find("relay serve on 0.0.0.0:" + std::to_string(servePort) +
                                 " refused: no serve token"),
              std::string::npos)
        << logText.str();
}

// --- documents built to take memory ----------------------------------------

// About 16 MB of {"net":[{},{},...]}: millions of values in a few KB of gzip.
std::string emptyObjectsDocument(bool complete) {
    std::string doc = "{\"host\":\"bulk\",\"net\":[{}";
    doc.reserve(16000000);
    while (doc.size() < 15990000) doc += ",{}";
    doc += complete ? "]}" : "]";
    return doc;
}

TEST(HostileDocuments, APushBuiltToTakeMemoryIsBounded) {
    const int port = freePort();
    TarnProcess server({"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "-t", "K"});
    ASSERT_TRUE(eventually([&] { return portAccepts(port); })) << server.stderrText();
    const crypto::Key key = crypto::sha256(std::string("K"));
    auto push = [&](const std::string &doc) {
        std::string frame;
        EXPECT_TRUE(sealGzip(key, doc, frame));
        return statusLine(roundTrip(port,
                                    "POST /push HTTP/1.1\r\nContent-Length: " +
                                        std::to_string(frame.size()) + "\r\n\r\n" + frame,
                                    20000));
    };
    MetricsSnapshot small;
    small.host = "warm-up";
    EXPECT_EQ(push(snapshotToJson(small)), "HTTP/1.1 200 OK");
    const long idle = peakKiB(server.pid());

    const std::string doc = emptyObjectsDocument(true);
    EXPECT_EQ(push(doc), "HTTP/1.1 200 OK");
    EXPECT_EQ(push(emptyObjectsDocument(false)), "HTTP/1.1 401 Unauthorized");
    EXPECT_LT(peakKiB(server.pid()) - idle, memoryMarginKiB());

    // The kept snapshot is the bounded one: a small document.
    const std::string reply =
        roundTrip(port, "GET /api/hosts/bulk HTTP/1.1\r\nAuthorization: Bearer K\r\n\r\n", 10000);
    ASSERT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_LT(bodyOf(reply).size(), 200000u);
    jv::Value served;
    ASSERT_TRUE(jv::parse(bodyOf(reply), served));
    EXPECT_EQ(served.find("net")->elements.size(), 1024u);
    EXPECT_EQ(server.interrupt(), 0);
}

// A document of `cpus` empty CPU entries for `host`: about 3 bytes of JSON
// and under 1 byte of gzip per CPU, 64 bytes each once parsed.
std::string manyCpus(const std::string &host, int cpus) {
    std::string doc = "{\"host\":\"" + host + "\",\"cpu\":{\"cpus\":[";
    for (int i = 0; i < cpus; ++i) doc += i ? ",{}" : "{}";
    return doc + "]}}";
}

std::string pushRaw(int port, const crypto::Key &key, const std::string &doc) {
    std::string frame;
    if (!sealGzip(key, doc, frame)) return "seal failed";
    return statusLine(roundTrip(port, "POST /push HTTP/1.1\r\nContent-Length: " +
                                          std::to_string(frame.size()) + "\r\n\r\n" + frame));
}

// The bound the relay keeps under a push-key holder's attacks, and the
// room a sanitizer build needs on top.
long relayBoundKiB() {
    return 512 * 1024 + (memoryMarginKiB() > 64 * 1024 ? memoryMarginKiB() : 0);
}

TEST(HostilePusher, HostsClaimingThousandsOfCpusKeepTheRelayAndItsExpositionBounded) {
    const int port = freePort();
    TarnProcess relay({"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "--push-token", "PT"});
    ASSERT_TRUE(eventually([&] { return portAccepts(port); })) << relay.stderrText();
    const crypto::Key key = crypto::sha256(std::string("PT"));
    // 300 hosts of 4096 CPUs with names of 250 bytes: unbounded, one
    // /metrics would be about 3 GB.
    constexpr int kHosts = 300;
    for (int i = 0; i < kHosts; ++i) {
        const std::string host = std::string(240, 'h') + std::to_string(1000000 + i);
        ASSERT_EQ(pushRaw(port, key, manyCpus(host, 4096)), "HTTP/1.1 200 OK") << i;
    }
    const std::string reply = roundTrip(port, "GET /metrics HTTP/1.1\r\n\r\n", 30000);
    ASSERT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    const std::string text = bodyOf(reply);
    EXPECT_LE(text.size(), kPromMaxBytes);
    EXPECT_NE(text.find(" hosts left out: the exposition is kept within "), std::string::npos);
    // Each host shows at most 1024 CPUs.
    EXPECT_EQ(text.find("cpu=\"1024\""), std::string::npos);
    EXPECT_NE(text.find("cpu=\"1023\""), std::string::npos);
    // A reader is answered, and the relay stayed within its bound.
    EXPECT_EQ(statusLine(roundTrip(port, "GET /api HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    EXPECT_LT(peakKiB(relay.pid()), relayBoundKiB());
    EXPECT_EQ(relay.interrupt(), 0);
}

TEST(HostilePusher, PartitionsThatCostNothingInJsonAreCountedByWhatTheyHold) {
    // {"disks":[{"parts":[{},{},...]}]}: 3 bytes of JSON per partition,
    // about 100 bytes of memory each. 1024 partitions per disk and 1024
    // disks reach the parser's bound of values per document.
    const int port = freePort();
    TarnProcess relay({"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "--push-token", "PT"});
    ASSERT_TRUE(eventually([&] { return portAccepts(port); })) << relay.stderrText();
    const crypto::Key key = crypto::sha256(std::string("PT"));
    std::string disk = "{\"parts\":[";
    for (int p = 0; p < 1024; ++p) disk += p ? ",{}" : "{}";
    disk += "]}";
    std::string disks;
    for (int d = 0; d < 128; ++d) disks += (d ? "," : "") + disk;
    const long before = peakKiB(relay.pid());
    // 100 such hosts would hold 1.5 GB.
    for (int i = 0; i < 100; ++i) {
        const std::string doc =
            "{\"host\":\"parts" + std::to_string(i) + "\",\"disks\":[" + disks + "]}";
        ASSERT_EQ(pushRaw(port, key, doc), "HTTP/1.1 200 OK") << i;
    }
    EXPECT_EQ(statusLine(roundTrip(port, "GET /api/hosts HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    EXPECT_LT(peakKiB(relay.pid()), relayBoundKiB()) << "before: " << before << " KiB";
    EXPECT_EQ(relay.interrupt(), 0);
}

TEST(HostilePusher, AReplayedPushIsLoggedOnceAndTheLogStaysSmall) {
    char dir[] = "/tmp/tarn-replay-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const int port = freePort();
    {
        TarnProcess relay(
            {"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "--push-token", "PT"},
            TARN_BINARY, dir);
        ASSERT_TRUE(eventually([&] { return portAccepts(port); })) << relay.stderrText();
        const crypto::Key key = crypto::sha256(std::string("PT"));
        MetricsSnapshot s;
        s.host = "recorded";
        std::string frame;
        ASSERT_TRUE(sealGzip(key, snapshotToJson(s), frame));
        const std::string request =
            "POST /push HTTP/1.1\r\nContent-Length: " + std::to_string(frame.size()) + "\r\n\r\n" +
            frame;
        EXPECT_EQ(statusLine(roundTrip(port, request)), "HTTP/1.1 200 OK");
        for (int i = 0; i < 300; ++i)
            EXPECT_EQ(statusLine(roundTrip(port, request)), "HTTP/1.1 409 Conflict") << i;
        // Older pushes of a host that numbers them, each sealed anew: every
        // one is refused for its own pair of numbers.
        auto stamped = [&](uint64_t seq) {
            MetricsSnapshot t;
            t.host = "stamped";
            std::string json = snapshotToJson(t), sealed;
            appendPushStamp(json, PushStamp{true, seq, 0}); // numbered, not timed
            EXPECT_TRUE(sealGzip(key, json, sealed));
            return statusLine(roundTrip(
                port, "POST /push HTTP/1.1\r\nContent-Length: " + std::to_string(sealed.size()) +
                          "\r\n\r\n" + sealed));
        };
        EXPECT_EQ(stamped(1000), "HTTP/1.1 200 OK");
        for (uint64_t seq = 1; seq <= 300; ++seq)
            EXPECT_EQ(stamped(seq), "HTTP/1.1 409 Conflict") << seq;
        // And pushes that do not open, and heads a peer fills with junk.
        for (int i = 0; i < 300; ++i) {
            roundTrip(port, "POST /push HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
            roundTrip(port, "GET /api HTTP/9." + std::to_string(i % 10) + "\r\n\r\n");
        }
        EXPECT_EQ(relay.interrupt(), 0);
    }
    // A headless run on a port writes the log of its kind and port.
    std::ifstream f(std::string(dir) + "/state/tarn/tarn-agent-" + std::to_string(port) + ".log");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string log = ss.str();
    size_t refusals = 0;
    for (size_t at = log.find("refused a client"); at != std::string::npos;
         at = log.find("refused a client", at + 1))
        ++refusals;
    // Once per reason: the replay, the stale push, the push that does not
    // open.
    EXPECT_EQ(refusals, 3u) << log;
    EXPECT_LT(log.size(), 8192u) << log;
    std::filesystem::remove_all(dir);
}

TEST(HostileDocuments, ARemoteServingAGzipBombIsBounded) {
    std::string bomb;
    ASSERT_TRUE(gzipCompress(emptyObjectsDocument(true), bomb));
    ASSERT_LT(bomb.size(), 200000u);
    std::atomic<int> served{0};
    Peer remote([&](const Request &) {
        ++served;
        return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
               std::to_string(bomb.size()) + "\r\nConnection: close\r\n\r\n" + bomb;
    });
    const int port = freePort();
    TarnProcess viewer({"-d", "-r", "127.0.0.1:" + std::to_string(remote.port), "-l",
                        std::to_string(port), "-b", "127.0.0.1", "-i", "0.1"});
    ASSERT_TRUE(eventually([&] { return served.load() >= 1; })) << viewer.stderrText();
    const long idle = peakKiB(viewer.pid());
    ASSERT_TRUE(eventually([&] { return served.load() >= 6; }, 30000));
    EXPECT_LT(peakKiB(viewer.pid()) - idle, memoryMarginKiB());
    // The poller may be inflating a bomb when asked to stop; under emulation
    // that takes seconds.
    EXPECT_EQ(viewer.interrupt(15000), 0);
}

// --- a remote that never finishes ------------------------------------------

TEST(HostileRemote, AResponseTrickledForeverEndsAtTheDeadlineAndSaysSo) {
    int remotePort = 0;
    const int ls = listenLoopback(16, remotePort);
    ASSERT_GE(ls, 0);
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        while (!stop) {
            pollfd p{ls, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int c = accept(ls, nullptr, nullptr);
            if (c < 0) continue;
            sendText(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{");
            // One byte a second: every single read is well inside its bound.
            for (int i = 0; i < 40 && !stop; ++i) {
                for (int k = 0; k < 10 && !stop; ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (send(c, " ", 1, MSG_NOSIGNAL) != 1) break;
            }
            close(c);
        }
    });
    const int port = freePort();
    TarnProcess viewer({"-d", "-r", "127.0.0.1:" + std::to_string(remotePort), "-l",
                        std::to_string(port), "-b", "127.0.0.1"});
    const auto started = Clock::now();
    const bool reported = eventually(
        [&] {
            const std::string body = bodyOf(roundTrip(port, "GET /api HTTP/1.1\r\n\r\n", 2000));
            return body.find("\"error\":\"no complete response within 10 s\"") != std::string::npos;
        },
        25000);
    EXPECT_TRUE(reported) << viewer.stderrText();
    EXPECT_GE(msSince(started), 9000);
    EXPECT_EQ(viewer.interrupt(), 0);
    stop = true;
    trickler.join();
    close(ls);
}

// The terminal view of a remote that answered once and then trickles: the
// status row says the data is not live any more, and counts its age.
TEST(HostileRemote, TheViewOfATricklingRemoteSaysItIsStale) {
    int remotePort = 0;
    const int ls = listenLoopback(16, remotePort);
    ASSERT_GE(ls, 0);
    std::atomic<bool> stop{false};
    std::thread remote([&] {
        MetricsSnapshot good;
        good.host = "once-good";
        const std::string doc = snapshotToJson(good);
        bool first = true;
        while (!stop) {
            pollfd p{ls, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int c = accept(ls, nullptr, nullptr);
            if (c < 0) continue;
            if (first) {
                sendText(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(doc.size()) +
                                "\r\nConnection: close\r\n\r\n" + doc);
                first = false;
            } else {
                sendText(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{");
                for (int i = 0; i < 150 && !stop; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (i % 10 == 9 && send(c, " ", 1, MSG_NOSIGNAL) != 1) break;
                }
            }
            close(c);
        }
    });
    constexpr int kW = 120, kH = 30;
    {
        Tmux t(kW, kH);
        ASSERT_TRUE(t.ok());
        t.line(std::string(TARN_BINARY) + " -r 127.0.0.1:" + std::to_string(remotePort) +
               " -i 0.25; echo exit=$?");
        EXPECT_TRUE(t.waitForText("tarn@once-good")) << t.text();
        EXPECT_TRUE(t.waitForText("remote once-good: no new data for", 15000)) << t.text();
        t.key("q");
        EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
    }
    stop = true;
    remote.join();
    close(ls);
}

// A remote whose every answer fails differently decides how often the
// view's failure line would be written: the log takes a bounded number.
TEST(HostileRemote, ARemoteThatFailsDifferentlyEachTimeWritesABoundedLog) {
    char dir[] = "/tmp/tarn-varied-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const int servePort = freePort();
    std::atomic<int> n{0};
    Peer remote([&](const Request &) {
        const int i = n.fetch_add(1);
        return httpReply(std::to_string(500 + i % 50) + " Failure number " + std::to_string(i),
                         "{}");
    });
    {
        TarnProcess viewer({"-d", "-r", "127.0.0.1:" + std::to_string(remote.port), "-i", "0.1",
                            "-l", std::to_string(servePort), "-b", "127.0.0.1"},
                           TARN_BINARY, dir);
        // 36 polls (a failing remote is polled twice a second), each failing
        // with a text of its own.
        ASSERT_TRUE(eventually([&] { return remote.requests.load() >= 36; }, 40000))
            << remote.requests.load() << viewer.stderrText();
        EXPECT_EQ(viewer.interrupt(), 0);
    }
    std::ifstream f(std::string(dir) + "/state/tarn/tarn-agent-" + std::to_string(servePort) +
                    ".log");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string log = ss.str();
    size_t failures = 0;
    for (size_t at = log.find("failed: "); at != std::string::npos;
         at = log.find("failed: ", at + 1))
        ++failures;
    // A burst of 20, then one line per 6 s.
    EXPECT_GE(failures, 20u) << log;
    EXPECT_LE(failures, 24u) << log;
    std::filesystem::remove_all(dir);
}

// --- HTTP framing a real server refuses or takes --------------------------

struct FramingCase {
    const char *name;
    std::string request;
    const char *status;
};

void PrintTo(const FramingCase &c, std::ostream *os) {
    *os << c.name;
}

class HostileHttp : public ::testing::TestWithParam<FramingCase> {
protected:
    static void SetUpTestSuite() {
        port_ = freePort();
        server_ =
            new TarnProcess({"-d", "-l", std::to_string(port_), "-b", "127.0.0.1", "-t", "tok"});
        eventually([] { return portAccepts(port_); });
    }
    static void TearDownTestSuite() {
        server_->interrupt();
        delete server_;
    }
    static int port_;
    static TarnProcess *server_;
};
int HostileHttp::port_ = 0;
TarnProcess *HostileHttp::server_ = nullptr;

TEST_P(HostileHttp, RefusesAmbiguousFramingAndAnswersEveryRequest) {
    const FramingCase &c = GetParam();
    const std::string reply = roundTrip(port_, c.request, 8000);
    EXPECT_EQ(statusLine(reply), c.status) << reply.substr(0, 300);
    if (std::string(c.status).find(" 401 ") != std::string::npos) {
        EXPECT_NE(reply.find("\r\nWWW-Authenticate: Bearer\r\n"), std::string::npos);
    }
    // And the server goes on serving.
    EXPECT_EQ(
        statusLine(roundTrip(port_, "GET /api HTTP/1.1\r\nAuthorization: Bearer tok\r\n\r\n")),
        "HTTP/1.1 200 OK");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HostileHttp,
    ::testing::Values(
        FramingCase{"two_lengths",
                    "POST /push HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 30\r\n\r\nabc",
                    "HTTP/1.1 400 Bad Request"},
        FramingCase{"length_and_chunked",
                    "POST /push HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "0\r\n\r\n",
                    "HTTP/1.1 400 Bad Request"},
        FramingCase{"length_with_letters",
                    "POST /push HTTP/1.1\r\nContent-Length: 4abc\r\n\r\nabcd",
                    "HTTP/1.1 400 Bad Request"},
        FramingCase{"head_too_long",
                    "GET /api HTTP/1.1\r\nX-Fill: " + std::string(20000, 'x') + "\r\n\r\n",
                    "HTTP/1.1 431 Request Header Fields Too Large"},
        FramingCase{"bare_line_feeds", "GET /api HTTP/1.1\nAuthorization: bearer  tok\n\n",
                    "HTTP/1.1 200 OK"},
        FramingCase{"no_token", "GET /api HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized"}),
    [](const ::testing::TestParamInfo<FramingCase> &info) { return info.param.name; });

// curl sends "Expect: 100-continue" for bodies over 1 KB and waits for leave.
TEST(HostileHttpClient, CurlPostingALargeBodyIsAnsweredAtOnce) {
    const int port = freePort();
    TarnProcess server({"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "-t", "K"});
    ASSERT_TRUE(eventually([&] { return portAccepts(port); })) << server.stderrText();
    char tmpl[] = "/tmp/tarn-body-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    const std::string junk(4096, 'j');
    ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    close(fd);
    const auto start = Clock::now();
    const std::string out =
        runCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 5 "
                   "-H 'Expect: 100-continue' --expect100-timeout 4 "
                   "--data-binary @" +
                   std::string(tmpl) + " http://127.0.0.1:" + std::to_string(port) + "/push");
    unlink(tmpl);
    EXPECT_EQ(out, "401");
    EXPECT_LT(msSince(start), 3000) << "curl did not wait for leave to send";
    EXPECT_EQ(server.interrupt(), 0);
}

} // namespace
