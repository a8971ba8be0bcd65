// The routes beside /api, answered from the two stores: the exposition, the
// host list and one pushed host's document.
#include <gtest/gtest.h>

#include "metrics/model.h"
#include "net/fleet.h"
#include "net/gzip.h"
#include "net/host_routes.h"
#include "net/json_document.h"
#include "net/json_value.h"
#include "net/prom_exposition.h"

namespace {

using namespace std::chrono_literals;
// A fixed instant that the tests add offsets to instead of reading the clock, so ages come out
// exact and nothing has to sleep.
const HostStore::Clock::time_point t0 = HostStore::Clock::time_point() + 1000h;

// The time is in nanoseconds, while the host list shows whole seconds. A memory total of 4 appears
// as 4096 in the exposition, which multiplies it by 1024.
MetricsSnapshot named(const std::string &host, int64_t timeNs) {
    MetricsSnapshot s;
    s.host = host;
    s.version = "0.10.2";
    s.time = timeNs;
    s.sys.mem.total = 4;
    return s;
}

// Coding names are compared whole and without regard to case, so "gzipped" is no match. A weight
// of zero refuses in any spelling, and so does one that can't be read. An entry for gzip decides
// over "*" whichever comes first.
TEST(AcceptsGzip, ReadsTheCodingsAndTheirWeights) {
    struct Case {
        const char *header;
        bool gzip;
    };
    const Case cases[] = {
        {"", false},
        {"gzip", true},
        {"GZip", true},
        {"deflate, gzip;q=0.5", true},
        {"br,x-gzip", true},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"*", true},
        {"*;q=0", false},
        {"*, gzip;q=0", false}, // named beats the wildcard
        {"gzip;q=0, *", false},
        {"identity", false},
        {"gzipped", false},
        {"gzip;q=abc", false},
        {" gzip ; q=1 ", true},
    };
    for (const Case &c : cases) EXPECT_EQ(acceptsGzip(c.header), c.gzip) << c.header;
}

TEST(HostRoutes, AreTheExpositionTheListAndOneHostPerName) {
    struct Case {
        const char *path;
        bool route;
    };
    // Paths match exactly: a trailing slash, a query string or another letter case makes a path no
    // route, and "/api/hosts/" has no name after the slash.
    const Case cases[] = {{"/metrics", true},     {"/api/hosts", true},  {"/api/hosts/a", true},
                          {"/api/hosts/", false}, {"/metrics/", false},  {"/api/hostsx", false},
                          {"/api/host/a", false}, {"/metrics?x", false}, {"/Metrics", false}};
    for (const Case &c : cases) EXPECT_EQ(isHostRoute(c.path), c.route) << c.path;
}

// Gives each test the server's own sample, "relay", in one store and two pushed hosts in the
// other. The pushes arrive one second apart, and ages are counted from these arrival times, not
// from the times inside the snapshots. The slash and the blank in "db/2 x" make the tests cover
// percent-encoded names.
class HostRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        own.publish(named("relay", 1'700'000'000'000'000'000));
        hosts.put(named("web1", 1'700'000'001'000'000'000), t0);
        hosts.put(named("db/2 x", 1'700'000'002'000'000'000), t0 + 1s);
    }
    SnapshotStore own;
    HostStore hosts;
};

