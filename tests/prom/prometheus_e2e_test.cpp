// A real Prometheus server scrapes tarn: a headless agent, and a relay that
// two pushing agents report to. Everything listens on 127.0.0.1; the server
// is given nothing but static loopback targets, so it reaches nowhere else.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/json_document.h"
#include "net/json_value.h"
#include "net/pusher.h"
#include "net/url.h"
#include "netroles/tarn_process.h"
#include "prom/prom_support.h"

using namespace promtest;
using nettest::TarnProcess;

namespace {

std::string serving(int port) {
    return "tarn 0.10.2 serving on 127.0.0.1:" + std::to_string(port) + "\n";
}

// A scratch folder removed with everything in it when the test ends.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/tarn-prometheus-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() { nettest::runCommand("rm -rf '" + path + "'"); }
    std::string path;
};

// The result vector of an instant query, or an empty array value on failure.
// CPUs the kernel lists in /proc/stat (the machine's, not this process's share).
size_t procCpuCount() {
    std::ifstream in("/proc/stat");
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.size() > 3 && line.compare(0, 3, "cpu") == 0 && line[3] != ' ') ++n;
    return n;
}

jv::Value query(int port, const std::string &promql) {
    const std::string body = fetch(port, "/api/v1/query?query=" + percentEncodeSegment(promql));
    jv::Value doc;
    if (!jv::parse(body, doc) || doc.getStr("status", "") != "success") return jv::Value{};
    const jv::Value *data = doc.find("data");
    const jv::Value *result = data ? data->find("result") : nullptr;
    return result ? *result : jv::Value{};
}

// A pushing agent's sample: it names the host.
MetricsSnapshot edgeSnapshot(const std::string &host) {
    MetricsSnapshot s;
    s.host = host;
    s.version = "0.10.2";
    s.sys.mem.total = 1000;
    return s;
}

TEST(PrometheusServer, ScrapesAnAgentAndEveryHostBehindARelay) {
    const std::string prometheus = nettest::runCommand("command -v prometheus | tr -d '\\n'");
    ASSERT_FALSE(prometheus.empty()) << "prometheus is not installed (scripts/deps.sh)";

    const int agentPort = freePort(), relayPort = freePort(), promPort = freePort();
    TarnProcess agent({"-d", "-l", std::to_string(agentPort), "-b", "127.0.0.1", "-i", "0.25"});
    TarnProcess relay({"-d", "-l", std::to_string(relayPort), "-b", "127.0.0.1", "--push-token",
                       "t0k", "-i", "0.25"});
    ASSERT_TRUE(agent.waitForStderr(serving(agentPort))) << agent.stderrText();
    ASSERT_TRUE(relay.waitForStderr(serving(relayPort))) << relay.stderrText();

    ScratchDir dir;
    const std::string config = dir.path + "/prometheus.yml";
    std::ofstream(config) << "global:\n"
                             "  scrape_interval: 1s\n"
                             "  evaluation_interval: 1s\n"
                             "scrape_configs:\n"
                             "  - job_name: agent\n"
                             "    static_configs:\n"
                             "      - targets: ['127.0.0.1:"
                          << agentPort
                          << "']\n"
                             "  - job_name: relay\n"
                             "    static_configs:\n"
                             "      - targets: ['127.0.0.1:"
                          << relayPort << "']\n";
    TarnProcess server({"--config.file=" + config, "--storage.tsdb.path=" + dir.path + "/data",
                        "--web.listen-address=127.0.0.1:" + std::to_string(promPort)},
                       prometheus);
    ASSERT_TRUE(eventually([&] { return !fetch(promPort, "/-/ready").empty(); }, 20000))
        << server.stderrText();

    // Two pushing agents with different host names, each a push client
    // whose samples name its host. They start once Prometheus listens:
    // their connections take ports of the same range.
    const std::string pushUrl = "http://127.0.0.1:" + std::to_string(relayPort) + "/push";
    SnapshotStore edgeA, edgeB;
    CommandQueue commands;
    edgeA.publish(edgeSnapshot("edge-a"));
    edgeB.publish(edgeSnapshot("edge-b"));
    DataPusher pushA(&edgeA, &commands), pushB(&edgeB, &commands);
    std::string err;
    for (DataPusher *p : {&pushA, &pushB}) {
        p->printFailures = false;
        ASSERT_TRUE(p->start(pushUrl, crypto::sha256(std::string("t0k")), 200, err)) << err;
    }

    // The agent's memory as /proc/meminfo gives it.
    const double memTotal = procMemTotalBytes();
    std::string seen;
    EXPECT_TRUE(eventually(
        [&] {
            const jv::Value result = query(promPort, "tarn_memory_total_bytes{job=\"agent\"}");
            if (result.elements.size() != 1) return false;
            const jv::Value *value = result.elements[0].find("value");
            if (!value || value->elements.size() != 2) return false;
            seen = value->elements[1].text;
            return std::strtod(seen.c_str(), nullptr) == memTotal;
        },
        30000))
        << "last value " << seen << ", /proc/meminfo " << memTotal << "\n"
        << server.stderrText();

    // Behind the relay: both pushed hosts, each under its own host label.
    std::set<std::string> hosts;
    EXPECT_TRUE(eventually(
        [&] {
            hosts.clear();
            for (const jv::Value &series :
                 query(promPort, "tarn_memory_total_bytes{job=\"relay\"}").elements)
                if (const jv::Value *metric = series.find("metric"))
                    hosts.insert(metric->getStr("host", ""));
            return hosts.count("edge-a") && hosts.count("edge-b");
        },
        30000))
        << server.stderrText();

    // The CPU time counters give rates: busy CPU seconds per second over
    // the last few scrapes, above 0 (tarn itself runs) and at most one per
    // CPU of the machine.
    std::string rate;
    EXPECT_TRUE(eventually(
        [&] {
            const jv::Value result = query(
                promPort, "sum(rate(tarn_cpu_seconds_total{job=\"agent\",mode!=\"idle\"}[5s]))");
            if (result.elements.size() != 1) return false;
            const jv::Value *value = result.elements[0].find("value");
            if (!value || value->elements.size() != 2) return false;
            rate = value->elements[1].text;
            const double busy = std::strtod(rate.c_str(), nullptr);
            return busy > 0 && busy <= static_cast<double>(procCpuCount());
        },
        30000))
        << "last rate " << rate << "\n"
        << server.stderrText();

    EXPECT_EQ(server.interrupt(10000), 0) << server.stderrText();
    pushA.stop();
    pushB.stop();
    EXPECT_EQ(relay.interrupt(), 0);
    EXPECT_EQ(agent.interrupt(), 0);
}

} // namespace
