// The routes beside /api, answered from the two stores: the exposition, the
// host list and one pushed host's document.
#include <gtest/gtest.h>

#include "metrics/model.h"
#include "net/gzip.h"
#include "net/host_routes.h"
#include "net/json_document.h"
#include "net/json_value.h"
#include "net/prom_exposition.h"

namespace {

using namespace std::chrono_literals;
const HostStore::Clock::time_point t0 = HostStore::Clock::time_point() + 1000h;

MetricsSnapshot named(const std::string &host, int64_t timeNs) {
    MetricsSnapshot s;
    s.host = host;
    s.version = "0.10.2";
    s.time = timeNs;
    s.sys.mem.total = 4;
    return s;
}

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
    const Case cases[] = {{"/metrics", true},     {"/api/hosts", true},  {"/api/hosts/a", true},
                          {"/api/hosts/", false}, {"/metrics/", false},  {"/api/hostsx", false},
                          {"/api/host/a", false}, {"/metrics?x", false}, {"/Metrics", false}};
    for (const Case &c : cases) EXPECT_EQ(isHostRoute(c.path), c.route) << c.path;
}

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
    EXPECT_EQ(answerHostRoute("/api/hosts", false, own, none, t0).body, "[]\n");
}

TEST_F(HostRoutesTest, HostNamesFromOtherMachinesAreValidUtf8InTheList) {
    struct Case {
        const char *name;
        std::string host; // as the parser stored it
        std::string json; // the "host" value as written
    };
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
    RouteReply r = answerHostRoute("/api/hosts/db%2F2%20x", false, own, hosts, t0 + 2s);
    ASSERT_EQ(r.status, 200);
    MetricsSnapshot got;
    ASSERT_TRUE(snapshotFromJson(r.body, got));
    EXPECT_EQ(got.host, "db/2 x");
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(r.body, snapshotToJson(named("db/2 x", 1'700'000'002'000'000'000)));

    r = answerHostRoute("/api/hosts/web1", false, own, hosts, t0 + 31s);
    ASSERT_TRUE(snapshotFromJson(r.body, got));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "no push for 31 s");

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
    for (const char *line :
         {"tarn_memory_total_bytes{host=\"relay\"} 4096\n",
          "tarn_memory_total_bytes{host=\"web1\"} 4096\n",
          "tarn_memory_total_bytes{host=\"db/2 x\"} 4096\n", "tarn_push_stale{host=\"web1\"} 0\n"})
        EXPECT_NE(r.body.find(line), std::string::npos) << line;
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
    EXPECT_EQ(r.body.find("host=\"\""), std::string::npos);
    EXPECT_NE(r.body.find("host=\"web1\""), std::string::npos);
}

TEST(MetricsText, APushedHostNamedLikeTheServerYieldsToTheOwnSample) {
    MetricsSnapshot own = named("box", 5);
    own.sys.mem.total = 1;
    HostCopy pushed{std::make_shared<const MetricsSnapshot>(named("box", 6)),
                    HostStatus{"box", 6, 0, false}};
    const std::string text = metricsText(own, {pushed});
    EXPECT_NE(text.find("tarn_memory_total_bytes{host=\"box\"} 1024\n"), std::string::npos);
    EXPECT_EQ(text.find("tarn_memory_total_bytes{host=\"box\"} 4096\n"), std::string::npos);
}

} // namespace