TEST_F(HostRoutesTest, HostListGivesNameTimeAgeAndStaleness) {
    // This instant puts the two hosts on either side of the stale limit: "db/2 x" arrived at 1 s,
    // so it is 10.5 - 1 = 9.5 s old and still fresh.
    RouteReply r = answerHostRoute("/api/hosts", false, own, hosts, t0 + 10500ms);
    EXPECT_EQ(r.status, 200);
    EXPECT_STREQ(r.contentType, "application/json");
    jv::Value doc;
    ASSERT_TRUE(jv::parse(r.body, doc)) << r.body;
    ASSERT_EQ(doc.kind, jv::Kind::Array);
    ASSERT_EQ(doc.elements.size(), 2u);
    // By name; web1 pushed once 10.5 s ago: stale after ten assumed 1 s periods.
    const jv::Value &db = doc.elements[0], &web = doc.elements[1];
    EXPECT_EQ(db.getStr("host", ""), "db/2 x");
    EXPECT_EQ(db.getInt("time"), 1'700'000'002);
    EXPECT_EQ(db.find("age")->number, 9.5);
    EXPECT_FALSE(db.find("stale")->boolean);
    EXPECT_EQ(web.getStr("host", ""), "web1");
    EXPECT_EQ(web.find("age")->number, 10.5);
    EXPECT_TRUE(web.find("stale")->boolean);

    HostStore none;
    // With no pushed host the answer is still an array, and the server's own sample is not listed
    // in it.
    EXPECT_EQ(answerHostRoute("/api/hosts", false, own, none, t0).body, "[]\n");
}

TEST_F(HostRoutesTest, HostNamesFromOtherMachinesAreValidUtf8InTheList) {
    struct Case {
        const char *name;
        std::string host; // as the parser stored it
        std::string json; // the "host" value as written
    };
    // The literals with an invalid byte are split because a hex escape takes in every hex digit
    // that follows: "\xFFb" would be read as one escape.
    const Case cases[] = {
        {"letter", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"invalid byte",
         "a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"lone surrogate from an escape", "x\xED\xA0\xBD", "\"x\\ud83d\""},
        {"surrogate pair decoded apart", "\xED\xA0\xBD\xED\xB8\x80", "\"\\ud83d\\ude00\""},
        {"controls", "a\x1b\x7f\xC2\x9B", "\"a\\u001b\\u007f\\u009b\""},
        {"cut sequence", "ok\xE6\x97", "\"ok\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStore one;
        one.put(named(c.host, 1'700'000'000'000'000'000), t0);
        const std::string body = answerHostRoute("/api/hosts", false, own, one, t0).body;
        EXPECT_NE(body.find("\"host\":" + c.json), std::string::npos) << body;
        // And the list still parses.
        jv::Value doc;
        ASSERT_TRUE(jv::parse(body, doc));
    }
}

TEST_F(HostRoutesTest, OneHostIsItsDocumentAndAStaleOneSaysSo) {
    // The name is decoded before the lookup: %2F gives the slash and %20 the blank. At 2 s this
    // host is 1 s old and fresh, so the body must equal its plain document byte for byte.
    RouteReply r = answerHostRoute("/api/hosts/db%2F2%20x", false, own, hosts, t0 + 2s);
    ASSERT_EQ(r.status, 200);
    MetricsSnapshot got;
    ASSERT_TRUE(snapshotFromJson(r.body, got));
    EXPECT_EQ(got.host, "db/2 x");
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(r.body, snapshotToJson(named("db/2 x", 1'700'000'002'000'000'000)));

    // web1 arrived at t0 and has been silent for 31 s, past its limit of 10 s. Its document is
    // still served, but with ok false and the silence as its error. `got` was ok before this call,
    // so the false must come from the new text.
    r = answerHostRoute("/api/hosts/web1", false, own, hosts, t0 + 31s);
    ASSERT_TRUE(snapshotFromJson(r.body, got));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "no push for 31 s");

    // A name never pushed, an escape that can't be decoded and the server's own name all get the
    // same answer; "relay" is in the other store, which this route does not search.
    for (const char *path : {"/api/hosts/web2", "/api/hosts/%zz", "/api/hosts/relay"}) {
        r = answerHostRoute(path, false, own, hosts, t0);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, R"({"error":"unknown host"})");
    }
}

TEST_F(HostRoutesTest, MetricsCarryTheOwnSampleAndEveryPushedHost) {
    RouteReply r = answerHostRoute("/metrics", false, own, hosts, t0 + 2s);
    EXPECT_EQ(r.status, 200);
    EXPECT_STREQ(r.contentType, "text/plain; version=0.0.4; charset=utf-8");
    // Each total is 4 * 1024 = 4096. web1 is 2 s old here, hence a stale value of 0.
    for (const char *line :
         {"tarn_memory_total_bytes{host=\"relay\"} 4096\n",
          "tarn_memory_total_bytes{host=\"web1\"} 4096\n",
          "tarn_memory_total_bytes{host=\"db/2 x\"} 4096\n", "tarn_push_stale{host=\"web1\"} 0\n"})
        EXPECT_NE(r.body.find(line), std::string::npos) << line;
    // Staleness belongs to pushes, so the server's own sample has no such series.
    EXPECT_EQ(r.body.find("tarn_push_stale{host=\"relay\"}"), std::string::npos);

    // Gzip when the client allows it; the same text inside.
    RouteReply gz = answerHostRoute("/metrics", true, own, hosts, t0 + 2s);
    EXPECT_TRUE(gz.gzipped);
    std::string plain;
    ASSERT_TRUE(gzipDecompress(gz.body, plain));
    EXPECT_EQ(plain, r.body);

    // Nothing published yet: only the pushed hosts.
    SnapshotStore empty;
    r = answerHostRoute("/metrics", false, empty, hosts, t0 + 2s);
    // An unpublished own sample must not turn into series with an empty host label.
    EXPECT_EQ(r.body.find("host=\"\""), std::string::npos);
    EXPECT_NE(r.body.find("host=\"web1\""), std::string::npos);
}

