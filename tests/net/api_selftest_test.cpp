/*
 * Tests the API self-test in both directions: it passes as it stands, and its document check
 * refuses a JSON text once a single key or value has changed. One snapshot is serialised and must
 * be accepted first, so that each refusal of a text derived from it can be put down to the one
 * change made.
 */
#include <gtest/gtest.h>

#include <string>

#include "metrics/model.h"
#include "net/api_selftest.h"
#include "net/json_document.h"

namespace {

// `doc` with its first `from` replaced by `to`: one damage per case.
std::string replaced(std::string doc, const std::string &from, const std::string &to) {
    // A pattern that no longer occurs is reported here by name; otherwise its case would quietly
    // test an undamaged document.
    const size_t at = doc.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) doc.replace(at, from.size(), to);
    return doc;
}

} // namespace

TEST(ApiSelftest, Passes) {
    EXPECT_TRUE(apiSelftest());
}

TEST(ApiSelftest, FailsOnDamagedDocuments) {
    MetricsSnapshot s;
    s.host = "selftest";
    s.sys.net = {{"eth0", 1, 2, 0, 0}};
    DiskTree disk;
    disk.name = "sda";
    disk.parts = {DiskPartition{"sda1", "", 0, 0, 0, {}}};
    s.sys.disks = {disk};
    GpuInfo gpu;
    gpu.name = "GPU0";
    s.gpus = {gpu};
    const std::string good = snapshotToJson(s);
    ASSERT_TRUE(apiSelftestDocument(good));

    struct Case {
        const char *name;
        std::string doc;
    };
    const Case cases[] = {
        {"net dropped", replaced(good, "\"net\":", "\"nets\":")},
        {"gpus dropped", replaced(good, "\"gpus\":", "\"gpu\":")},
        {"disks dropped", replaced(good, "\"disks\":", "\"disk\":")},
        {"partitions under another key", replaced(good, "\"parts\":", "\"partitions\":")},
        {"host changed", replaced(good, "\"selftest\"", "\"other\"")},
        {"interface renamed", replaced(good, "\"eth0\"", "\"eth1\"")},
        {"not a document", "[1,2]"},
    };
    for (const Case &c : cases) EXPECT_FALSE(apiSelftestDocument(c.doc)) << c.name;
}
