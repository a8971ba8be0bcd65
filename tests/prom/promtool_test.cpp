// promtool's linter accepts what tarn serves on /metrics (a real instance, a
// relay with several pushed hosts, names with any byte), and the figures
// equal the kernel's own.
#include <gtest/gtest.h>

#include <set>

#include "crypto/sha256.h"
#include "metrics/host.h"
#include "net/connection_stats.h"
#include "net/gzip.h"
#include "net/json_document.h"
#include "net/json_test_snapshots.h"
#include "netroles/tarn_process.h"
#include "prom/prom_support.h"

using namespace promtest;
using nettest::TarnProcess;

namespace {

std::string serving(int port) {
    return "tarn 0.10.2 serving on 127.0.0.1:" + std::to_string(port) + "\n";
}

void expectPromtoolAccepts(const std::string &text) {
    int status = -1;
    const std::string out = promtoolCheck(text, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "") << out;
}

// A scrape whose snapshot was sampled after `afterNs`.
std::vector<Sample> scrapeSampledAfter(int port, int64_t afterNs) {
    std::vector<Sample> samples;
    const std::string host = hostname();
    eventually([&] {
        bool ok = false;
        samples = readSamples(fetch(port, "/metrics"), ok);
        auto ts = select(samples, "tarn_snapshot_timestamp_seconds", {{"host", host}});
        return ok && ts.size() == 1 && ts[0].value * 1e9 > static_cast<double>(afterNs);
    });
    return samples;
}

TEST(Promtool, AcceptsARealInstanceWhoseFiguresAreTheKernels) {
    const int port = freePort();
    TarnProcess tarn({"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "-i", "0.1"});
    ASSERT_TRUE(tarn.waitForStderr(serving(port))) << tarn.stderrText();
    const std::string host = hostname();

    // Interface counters: each scrape's sample was read between two reads
    // of /proc/net/dev, so the change between two scrapes lies within the
    // changes that the outer and the inner reads bracket. (Sampled a while
    // after the bracket opens: the reading precedes the time stamp.)
    const int64_t w1 = wallNs();
    const auto p1 = procNetDev();
    const auto s1 = scrapeSampledAfter(port, w1 + 100'000'000);
    const auto p2 = procNetDev();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t w3 = wallNs();
    const auto p3 = procNetDev();
    const auto s2 = scrapeSampledAfter(port, w3 + 100'000'000);
    const auto p4 = procNetDev();

    // Every exposed interface is one of the kernel's, and its counters move
    // as the kernel's do.
    int compared = 0;
    for (const char *metric :
         {"tarn_network_receive_bytes_total", "tarn_network_transmit_bytes_total"}) {
        const bool rx = std::string(metric).find("receive") != std::string::npos;
        for (const Sample &a : select(s1, metric, {{"host", host}})) {
            const std::string &name = a.labels.at("interface");
            const auto b = select(s2, metric, {{"host", host}, {"interface", name}});
            ASSERT_EQ(b.size(), 1u) << name;
            ASSERT_TRUE(p1.count(name) && p2.count(name) && p3.count(name) && p4.count(name))
                << name << " is not in /proc/net/dev";
            auto value = [&](const std::map<std::string, NetCounters> &p) {
                return rx ? p.at(name).rx : p.at(name).tx;
            };
            const double delta = b[0].value - a.value;
            EXPECT_GE(delta, value(p3) - value(p2)) << metric << " " << name;
            EXPECT_LE(delta, value(p4) - value(p1)) << metric << " " << name;
            ++compared;
        }
    }
    // This machine has an interface tarn lists (a real adapter or a bridge).
    if (p1.count("eth0")) {
        EXPECT_GT(compared, 0);
    }

    const auto mem = select(s2, "tarn_memory_total_bytes", {{"host", host}});
    ASSERT_EQ(mem.size(), 1u);
    EXPECT_EQ(mem[0].value, procMemTotalBytes());

    // Filesystem sizes as statvfs gives them.
    const auto sizes = select(s2, "tarn_filesystem_size_bytes", {{"host", host}});
    // A block device mounted means a real filesystem to list.
    const std::string mounts = "\n" + readFile("/proc/self/mounts");
    if (mounts.find("\n/dev/") != std::string::npos) {
        EXPECT_FALSE(sizes.empty());
    }
    for (const Sample &s : sizes) {
        struct statvfs st {};
        const std::string &mount = s.labels.at("mountpoint");
        ASSERT_EQ(statvfs(mount.c_str(), &st), 0) << mount;
        EXPECT_EQ(s.value, static_cast<double>(st.f_blocks) * static_cast<double>(st.f_frsize))
            << mount;
    }

    expectPromtoolAccepts(fetch(port, "/metrics"));
    EXPECT_EQ(tarn.interrupt(), 0);
}

// Pushes `snap` to the relay sealed with `key`; the reply's status line.
std::string push(int port, const crypto::Key &key, const MetricsSnapshot &snap) {
    std::string frame;
    if (!sealGzip(key, snapshotToJson(snap), frame)) return "seal failed";
    return nettest::statusLine(nettest::roundTrip(
        port, "POST /push HTTP/1.1\r\nContent-Length: " + std::to_string(frame.size()) +
                  "\r\n\r\n" + frame));
}

TEST(Promtool, AcceptsARelayWithSeveralHostsAndHostileNames) {
    const int port = freePort();
    TarnProcess relay(
        {"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "--push-token", "relaytok"});
    ASSERT_TRUE(relay.waitForStderr(serving(port))) << relay.stderrText();
    const crypto::Key key = crypto::sha256(std::string("relaytok"));

    MetricsSnapshot web1, web2;
    web1.host = "web1";
    web1.sys.mem.total = 1;
    web2.host = "web2";
    web2.sys.mem.total = 2;
    // Every part of the document filled, with quotes, backslashes, line
    // feeds, control bytes and bytes that are not UTF-8 in the names.
    MetricsSnapshot hostile = richSnapshot();
    hostile.sys.net.push_back({"bad\xFF\xC0 \n\"if\\", 1, 2, 3, 4});
    hostile.gpus[0].name = "\xED\xA0\xBD gpu\n";
    MetricsSnapshot invalid = web1;
    invalid.host = "bad\xFF\xC0name";
    for (const MetricsSnapshot *s : {&web1, &web2, &hostile, &invalid})
        ASSERT_EQ(push(port, key, *s), "HTTP/1.1 200 OK");

    const std::string text = fetch(port, "/metrics");
    expectPromtoolAccepts(text);
    bool ok = false;
    const auto samples = readSamples(text, ok);
    ASSERT_TRUE(ok);
    std::set<std::string> hosts;
    for (const Sample &s : select(samples, "tarn_info")) hosts.insert(s.labels.at("host"));
    // Controls in a name (tab, CR, ESC, DEL, byte 1) become U+FFFD, so the
    // text cannot act on a terminal; line feeds, quotes and backslashes are
    // escaped and come back as they were.
    std::string shown;
    for (unsigned char c : hostile.host)
        shown += (c < 0x20 && c != '\n') || c == 0x7F ? std::string("\xEF\xBF\xBD")
                                                      : std::string(1, static_cast<char>(c));
    EXPECT_EQ(hosts, (std::set<std::string>{hostname(), "web1", "web2", shown,
                                            "bad\xEF\xBF\xBD\xEF\xBF\xBDname"}));
    EXPECT_EQ(text.find_first_of(std::string("\x1b\x7f\r\x01\0", 5)), std::string::npos);
    EXPECT_EQ(select(samples, "tarn_memory_total_bytes", {{"host", "web2"}})[0].value, 2048);
    // The relay's own connections: every way one ends has its series, and
    // the pushes above are among them.
    std::set<std::string> reasons;
    for (const Sample &s : select(samples, "tarn_relay_connections_closed_total"))
        reasons.insert(s.labels.at("reason"));
    EXPECT_EQ(reasons.size(), kCloseReasons);
    EXPECT_TRUE(reasons.count("shed_full") && reasons.count("head_timeout"));
    ASSERT_EQ(select(samples, "tarn_relay_requests_total").size(), 1u);
    EXPECT_GE(select(samples, "tarn_relay_requests_total")[0].value, 4);
    EXPECT_GE(select(samples, "tarn_relay_connections_accepted_total")[0].value, 5);
    EXPECT_GE(select(samples, "tarn_relay_connections_limit")[0].value, 16);
    EXPECT_EQ(relay.interrupt(), 0);
}

} // namespace

namespace {

// The harness notices faults: promtool refuses what the format forbids.
TEST(Promtool, RefusesTextsTheFormatForbids) {
    const char *bad[] = {
        "# HELP a_bytes x\n# TYPE a_bytes gauge\na_bytes{host=\"\xFF\"} 1\n", // not UTF-8
        "# HELP a_bytes x\n# TYPE a_bytes gauge\na_bytes{host=\"a\nb\"} 1\n", // raw line feed
        "# HELP a x\n# TYPE a counter\na 1\n",                                // counter name
        "# HELP a_bytes x\n# TYPE a_bytes gauge\na_bytes 1\n# TYPE a_bytes gauge\na_bytes 2\n",
    };
    for (const char *text : bad) {
        int status = 0;
        promtoolCheck(text, status);
        EXPECT_NE(status, 0) << text;
    }
}

} // namespace