TEST(MetricsText, APushedHostNamedLikeTheServerKeepsItsNameAndTheServerIsMarkedSelf) {
    MetricsSnapshot own = named("box", 5);
    // Totals of 1 and 4 become 1024 and 4096, which tells the two series named "box" apart.
    // Without the extra label on one of them they would have the same name and labels, and a
    // scraper could not separate them.
    own.sys.mem.total = 1;
    HostCopy pushed{std::make_shared<const MetricsSnapshot>(named("box", 6)),
                    HostStatus{"box", 6, 0, false}};
    const std::string text = metricsText(own, {pushed});
    EXPECT_NE(text.find("tarn_memory_total_bytes{host=\"box\",source=\"self\"} 1024\n"),
              std::string::npos);
    EXPECT_NE(text.find("tarn_memory_total_bytes{host=\"box\"} 4096\n"), std::string::npos);
    // Without the clash the server's series carry no extra label.
    HostCopy other{std::make_shared<const MetricsSnapshot>(named("web1", 6)),
                   HostStatus{"web1", 6, 0, false}};
    const std::string plain = metricsText(own, {other});
    EXPECT_NE(plain.find("tarn_memory_total_bytes{host=\"box\"} 1024\n"), std::string::npos);
    EXPECT_EQ(plain.find("source="), std::string::npos);
}

TEST(HostList, AConflictingNameCarriesTheNumberOfProcesses) {
    std::vector<HostStatus> hosts(2);
    hosts[0].host = "a";
    hosts[1].host = "ubuntu";
    hosts[1].conflict = 2;
    const std::string json = hostListJson(hosts);
    // The first "conflict" key must be the one with the value 2, so the entry before it has none.
    // Both searches would also agree if the key were absent altogether; the next check rules that
    // out.
    EXPECT_EQ(json.find("\"conflict\"", 0), json.find("\"conflict\":2}"));
    EXPECT_NE(json.find("\"host\":\"ubuntu\",\"time\":0,\"age\":0,\"stale\":false,\"conflict\":2}"),
              std::string::npos)
        << json;
    // Only the conflicting entry has the member.
    EXPECT_EQ(json.find("conflict"), json.rfind("conflict"));
}

