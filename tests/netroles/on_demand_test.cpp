// A serve-only agent (headless, serving, nothing else) that nobody polls
// rests, and a request then gets a sample taken for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "net/json_value.h"
#include "net_test_util.h"
#include "tarn_process.h"

using namespace nettest;

namespace {

// Read system calls the process has made so far, all threads together.
long long readCalls(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (f >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

// Seconds since boot, as the agent reads them for a sample.
double uptimeNow() {
    std::ifstream f("/proc/uptime");
    double up = -1;
    f >> up;
    return up;
}

bool fetchDoc(int port, const std::string &path, jv::Value &doc) {
    const std::string reply = roundTrip(port, "GET " + path + " HTTP/1.1\r\n\r\n", 5000);
    if (statusLine(reply) != "HTTP/1.1 200 OK") return false;
    return jv::parse(bodyOf(reply), doc) && doc.kind == jv::Kind::Object;
}

// The uptime of the sample /metrics shows (written in full, unlike the
// document's six digits); -1 when there is none.
double scrapedUptime(int port) {
    const std::string reply = roundTrip(port, "GET /metrics HTTP/1.1\r\n\r\n", 5000);
    if (statusLine(reply) != "HTTP/1.1 200 OK") return -1;
    const std::string body = bodyOf(reply);
    const size_t line = body.find("\ntarn_uptime_seconds");
    if (line == std::string::npos) return -1;
    const size_t end = body.find('\n', line + 1);
    const size_t space = body.rfind(' ', end);
    return std::strtod(body.c_str() + space + 1, nullptr);
}

// How far the document's uptime (six significant digits) may lie below
// the one read.
double docUptimeSlack(double up) {
    return std::pow(10.0, std::floor(std::log10(std::max(up, 1.0))) - 5);
}

size_t cpuCount(const jv::Value &doc) {
    const jv::Value *cpu = doc.find("cpu");
    const jv::Value *cpus = cpu ? cpu->find("cpus") : nullptr;
    return cpus ? cpus->elements.size() : 0;
}

} // namespace

TEST(OnDemand, AnUnpolledAgentRestsAndARequestGetsAFreshSample) {
    constexpr double kPeriod = 0.1;
    const int port = freePort();
    TarnProcess agent({"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "-i", "0.1"});
    ASSERT_TRUE(agent.waitForStderr("serving on 127.0.0.1:" + std::to_string(port)))
        << agent.stderrText();

    // Nobody has asked: no sampling, so no reading. Sampling every period
    // would read several files ten times a second.
    const long long before = readCalls(agent.pid());
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(readCalls(agent.pid()) - before, 5);

    // The request's sample is taken after it was sent, with rates over the
    // time since the last one (the CPU figures are there, not reset).
    const double sentDoc = uptimeNow();
    jv::Value doc;
    ASSERT_TRUE(fetchDoc(port, "/api", doc)) << agent.stderrText();
    const double docUp = doc.find("uptime") ? doc.find("uptime")->number : -1;
    EXPECT_GE(docUp, sentDoc - docUptimeSlack(sentDoc));
    EXPECT_GT(cpuCount(doc), 0u);
    // Idle again: more than 20 periods without a request.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const double sentScrape = uptimeNow();
    EXPECT_GE(scrapedUptime(port), sentScrape);

    // A client that polls every period gets a sample at most a period old
    // every time: a new one is either there or waited for.
    double last = 0;
    int newSamples = 0;
    for (int i = 0; i < 20; ++i) {
        const double sent = uptimeNow();
        const double up = scrapedUptime(port);
        EXPECT_GE(up, sent - kPeriod - 0.011) << "poll " << i;
        if (up > last) ++newSamples;
        last = up;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GE(newSamples, 10);
    EXPECT_EQ(agent.interrupt(), 0);
}
