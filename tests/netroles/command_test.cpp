#include <gtest/gtest.h>

#include <thread>

#include "metrics/model.h"
#include "net/command.h"
#include "net/store.h"

namespace {

struct ParseCase {
    const char *name;
    const char *json;
    std::vector<Command> want;
};

void PrintTo(const ParseCase &c, std::ostream *os) {
    *os << c.name;
}

class CommandsFromJson : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandsFromJson, ReadsCommandsInArrayOrder) {
    const ParseCase &c = GetParam();
    std::vector<Command> got = commandsFromJson(c.json);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].cmd, c.want[i].cmd) << i;
        EXPECT_EQ(got[i].args, c.want[i].args) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CommandsFromJson,
    ::testing::Values(
        ParseCase{"empty_list", R"({"commands":[]})", {}},
        ParseCase{"resize_negative",
                  R"({"commands":[{"cmd":"resize","delta":-2}]})",
                  {{"resize", {{"delta", "-2"}}}}},
        ParseCase{
            "member_kinds",
            R"({"commands":[{"cmd":"x","a":1.5,"b":true,"c":null,"d":[1],"e":{"f":1},"g":"t","h":false,"i":1e3}]})",
            {{"x",
              {{"a", "1.5"},
               {"b", "true"},
               {"c", ""},
               {"d", ""},
               {"e", ""},
               {"g", "t"},
               {"h", "false"},
               {"i", "1000"}}}}},
        ParseCase{"negative_integer",
                  R"({"commands":[{"cmd":"resize","delta":-200}]})",
                  {{"resize", {{"delta", "-200"}}}}},
        // 256 "+"/"-" steps per reply in all: the third resize gets what is
        // left, the fourth nothing; other commands are not counted.
        ParseCase{"resize_steps_bounded_per_reply",
                  R"({"commands":[{"cmd":"resize","delta":200},{"cmd":"quit"},)"
                  R"({"cmd":"resize","delta":-50},{"cmd":"resize","delta":"-10000"},)"
                  R"({"cmd":"resize","delta":3},{"cmd":"resize","delta":0}]})",
                  {{"resize", {{"delta", "200"}}},
                   {"quit", {}},
                   {"resize", {{"delta", "-50"}}},
                   {"resize", {{"delta", "-6"}}},
                   {"resize", {{"delta", "0"}}}}},
        ParseCase{"resize_default_delta_counts_one",
                  R"({"commands":[{"cmd":"resize","delta":256},{"cmd":"resize"}]})",
                  {{"resize", {{"delta", "256"}}}}},
        ParseCase{"skips_bad_elements",
                  R"({"commands":[1,"quit",{"delta":1},{"cmd":""},{"cmd":7},{"cmd":"quit"}]})",
                  {{"quit", {}}}},
        ParseCase{"two_in_order",
                  R"({"commands":[{"cmd":"theme","name":"next"},{"cmd":"quit"}]})",
                  {{"theme", {{"name", "next"}}}, {"quit", {}}}},
        ParseCase{"commands_not_array", R"({"commands":{"cmd":"quit"}})", {}},
        ParseCase{"no_commands_member", R"({"other":[{"cmd":"quit"}]})", {}},
        ParseCase{"top_level_array", R"([{"cmd":"quit"}])", {}},
        ParseCase{"not_json", "garbage", {}}, ParseCase{"empty_text", "", {}}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return info.param.name; });

TEST(CommandQueue, PopsInArrivalOrderAndClears) {
    CommandQueue q;
    Command out;
    EXPECT_FALSE(q.pop(out));
    q.push({"a", {}});
    q.push({"b", {{"k", "v"}}});
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(out.cmd, "a");
    q.push({"c", {}});
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(out.cmd, "b");
    EXPECT_EQ(out.args.at("k"), "v");
    q.clear();
    EXPECT_FALSE(q.pop(out));
}

TEST(CommandsFromJson, TakesAtMostSixtyFourCommandsOfOneReply) {
    std::string json = R"({"commands":[)";
    for (int i = 0; i < 1000; ++i)
        json += std::string(i ? "," : "") + R"({"cmd":"c)" + std::to_string(i) + R"("})";
    json += "]}";
    const std::vector<Command> got = commandsFromJson(json);
    ASSERT_EQ(got.size(), kMaxCommandsPerReply);
    EXPECT_EQ(got.front().cmd, "c0");
    EXPECT_EQ(got.back().cmd, "c63");
}