TEST(FleetRoute, SummarisesEveryHostInOneDocumentThatReadsBack) {
    HostStore hosts;
    MetricsSnapshot busy = named("busy", 1);
    // The shares add up to 100, and only idle is taken off: 100 - 25 = 75, so iowait counts as
    // busy.
    busy.sys.agg.user = 70;
    busy.sys.agg.idle = 25;
    busy.sys.agg.iowait = 5;
    busy.sys.load = {3.5, 2, 1};
    // Used memory is 250 of 1000, or 25 %. Swap is 400 with 100 free, so 300 of 400, or 75 %.
    busy.sys.mem = MemInfo{1000, 250, 750, 400, 100, 0, 0};
    // The first is 90 of 100 full. The second has a size of 0, which would mean a division by zero
    // if it were counted.
    busy.sys.fs = {{"/dev/a", "/", "ext4", 90, 100}, {"/dev/b", "/home", "ext4", 10, 0}};
    busy.sys.disks.resize(2);
    busy.sys.disks[0].readRate = 1000;
    busy.sys.disks[1].readRate = 500;
    busy.sys.disks[1].writeRate = 20;
    busy.sys.net = {{"eth0", 100, 200, 0, 0}, {"eth1", 1, 2, 0, 0}};
    busy.sys.sensors.hasTemp = true;
    busy.sys.sensors.tempC = 61;
    // The row takes the highest load, 80, not the mean of 55. The first GPU reports no
    // temperature, so 77 competes only with the sensor's 61.
    busy.gpus.resize(2);
    busy.gpus[0].util = 30;
    busy.gpus[1].util = 80;
    busy.gpus[1].hasTemp = true;
    busy.gpus[1].tempC = 77;
    ASSERT_TRUE(hosts.put(busy, t0));
    // Two pushes under one name make one row with a count of 2.
    ASSERT_TRUE(hosts.put(named("idle", 1), t0 + 1s));
    ASSERT_TRUE(hosts.put(named("idle", 2), t0 + 1200ms));

    SnapshotStore own;
    RouteReply r = answerHostRoute("/api/fleet", false, own, hosts, t0 + 1500ms);
    ASSERT_EQ(r.status, 200);
    // Each row counts the pushes kept under its name.
    EXPECT_NE(r.body.find("\"gpu\":80,\"pushes\":1}"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"gpu\":-1,\"pushes\":2}"), std::string::npos) << r.body;
    EXPECT_TRUE(isHostRoute("/api/fleet"));
    std::vector<FleetRow> rows;
    ASSERT_TRUE(fleetFromJson(r.body, rows)) << r.body;
    ASSERT_EQ(rows.size(), 2u);
    const FleetRow &b = rows[0];
    EXPECT_EQ(b.host, "busy");
    EXPECT_DOUBLE_EQ(b.age, 1.5);
    EXPECT_FALSE(b.stale);
    EXPECT_DOUBLE_EQ(b.cpu, 75); // 100 less idle
    EXPECT_DOUBLE_EQ(b.load1, 3.5);
    EXPECT_DOUBLE_EQ(b.mem, 25);    // used of total
    EXPECT_DOUBLE_EQ(b.swap, 75);   // 300 of 400 in use
    EXPECT_DOUBLE_EQ(b.fs, 90);     // the fullest; a size of 0 is left out
    EXPECT_DOUBLE_EQ(b.read, 1500); // all disks
    EXPECT_DOUBLE_EQ(b.write, 20);
    EXPECT_DOUBLE_EQ(b.rx, 101); // all interfaces
    EXPECT_DOUBLE_EQ(b.tx, 202);
    EXPECT_DOUBLE_EQ(b.temp, 77); // the hottest sensor, a GPU's here
    EXPECT_EQ(b.gpu, 80);
    const FleetRow &i = rows[1];
    EXPECT_EQ(i.host, "idle");
    EXPECT_EQ(i.swap, -1); // no swap, no filesystem, no sensor, no GPU
    EXPECT_EQ(i.fs, -1);
    EXPECT_EQ(i.temp, -1);
    EXPECT_EQ(i.gpu, -1);
    // An aggregate left at its defaults reads as 0, unlike the absent parts, which read as -1.
    EXPECT_EQ(i.cpu, 0);

    // A peer's figures are bounded when read back; rows without a name and
    // elements that are not objects are skipped; a non-array is refused.
    ASSERT_TRUE(fleetFromJson(
        R"([{"host":"x","cpu":250,"mem":-3,"gpu":1e9,"conflict":2,"stale":true},{"cpu":1},7])",
        rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cpu, 100);
    EXPECT_EQ(rows[0].mem, 0);
    EXPECT_EQ(rows[0].gpu, 100);
    EXPECT_EQ(rows[0].conflict, 2);
    EXPECT_TRUE(rows[0].stale);
    EXPECT_FALSE(fleetFromJson("{}", rows));
}

// The viewer reads a relay's rows member by member: what it takes from
// texts a peer may send, and that a text it refuses leaves the rows it had.
TEST(FleetRows, ReadFromAnyTextAPeerSends) {
    struct Case {
        const char *name;
        const char *text;
        bool ok;
        const char *hosts; // the rows read, by name, comma-separated
        double firstCpu;
    };
    // A refused text must leave the row "kept" alone, even when complete objects came before the
    // damage, so rows can be handed over only once the whole text has been read. An accepted text
    // replaces that row, also when its array is empty. A member of the wrong kind counts as
    // missing: a cpu given as an array leaves 0.
    const Case cases[] = {
        {"empty", " [ ] ", true, "", 0},
        {"blanks everywhere", "\n[ {\"host\" : \"a\" ,\t\"cpu\" : 5 } ,\r\n{ \"host\":\"b\" } ]",
         true, "a,b", 5},
        {"the last of repeated keys", R"([{"host":"a","cpu":1,"cpu":9}])", true, "a", 9},
        {"members of other kinds read and dropped",
         R"([{"cpu":[1,{"x":[2]}],"host":"a","more":{"deep":[[[]]]},"mem":null}])", true, "a", 0},
        {"a name that is not text", R"([{"host":5},{"host":"b"}])", true, "b", 0},
        {"an empty object", R"([{},{"host":"c"}])", true, "c", 0},
        {"cut short", R"([{"host":"a","cpu":5},{"host":"b")", false, "kept", 0},
        {"a missing comma", R"([{"host":"a"} {"host":"b"}])", false, "kept", 0},
        {"a key that is not text", R"([{host:"a"}])", false, "kept", 0},
        {"not an array", R"({"host":"a"})", false, "kept", 0},
        {"nothing", "", false, "kept", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FleetRow> rows(1);
        rows[0].host = "kept";
        EXPECT_EQ(fleetFromJson(c.text, rows), c.ok);
        std::string names;
        for (const FleetRow &r : rows) names += (names.empty() ? "" : ",") + r.host;
        EXPECT_EQ(names, c.hosts);
        // An accepted empty array leaves no first row to look at.
        if (c.ok && !rows.empty()) {
            EXPECT_DOUBLE_EQ(rows[0].cpu, c.firstCpu);
        }
    }
}

} // namespace
