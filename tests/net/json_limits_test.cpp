// The parser's bounds: what lies beyond them is parsed but not kept.
#include <gtest/gtest.h>

#include <string>

#include "metrics/model.h"
#include "net/json_document.h"
#include "net/json_value.h"

using jv::Kind;
using jv::Limits;
using jv::Value;

namespace {

// Checks jv::parse under explicit limits and then the snapshot reader and writer built for peer
// documents. Each LimitCase is parsed, the resulting tree is flattened by shape, and the text is
// compared with the expected one. The snapshot tests go the other way round too: a document is
// read, written again and read once more, so that counts of cut lists and the push stamp must
// survive a round trip. No state is shared between tests.
struct LimitCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    std::string text;
    Limits limits;
    // False also where the malformed part lies past a limit: with two elements allowed,
    // "[1,2,[3,}]" must still fail.
    bool ok;
    std::string kept; // the kept tree written back compactly
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LimitCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LimitCase &c, std::ostream *os) {
    *os << c.name;
}

// The tree written back in a compact form, to compare what was kept.
std::string shape(const Value &v) {
    switch (v.kind) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return v.boolean ? "true" : "false";
    case Kind::Number:
        return std::to_string(v.integer);
    case Kind::String:
        return "\"" + v.text + "\"";
    case Kind::Array: {
        std::string out = "[";
        // A size above 1 means something already follows the opening bracket, so the first element
        // gets no comma.
        for (const Value &e : v.elements) out += (out.size() > 1 ? "," : "") + shape(e);
        return out + "]";
    }
    case Kind::Object: {
        std::string out = "{";
        for (const auto &[k, e] : v.entries)
            out += (out.size() > 1 ? "," : "") + k + ":" + shape(e);
        return out + "}";
    }
    }
    // Reached only if kind holds none of the enumerators handled above.
    return "?";
}

class ParserLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ParserLimits, KeepWhatFitsAndStillCheckTheRest) {
    const LimitCase &c = GetParam();
    Value v;
    ASSERT_EQ(jv::parse(c.text, v, c.limits), c.ok);
    // A refused text has no expected tree, so whatever the parser left in v is not compared.
    if (c.ok) {
        EXPECT_EQ(shape(v), c.kept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ParserLimits,
    ::testing::Values(
        LimitCase{"array_elements", "[1,2,3,4]", Limits{.maxElements = 2}, true, "[1,2]"},
        LimitCase{"nested_arrays_each_bounded", "[[1,2,3],[4,5,6],[7]]", Limits{.maxElements = 2},
                  true, "[[1,2],[4,5]]"},
        LimitCase{"dropped_element_still_checked", "[1,2,[3,}]", Limits{.maxElements = 2}, false,
                  ""},
        LimitCase{"dropped_tail_still_checked", "[1,2,3,", Limits{.maxElements = 2}, false, ""},
        LimitCase{"object_members", R"({"c":1,"a":2,"b":3})", Limits{.maxMembers = 2}, true,
                  "{a:2,c:1}"},
        LimitCase{"duplicate_of_kept_key_still_wins", R"({"a":1,"b":2,"c":3,"a":9})",
                  Limits{.maxMembers = 2}, true, "{a:9,b:2}"},
        LimitCase{"dropped_member_still_checked", R"({"a":1,"b":2,"c":[}})",
                  Limits{.maxMembers = 2}, false, ""},
        // The root, "a" and two of its elements are the four values kept.
        LimitCase{"whole_tree_values", R"({"a":[1,2,3],"b":{"c":4}})", Limits{.maxValues = 4}, true,
                  "{a:[1,2]}"},
        LimitCase{"whole_tree_values_nested", R"({"a":[1],"b":{"c":4,"d":5}})",
                  Limits{.maxValues = 5}, true, "{a:[1],b:{c:4}}"},
        LimitCase{"string_bytes", R"(["abcdef","xy\u00e9z"])", Limits{.maxStringBytes = 3}, true,
                  "[\"abc\",\"xy\xc3\"]"},
        LimitCase{"key_bytes", R"({"abcdef":1})", Limits{.maxStringBytes = 3}, true, "{abc:1}"},
        LimitCase{"whole_tree_text", R"(["abcd","efgh","ij"])", Limits{.maxTextBytes = 6}, true,
                  "[\"abcd\",\"ef\",\"\"]"},
        LimitCase{"dropped_string_still_checked", R"(["ab","c\q"])", Limits{.maxElements = 1},
                  false, ""},
        LimitCase{"no_limits", R"({"a":[1,2,3],"b":"text"})", Limits{}, true,
                  "{a:[1,2,3],b:\"text\"}"}),
    [](const ::testing::TestParamInfo<LimitCase> &info) { return info.param.name; });

// The shape that once took a gigabyte: millions of empty objects.
TEST(ParserLimits, MillionsOfEmptyObjectsKeepTheBoundedPart) {
    std::string text = "{\"net\":[";
    for (int i = 0; i < 2000000; ++i) text += i ? ",{}" : "{}";
    text += "]}";
    Value v;
    ASSERT_TRUE(jv::parse(text, v, jv::kPeerLimits));
    EXPECT_EQ(v.find("net")->elements.size(), jv::kPeerLimits.maxElements);
    EXPECT_EQ(v.find("net")->length, 2000000u) << "the elements not kept are counted";
}

// Each list is made longer than its cap, 1100 groups against 1024 for instance. A cap raised past
// these counts needs longer input here.
TEST(SnapshotFromJson, ListsAreCutToTheirCaps) {
    std::string cpus, net, groups, parts;
    for (int i = 0; i < 5000; ++i) cpus += std::string(i ? "," : "") + "{\"user\":1}";
    for (int i = 0; i < 1500; ++i) net += std::string(i ? "," : "") + "{\"name\":\"n\"}";
    for (int i = 0; i < 1100; ++i) groups += std::string(i ? "," : "") + "{\"cpus\":[1,2]}";
    for (int i = 0; i < 1100; ++i) parts += std::string(i ? "," : "") + "{\"name\":\"p\"}";
    const std::string doc = "{\"cpu\":{\"cpus\":[" + cpus + "],\"groups\":[" + groups +
                            "]},\"net\":[" + net + "],\"disks\":[{\"parts\":[" + parts + "]}]}";
    MetricsSnapshot snap;
    ASSERT_TRUE(snapshotFromJson(doc, snap));
    EXPECT_EQ(snap.sys.cpus.size(), 4096u);
    EXPECT_EQ(snap.sys.net.size(), 1024u);
    EXPECT_EQ(snap.sys.groups.size(), 1024u);
    ASSERT_EQ(snap.sys.disks.size(), 1u);
    EXPECT_EQ(snap.sys.disks[0].parts.size(), 1024u);
    EXPECT_EQ(snap.sys.cpus[0].user, 1.0);
    // What was cut is known, and the document written from the snapshot
    // says so; read again (a relay passing it on) it keeps the true counts.
    EXPECT_EQ(snap.sys.cut.cpus, 5000u);
    // The cut count is the list's full length in the document, 1500, not the 476 entries dropped.
    // Zero means nothing was cut, as for the single disk below.
    EXPECT_EQ(snap.sys.cut.net, 1500u);
    EXPECT_EQ(snap.sys.cut.disks, 0u);
    const std::string written = snapshotToJson(snap);
    // Only lists with a nonzero count are named, so disks is absent, and the member must come last
    // in the document.
    EXPECT_NE(written.find("\"error\":\"\",\n \"truncated\":{\"cpus\":5000,\"net\":1500}\n}\n"),
              std::string::npos)
        << written.substr(written.size() - 200);
    // The written text holds just 1024 net entries, so 1500 can come only from its "truncated"
    // member.
    MetricsSnapshot again;
    ASSERT_TRUE(snapshotFromJson(written, again));
    EXPECT_EQ(again.sys.net.size(), 1024u);
    EXPECT_EQ(again.sys.cut.net, 1500u);
    EXPECT_EQ(again.sys.cut.cpus, 5000u);
}

// A claimed total counts only if it exceeds the entries actually kept. With two kept, 1, 2 and -7
// all give 0 while 1100 is taken over; a "truncated" that is an array is ignored as well.
TEST(SnapshotFromJson, ATruncatedMemberBelowWhatIsKeptIsIgnored) {
    struct Case {
        const char *doc;
        uint64_t net;
    };
    const Case cases[] = {
        {R"({"net":[{"name":"a"},{"name":"b"}]})", 0},
        {R"({"net":[{"name":"a"},{"name":"b"}],"truncated":{"net":1}})", 0},
        {R"({"net":[{"name":"a"},{"name":"b"}],"truncated":{"net":2}})", 0},
        {R"({"net":[{"name":"a"},{"name":"b"}],"truncated":{"net":-7}})", 0},
        {R"({"net":[{"name":"a"},{"name":"b"}],"truncated":{"net":1100}})", 1100},
        {R"({"net":[{"name":"a"}],"truncated":[1100]})", 0},
    };
    for (const Case &c : cases) {
        MetricsSnapshot snap;
        ASSERT_TRUE(snapshotFromJson(c.doc, snap)) << c.doc;
        EXPECT_EQ(snap.sys.cut.net, c.net) << c.doc;
        // A count of zero must also leave the member out when the snapshot is written.
        EXPECT_EQ(snapshotToJson(snap).find("truncated") != std::string::npos, c.net != 0) << c.doc;
    }
}

TEST(SnapshotFromJson, NamesFromPeersAreCut) {
    MetricsSnapshot snap;
    ASSERT_TRUE(snapshotFromJson("{\"host\":\"" + std::string(5000, 'h') + "\"}", snap));
    // Holds only while the string cap is at most 5000, the length of the name sent.
    EXPECT_EQ(snap.host, std::string(jv::kPeerLimits.maxStringBytes, 'h'));
}

struct StampCase {
    const char *name;
    const char *tail; // members after the document
    bool present;
    uint64_t seq;
    int64_t sentMs;
};

TEST(PushStamp, WrittenAtTheEndAndReadBack) {
    MetricsSnapshot snap;
    snap.host = "h";
    std::string json = snapshotToJson(snap);
    appendPushStamp(json, PushStamp{true, 1767000000123456ull, 1767000000123});
    // The stamp goes inside the object, ahead of its closing brace, so the text stays one valid
    // document. Both figures are below 2^53 and so fit a double exactly.
    const std::string tail = ",\n \"seq\":1767000000123456,\n \"sent\":1767000000123\n}\n";
    EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
    MetricsSnapshot back;
    PushStamp stamp;
    ASSERT_TRUE(snapshotFromJson(json, back, stamp));
    EXPECT_TRUE(stamp.present);
    EXPECT_EQ(stamp.seq, 1767000000123456ull);
    EXPECT_EQ(stamp.sentMs, 1767000000123);
    EXPECT_EQ(back.host, "h");

    // A sequence number must be a positive integer to count as a stamp; the time may be missing
    // and then reads as 0.
    const StampCase cases[] = {
        {"absent", "", false, 0, 0},
        {"not_integral", ",\"seq\":1.5", false, 0, 0},
        {"text", ",\"seq\":\"12\"", false, 0, 0},
        {"zero", ",\"seq\":0", false, 0, 0},
        {"negative", ",\"seq\":-4", false, 0, 0},
        {"no_time", ",\"seq\":7", true, 7, 0},
    };
    for (const StampCase &c : cases) {
        PushStamp s;
        // Starts at the opposite of the expected value, so the case fails if the reader leaves the
        // flag untouched.
        s.present = !c.present;
        ASSERT_TRUE(snapshotFromJson(std::string("{\"host\":\"x\"") + c.tail + "}", back, s));
        EXPECT_EQ(s.present, c.present) << c.name;
        EXPECT_EQ(s.seq, c.seq) << c.name;
        EXPECT_EQ(s.sentMs, c.sentMs) << c.name;
    }
}

} // namespace