TEST(CommandsFromJson, HandsOutTheNonceTheReplyEchoes) {
    std::string nonce = "stale";
    commandsFromJson(R"({"commands":[],"nonce":"00ff"})", &nonce);
    EXPECT_EQ(nonce, "00ff");
    commandsFromJson(R"({"commands":[]})", &nonce);
    EXPECT_EQ(nonce, "");
    commandsFromJson(R"({"commands":[],"nonce":12})", &nonce);
    EXPECT_EQ(nonce, "");
}

// The relay's usual reply and texts that start or end like it: each gives
// what the full reader makes of it.
TEST(CommandsFromJson, ReadsTheEmptyListReplyLikeAnyOther) {
    const std::string longHex(2000, 'a');
    const struct Case {
        std::string json;
        size_t commands;
        std::string nonce;
    } cases[] = {
        {R"({"commands":[],"nonce":"0123456789abcdefABCDEF01"})", 0, "0123456789abcdefABCDEF01"},
        {R"({"commands":[],"nonce":""})", 0, ""},
        {R"({"commands":[],"nonce":"a\u0062"})", 0, "ab"},
        {R"({"commands":[],"nonce":"x y"})", 0, "x y"},
        {R"({"commands":[],"nonce":"ab"}})", 0, "ab"}, // bytes after the value are not read
        {R"({"commands":[],"nonce":"a","x":"b"})", 0, "a"},
        {R"({"commands":[],"nonce":"a"},"nonce":"b"})", 0, "a"},
        {R"({"commands":[{"cmd":"quit"}],"nonce":"ab"})", 1, "ab"},
        {R"({"commands":[],"nonce":")" + longHex + R"("})", 0, longHex.substr(0, 1024)},
    };
    for (const Case &c : cases) {
        std::string nonce = "stale";
        EXPECT_EQ(commandsFromJson(c.json, &nonce).size(), c.commands) << c.json.substr(0, 80);
        EXPECT_EQ(nonce, c.nonce) << c.json.substr(0, 80);
    }
}

TEST(CommandQueue, RefusesCommandsBeyondItsCap) {
    CommandQueue q;
    for (size_t i = 0; i < kMaxQueuedCommands; ++i)
        EXPECT_TRUE(q.push({"c" + std::to_string(i), {}}));
    EXPECT_FALSE(q.push({"over", {}}));
    Command out;
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(out.cmd, "c0");
    EXPECT_TRUE(q.push({"after", {}})) << "a taken command makes room";
    size_t left = 0;
    while (q.pop(out)) ++left;
    EXPECT_EQ(left, kMaxQueuedCommands);
    EXPECT_EQ(out.cmd, "after");
}

TEST(CommandQueue, LosesNothingUnderConcurrentPushAndPop) {
    CommandQueue q;
    constexpr int kCount = 20000;
    std::thread writer([&] {
        // A full queue refuses; the writer offers the same command again.
        for (int i = 0; i < kCount; ++i)
            while (!q.push({std::to_string(i), {}})) std::this_thread::yield();
    });
    int next = 0;
    Command out;
    while (next < kCount)
        if (q.pop(out)) {
            ASSERT_EQ(out.cmd, std::to_string(next++));
        }
    writer.join();
    EXPECT_FALSE(q.pop(out));
}

TEST(SnapshotStore, StartsDefaultAndHandsOutCopies) {
    SnapshotStore store;
    MetricsSnapshot first = store.get();
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.time, 0);
    EXPECT_TRUE(first.host.empty());

    MetricsSnapshot s;
    s.host = "alpha";
    s.time = 42;
    s.sys.net.push_back({"eth0", 1, 2, 3, 4});
    store.publish(s);
    s.host = "changed after publish";
    MetricsSnapshot got = store.get();
    EXPECT_EQ(got.host, "alpha");
    EXPECT_EQ(got.time, 42);
    ASSERT_EQ(got.sys.net.size(), 1u);
    got.host = "changed copy";
    EXPECT_EQ(store.get().host, "alpha");
}

TEST(SnapshotStore, ReadersNeverSeeAHalfWrittenSnapshot) {
    SnapshotStore store;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 5000; ++i) {
            MetricsSnapshot s;
            s.time = i;
            s.host = std::string(static_cast<size_t>(i % 97), 'h');
            s.sys.cpus.resize(static_cast<size_t>(i % 13));
            store.publish(s);
        }
        done = true;
    });
    while (!done) {
        MetricsSnapshot s = store.get();
        if (s.time == 0) continue;
        ASSERT_EQ(s.host.size(), static_cast<size_t>(s.time % 97));
        ASSERT_EQ(s.sys.cpus.size(), static_cast<size_t>(s.time % 13));
    }
    writer.join();
}

} // namespace
