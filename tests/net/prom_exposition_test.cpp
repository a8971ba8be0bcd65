// The Prometheus exposition written from fixture snapshots: figures in base
// units, labels escaped, every family once with its HELP and TYPE lines.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "json_test_snapshots.h"
#include "net/prom_exposition.h"

namespace {

// A small machine whose figures are easy to follow.
MetricsSnapshot smallSnapshot() {
    MetricsSnapshot s;
    s.host = "web1";
    s.version = "0.10.2";
    s.time = 1700000000500000000; // 1700000000.5 s
    SysMetrics &m = s.sys;
    m.uptime = 3600.25;
    m.load = {0.5, 1.25, 2};
    m.procsRunning = 3;
    m.procsTotal = 250;
    // Each CPU row holds eight percentages, one per mode. The expectations below read the first as
    // user, the third as system and the fourth as idle, so the 5 here must come out as 0.05 under
    // mode system.
    m.agg = {25, 0, 5, 70, 0, 0, 0, 0};
    m.cpus = {{50, 0, 10, 40, 0, 0, 0, 0}, {0, 0, 0, 100, 0, 0, 0, 0}};
    m.groups = {{"CCD0", {0}}, {"CCD1", {1}}};
    // The expected byte figures are these times 1024: the total 2048 becomes 2097152, the fifth
    // figure 256 is free swap at 262144, and the last, 32, is the cache at 32768.
    m.mem = {2048, 1024, 1024, 512, 256, 16, 32}; // KiB
    // Each reading follows its own flag. Assigning an empty value clears the flags together, which
    // is how a later test makes all three readings vanish.
    m.sensors = {true, 45.5, true, 12.25, true, 1200};
    m.net = {{"eth0", 100.5, 200, 123456789012, 42}};
    // Used 100 of 1000, from which the available 900 is derived. The mount sits both under its
    // partition and in the flat list m.fs, yet the test of repeated label sets expects a single
    // size line for it.
    FsMount root{"/dev/sda1", "/", "ext4", 100, 1000};
    m.disks = {{"sda", "ssd", "", 10, 20, 9000, 0, 0, {{"sda1", "", 1, 2, 8000, {root}}}}};
    m.fs = {root};
    GpuInfo g;
    g.name = "Card";
    g.util = 50;
    g.memUtil = 25;
    g.memUsed = 7000;
    g.memTotal = 8000;
    g.hasPower = true;
    // Milliwatts, written as 150.5 watts. The GPU memory above is in bytes already and goes out
    // unchanged, while the clock below is in MHz, so 1800 is written as 1800000000 hertz.
    g.powerMw = 150500;
    g.hasFan = true;
    g.fanPct = 33;
    g.smClockMHz = 1800;
    g.valid = true;
    s.gpus = {g};
    return s;
}

std::string expose(const std::vector<PromHost> &hosts) {
    std::string out;
    writePromExposition(hosts, out);
    return out;
}

// PromHost keeps a pointer to the snapshot, which therefore has to outlive the call. With its
// other fields at their defaults the host does not count as pushed, so no tarn_push_ families
// appear.
std::string exposeOne(const MetricsSnapshot &s) {
    return expose({PromHost{&s, s.host}});
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Compares whole lines: a plain find would accept an expected value of 0.5 where the text says
// 0.55.
bool hasLine(const std::string &text, const std::string &line) {
    for (const std::string &l : lines(text))
        if (l == line) return true;
    return false;
}

std::string metricName(const std::string &sample) {
    return sample.substr(0, sample.find_first_of("{ "));
}

// Whether every byte sequence in `s` is well-formed UTF-8.
bool validUtf8(const std::string &s) {
    for (size_t k = 0; k < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE6 >> 4
        // is 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte such as 0x80 fits none of
        // them and yields 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Must come before the loop below: a letter cut off at the end of the string would
        // otherwise be read past the end.
        if (len == 0 || k + len > s.size()) return false;
        for (size_t i = 1; i < len; ++i)
            if ((static_cast<unsigned char>(s[k + i]) & 0xC0) != 0x80) return false;
        k += len;
    }
    return true;
}

TEST(PromExposition, FiguresAreInBaseUnitsWithTheirLabels) {
    const std::string text = exposeOne(smallSnapshot());
    const char *expected[] = {
        "tarn_info{host=\"web1\",version=\"0.10.2\"} 1",
        "tarn_snapshot_timestamp_seconds{host=\"web1\"} 1700000000.5",
        "tarn_snapshot_ok{host=\"web1\"} 1",
        "tarn_uptime_seconds{host=\"web1\"} 3600.25",
        "tarn_load5{host=\"web1\"} 1.25",
        "tarn_processes{host=\"web1\"} 250",
        // Percentages become ratios; each CPU carries its group.
        "tarn_cpu_usage_ratio{host=\"web1\",cpu=\"0\",group=\"CCD0\",mode=\"user\"} 0.5",
        "tarn_cpu_usage_ratio{host=\"web1\",cpu=\"1\",group=\"CCD1\",mode=\"idle\"} 1",
        "tarn_cpu_aggregate_usage_ratio{host=\"web1\",mode=\"system\"} 0.05",
        // Memory arrives in KiB.
        "tarn_memory_total_bytes{host=\"web1\"} 2097152",
        "tarn_memory_available_bytes{host=\"web1\"} 1048576",
        "tarn_swap_free_bytes{host=\"web1\"} 262144",
        "tarn_memory_cached_bytes{host=\"web1\"} 32768",
        "tarn_cpu_temperature_celsius{host=\"web1\"} 45.5",
        "tarn_cpu_power_watts{host=\"web1\"} 12.25",
        "tarn_fan_speed_rpm{host=\"web1\"} 1200",
        // A counter above 2^32 is written whole.
        "tarn_network_receive_bytes_total{host=\"web1\",interface=\"eth0\"} 123456789012",
        "tarn_network_transmit_bytes_total{host=\"web1\",interface=\"eth0\"} 42",
        "tarn_network_receive_bytes_per_second{host=\"web1\",interface=\"eth0\"} 100.5",
        "tarn_disk_info{host=\"web1\",disk=\"sda\",type=\"ssd\",role=\"\"} 1",
        "tarn_disk_written_bytes_per_second{host=\"web1\",disk=\"sda\"} 20",
        "tarn_partition_size_bytes{host=\"web1\",disk=\"sda\",partition=\"sda1\"} 8000",
        // One line each, split in two literals.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "tarn_filesystem_size_bytes{host=\"web1\",device=\"/dev/sda1\",fstype=\"ext4\","
        "mountpoint=\"/\"} 1000",
        "tarn_filesystem_avail_bytes{host=\"web1\",device=\"/dev/sda1\",fstype=\"ext4\","
        "mountpoint=\"/\"} 900",
        "tarn_gpu_utilization_ratio{host=\"web1\",gpu=\"0\",name=\"Card\"} 0.5",
        "tarn_gpu_memory_total_bytes{host=\"web1\",gpu=\"0\",name=\"Card\"} 8000",
        "tarn_gpu_power_watts{host=\"web1\",gpu=\"0\",name=\"Card\"} 150.5",
        "tarn_gpu_fan_ratio{host=\"web1\",gpu=\"0\",name=\"Card\"} 0.33",
        "tarn_gpu_sm_clock_hertz{host=\"web1\",gpu=\"0\",name=\"Card\"} 1800000000",
    };
    for (const char *line : expected) EXPECT_TRUE(hasLine(text, line)) << line << "\n" << text;
}

TEST(PromExposition, FiguresASourceDoesNotReportAreLeftOut) {
    MetricsSnapshot s = smallSnapshot();
    s.sys.sensors = {};
    s.gpus[0].hasPower = false;
    // The clock has no flag of its own: zero means it was not reported. The GPU temperature and
    // tarn_push_stale need no change here, as the fixture sets no temperature and exposeOne adds a
    // host that was not pushed.
    s.gpus[0].smClockMHz = 0;
    const std::string text = exposeOne(s);
    for (const char *name :
         {"tarn_cpu_temperature_celsius", "tarn_cpu_power_watts", "tarn_fan_speed_rpm",
          "tarn_gpu_power_watts", "tarn_gpu_sm_clock_hertz", "tarn_gpu_temperature_celsius",
          "tarn_push_stale"})
        EXPECT_EQ(text.find(std::string(name) + "{"), std::string::npos) << name;
    EXPECT_TRUE(hasLine(text, "tarn_gpu_fan_ratio{host=\"web1\",gpu=\"0\",name=\"Card\"} 0.33"));
}

// Walks the text as a scraper does: each family's samples form one block,
// after its own HELP and TYPE lines, and no family comes twice.
void expectWellFormedFamilies(const std::string &text) {
    std::set<std::string> done;
    std::string current;
    // Progress through the current header: 0 before anything, 1 after HELP, 2 after TYPE. TYPE is
    // accepted at 1 and samples at 2, so a missing, swapped or repeated header line fails.
    int headerLines = 0;
    for (const std::string &l : lines(text)) {
        if (l.rfind("# HELP ", 0) == 0) {
            const std::string name = l.substr(7, l.find(' ', 7) - 7);
            // A family whose samples come in two blocks, say one per host, would need its header
            // again and fails here; without one its samples fail the name check below.
            EXPECT_TRUE(done.insert(name).second) << "family twice: " << name;
            current = name;
            headerLines = 1;
        } else if (l.rfind("# TYPE ", 0) == 0) {
            EXPECT_EQ(headerLines, 1) << l;
            const std::string rest = l.substr(7);
            EXPECT_TRUE(rest == current + " gauge" || rest == current + " counter") << l;
            if (rest == current + " counter") {
                EXPECT_TRUE(current.ends_with("_total")) << current;
            }
            headerLines = 2;
        } else {
            // Any other line is taken as a sample, the closing note about hosts left out included.
            // That note would fail here, so the helper suits texts that hold every host.
            EXPECT_EQ(headerLines, 2) << l;
            EXPECT_EQ(metricName(l), current) << l;
        }
    }
}

TEST(PromExposition, EachFamilyIsOneBlockAcrossHosts) {
    MetricsSnapshot a = smallSnapshot(), b = smallSnapshot();
    b.host = "web2";
    // After the label come pushed, stale and the age in seconds. The first host leaves them at
    // their defaults.
    const std::string text = expose({{&a, a.host}, {&b, b.host, true, false, 1.5}});
    expectWellFormedFamilies(text);
    EXPECT_TRUE(hasLine(text, "tarn_memory_total_bytes{host=\"web1\"} 2097152"));
    EXPECT_TRUE(hasLine(text, "tarn_memory_total_bytes{host=\"web2\"} 2097152"));
    // Freshness is told for the pushed host only.
    EXPECT_TRUE(hasLine(text, "tarn_push_age_seconds{host=\"web2\"} 1.5"));
    EXPECT_TRUE(hasLine(text, "tarn_push_stale{host=\"web2\"} 0"));
    EXPECT_EQ(text.find("tarn_push_stale{host=\"web1\"}"), std::string::npos);
}

TEST(PromExposition, AStalePushedHostShowsOnlyWhoItIsAndHowOld) {
    MetricsSnapshot s = smallSnapshot();
    const std::string text = expose({{&s, "gone", true, true, 95}});
    std::set<std::string> names;
    for (const std::string &l : lines(text))
        if (l[0] != '#') names.insert(metricName(l));
    // Comparing sets fails on an extra family too, so old CPU or memory figures cannot slip out
    // for a host that stopped reporting.
    EXPECT_EQ(names, (std::set<std::string>{"tarn_info", "tarn_snapshot_timestamp_seconds",
                                            "tarn_snapshot_ok", "tarn_push_stale",
                                            "tarn_push_age_seconds"}));
    EXPECT_TRUE(hasLine(text, "tarn_push_stale{host=\"gone\"} 1"));
}

TEST(PromExposition, RepeatedLabelSetsAreWrittenOnce) {
    MetricsSnapshot s = smallSnapshot();
    s.sys.net.push_back(s.sys.net[0]);         // the same interface twice
    s.sys.net.push_back({"\xFF", 1, 1, 1, 1}); // two names that are not UTF-8 ...
    s.sys.net.push_back({"\xFE", 2, 2, 2, 2}); // ... and escape to the same label
    s.sys.fs.push_back(s.sys.fs[0]);
    s.sys.disks.push_back(s.sys.disks[0]);
    // Comes after the disk was copied, so sda1 now occurs three times: twice in this disk and once
    // in the copy. One size line must remain.
    s.sys.disks[0].parts.push_back(s.sys.disks[0].parts[0]);
    MetricsSnapshot other = smallSnapshot(); // a second host under the same label
    // A figure that differs shows which host wins: 1 KiB would be written as 1024, but the line
    // expected below holds the first host's 2097152.
    other.sys.mem.total = 1;
    const std::string text = expose({{&s, s.host}, {&other, "web1", true, false, 0}});
    auto count = [&](const std::string &prefix) {
        int n = 0;
        for (const std::string &l : lines(text)) n += l.rfind(prefix, 0) == 0;
        return n;
    };
    EXPECT_EQ(count("tarn_network_receive_bytes_total{"), 2); // eth0 and one U+FFFD
    EXPECT_EQ(count("tarn_filesystem_size_bytes{"), 1);
    EXPECT_EQ(count("tarn_disk_size_bytes{"), 1);
    EXPECT_EQ(count("tarn_partition_size_bytes{"), 1);
    EXPECT_EQ(count("tarn_memory_total_bytes{"), 1);
    EXPECT_TRUE(hasLine(text, "tarn_memory_total_bytes{host=\"web1\"} 2097152"));
    // Two GPUs of the same name are two GPUs: the index tells them apart.
    s.gpus.push_back(s.gpus[0]);
    const std::string gpus = exposeOne(s);
    EXPECT_TRUE(
        hasLine(gpus, "tarn_gpu_utilization_ratio{host=\"web1\",gpu=\"1\",name=\"Card\"} 0.5"));
}

TEST(PromExposition, CpuGroupsLabelTheCpusTheyList) {
    MetricsSnapshot s = smallSnapshot();
    // CPU 0 in two groups takes the first; an index beyond the CPUs is ignored;
    // CPU 1 in no group has an empty group label.
    s.sys.groups = {{"A", {0, 7}}, {"B", {0}}};
    const std::string text = exposeOne(s);
    EXPECT_TRUE(hasLine(
        text, "tarn_cpu_usage_ratio{host=\"web1\",cpu=\"0\",group=\"A\",mode=\"user\"} 0.5"));
    EXPECT_TRUE(
        hasLine(text, "tarn_cpu_usage_ratio{host=\"web1\",cpu=\"1\",group=\"\",mode=\"user\"} 0"));
    EXPECT_EQ(text.find("cpu=\"7\""), std::string::npos);
}

TEST(PromExposition, ValuesThatAreNotFiniteUseTheScrapersForms) {
    MetricsSnapshot s = smallSnapshot();
    // The format spells these NaN, +Inf and -Inf, while C++ library conversions give nan and inf,
    // so the writer has to handle them apart.
    s.sys.uptime = std::numeric_limits<double>::quiet_NaN();
    s.sys.load = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  1e-300};
    const std::string text = exposeOne(s);
    EXPECT_TRUE(hasLine(text, "tarn_uptime_seconds{host=\"web1\"} NaN"));
    EXPECT_TRUE(hasLine(text, "tarn_load1{host=\"web1\"} +Inf"));
    EXPECT_TRUE(hasLine(text, "tarn_load5{host=\"web1\"} -Inf"));
    EXPECT_TRUE(hasLine(text, "tarn_load15{host=\"web1\"} 1e-300"));
}

struct EscapeCase {
    const char *name;
    // A std::string because the zero byte case needs an explicit length; a plain C string would
    // end at the zero.
    std::string in;
    std::string out;
};

TEST(PromLabelValue, EscapesAndRepairsAsTheFormatRequires) {
    // EF BF BD is U+FFFD. Malformed input gives one per byte, so the three bytes of a surrogate
    // give three, whereas a well-formed control such as C2 9B is one letter and gives one. The cut
    // never splits a letter: 127 x's and a two-byte letter make 129 bytes, so the letter goes,
    // while 126 and the same letter make exactly 128 and stay. Some literals are broken before b
    // or 2 because a hex escape would swallow the digit that follows.
    const EscapeCase cases[] = {
        {"plain", "eth0", "eth0"},
        {"quote", "a\"b", "a\\\"b"},
        {"backslash", "C:\\", "C:\\\\"},
        {"line feed", "a\nb", "a\\nb"},
        // Controls a terminal would act on are replaced.
        {"tab and carriage return", "a\tb\r",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"zero byte", std::string("a\0b", 3),
         "a\xEF\xBF\xBD"
         "b"},
        {"escape and bell", "\x1b]0;x\x07", "\xEF\xBF\xBD]0;x\xEF\xBF\xBD"},
        {"delete", "a\x7f", "a\xEF\xBF\xBD"},
        {"C1 control",
         "a\xC2\x9B"
         "2J",
         "a\xEF\xBF\xBD"
         "2J"},
        {"first letter above C1", "\xC2\xA0", "\xC2\xA0"},
        {"cut at 128 bytes", std::string(200, 'x'), std::string(128, 'x')},
        {"cut before a letter it would split", std::string(127, 'x') + "\xC3\xA9",
         std::string(127, 'x')},
        {"cut keeps a letter that fits", std::string(126, 'x') + "\xC3\xA9z",
         std::string(126, 'x') + "\xC3\xA9"},
        {"two-byte letter", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"four-byte sign", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"byte never in UTF-8", "\xFF", "\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong three-byte", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate from a JSON escape", "\xED\xA0\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"sequence cut at the end", "ok\xE6\x97", "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"quote after a bad byte", "\xFF\"", "\xEF\xBF\xBD\\\""},
    };
    for (const EscapeCase &c : cases) {
        std::string out;
        appendPromLabelValue(out, c.in);
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_TRUE(validUtf8(out)) << c.name;
    }
}

TEST(PromExposition, EachHostShowsBoundedSeriesAndTheWholeIsBounded) {
    // One host that claims more than any machine has.
    MetricsSnapshot wide;
    wide.host = "wide";
    wide.time = 1;
    wide.sys.cpus.resize(4096);
    wide.sys.groups.push_back(CpuGroup{std::string(1024, 'g'), {0, 1, 2}});
    for (int i = 0; i < 1000; ++i) wide.sys.net.push_back(NetIface{"if" + std::to_string(i)});
    wide.sys.disks.resize(4);
    for (int d = 0; d < 4; ++d) {
        wide.sys.disks[d].name = "d" + std::to_string(d);
        wide.sys.disks[d].parts.resize(1000);
        for (int p = 0; p < 1000; ++p) wide.sys.disks[d].parts[p].name = "p" + std::to_string(p);
    }
    const std::string text = exposeOne(wide);
    auto count = [&](const std::string &prefix) {
        size_t n = 0;
        // The line feed in front pins the match to the start of a line, and so to samples.
        for (size_t at = text.find("\n" + prefix); at != std::string::npos;
             at = text.find("\n" + prefix, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("tarn_cpu_usage_ratio{"), 8 * kPromMaxCpus);
    EXPECT_EQ(count("tarn_network_receive_bytes_total{"), kPromMaxEntries);
    // The four disks hold 4000 partitions together; the cap applies to the host as a whole, not to
    // each disk.
    EXPECT_EQ(count("tarn_partition_size_bytes{"), kPromMaxPartitions);
    // The group label is cut to 128 bytes.
    EXPECT_NE(text.find("group=\"" + std::string(kPromMaxLabelBytes, 'g') + "\""),
              std::string::npos);
    // With the closing quote the search above demands a label of exactly the limit; this one makes
    // sure no longer run gets out anywhere.
    EXPECT_EQ(text.find(std::string(kPromMaxLabelBytes + 1, 'g')), std::string::npos);
    // Host names are kept whole up to the longest the host list takes, so
    // two hosts that share a long prefix stay two hosts.
    MetricsSnapshot a = wide, b = wide;
    // 202 bytes, well over the 128 that cut other labels. Cut at 128, both hosts would share one
    // label and the second would be dropped as a repeat.
    a.host = std::string(200, 'n') + "-a";
    b.host = std::string(200, 'n') + "-b";
    const std::string pair = expose({{&a, a.host, true, false, 0}, {&b, b.host, true, false, 0}});
    EXPECT_TRUE(hasLine(pair, "tarn_info{host=\"" + a.host + "\",version=\"\"} 1")) << a.host;
    EXPECT_TRUE(hasLine(pair, "tarn_info{host=\"" + b.host + "\",version=\"\"} 1")) << b.host;

    // Hosts beyond the size bound are left out whole, and said to be.
    std::vector<MetricsSnapshot> many(20, wide);
    std::vector<PromHost> hosts;
    for (size_t i = 0; i < many.size(); ++i) {
        many[i].host = "h" + std::to_string(i + 10);
        hosts.push_back(PromHost{&many[i], many[i].host, true, false, 0});
    }
    // One host's text including the headers, four times. Headers are written once for all hosts,
    // so h10 to h13 fit with a little to spare, but a fifth host's samples do not: 20 - 4 leaves
    // the 16 expected.
    const size_t bound = 4 * text.size();
    std::string out;
    EXPECT_EQ(writePromExposition(hosts, out, bound), 16u);
    EXPECT_LE(out.size(), bound);
    EXPECT_NE(out.find("host=\"h13\""), std::string::npos);
    EXPECT_EQ(out.find("host=\"h14\""), std::string::npos);
    EXPECT_NE(out.find("\n# tarn: 16 hosts left out"), std::string::npos);
}

TEST(PromExposition, TenThousandSmallMachinesFitTheDefaultBound) {
    // 4 CPUs, a disk, an interface, a GPU, the counters of each: what a
    // fleet of small machines sends. None of 10 000 is left out.
    MetricsSnapshot s = smallSnapshot();
    s.sys.cpus.resize(4, s.sys.cpus[0]);
    s.sys.groups = {{"", {0, 1, 2, 3}}};
    s.sys.counters.cpuMs.assign(4, {1000000, 0, 200000, 8000000, 10000, 0, 3000, 0});
    s.sys.counters.disks = {{"sda", 1ull << 34, 1ull << 35, 100000, 200000}};
    s.sys.counters.net = {{"eth0", 1ull << 30, 1ull << 29}};
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) names.push_back("node-" + std::to_string(10000 + i) + ".rack7");
    std::vector<PromHost> hosts;
    // All hosts point at one snapshot and differ in their label, so the test need not hold 10 000
    // snapshots.
    for (const std::string &n : names) hosts.push_back(PromHost{&s, n, true, false, 1.5});
    std::string out;
    EXPECT_EQ(writePromExposition(hosts, out), 0u) << out.size() << " bytes";
    EXPECT_NE(out.find("host=\"node-19999.rack7\""), std::string::npos);
}

TEST(PromExposition, HostileNamesGiveOneValidLinePerSample) {
    MetricsSnapshot s = richSnapshot(); // names with quotes, controls, line feeds
    // The trailing backslash matters: unescaped, it would escape the closing quote of the label.
    s.sys.net.push_back({"bad\xFF\xC0 \n\"if\\", 1, 2, 3, 4});
    s.gpus[0].name = "\xED\xA0\xBD gpu\n";
    const std::string text = expose({{&s, s.host}, {&s, "pushed\n\"h\"\\", true, false, 2}});
    EXPECT_TRUE(validUtf8(text));
    expectWellFormedFamilies(text);
    for (const std::string &l : lines(text)) {
        if (l[0] == '#') continue;
        // Every sample is name{labels} value: the label text ends at the last
        // "} " and every quote inside it is either escaped or a delimiter.
        const size_t close = l.rfind("} ");
        ASSERT_NE(close, std::string::npos) << l;
        const std::string labels =
            l.substr(metricName(l).size() + 1, close - metricName(l).size() - 1);
        bool inQuote = false;
        for (size_t k = 0; k < labels.size(); ++k) {
            // A backslash inside quotes has to start one of the three escapes, for backslash,
            // quote or line feed. Skipping the second character keeps an escaped quote from being
            // taken for the end of the value.
            if (labels[k] == '\\' && inQuote) {
                ASSERT_LT(k + 1, labels.size());
                EXPECT_TRUE(labels[k + 1] == '\\' || labels[k + 1] == '"' || labels[k + 1] == 'n')
                    << l;
                ++k;
            } else if (labels[k] == '"') {
                inQuote = !inQuote;
            }
        }
        EXPECT_FALSE(inQuote) << l;
    }
    EXPECT_TRUE(hasLine(text, "tarn_info{host=\"pushed\\n\\\"h\\\"\\\\\",version=\"0.10.2\"} 1"));
}

TEST(PromExposition, EveryFamilyIsListedInTheManualPage) {
    MetricsSnapshot s = smallSnapshot();
    // Without this the temperature family would not be written, and its absence from the manual
    // would go unnoticed.
    s.gpus[0].hasTemp = true;
    s.gpus[0].memClockMHz = 7000;
    // If the page cannot be opened, man stays empty and the name searches below fail, so a missing
    // file does not pass unnoticed.
    std::ifstream f(std::string(TARN_SOURCE_DIR) + "/docs/tarn.1");
    std::stringstream man;
    man << f.rdbuf();
    // The manual writes underscores and hyphens as they are.
    std::set<std::string> families;
    for (const std::string &l : lines(expose({{&s, s.host}, {&s, "p", true, false, 1}})))
        if (l[0] != '#') families.insert(metricName(l));
    EXPECT_GT(families.size(), 40u);
    for (const std::string &name : families)
        EXPECT_NE(man.str().find(" " + name), std::string::npos) << name;
}

} // namespace
