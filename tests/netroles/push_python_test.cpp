#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "metrics/model.h"
#include "net/host_store.h"
#include "net/server.h"
#include "net_test_util.h"

using namespace nettest;

namespace {

// A frame sealed by python's own ChaCha20-Poly1305 and gzip is accepted and
// published, and the server's sealed reply opens on the python side.
TEST(PushFromPython, IndependentFrameIsAcceptedAndReplyOpens) {
    SnapshotStore store;
    HostStore hosts;
    HttpServer server(&store, &hosts);
    std::string err;
    ASSERT_TRUE(server.start("127.0.0.1", 0, "read-token", err)) << err;
    server.setPushKey(crypto::sha256(std::string("shared token")), true);
    const std::string script = std::string(TARN_NETROLES_DIR) + "/push_frame.py";
    const std::string port = std::to_string(server.port);

    int status = 0;
    std::string out =
        runCommand("python3 " + script + " " + port + " 'shared token' py-host 2>&1", &status);
    if (status == 77) GTEST_SKIP() << out;
    ASSERT_EQ(status, 0) << out;
    // A client as the push protocol has it gets the empty list, gzip inside
    // the seal.
    EXPECT_EQ(out, "HTTP/1.1 200 OK\n{\"commands\":[]}\nunbound\n");
    MetricsSnapshot got = store.get();
    EXPECT_EQ(got.host, "py-host");
    EXPECT_EQ(got.sys.mem.total, 4096u);
    EXPECT_DOUBLE_EQ(got.sys.load[0], 1.5);
    ASSERT_EQ(got.sys.net.size(), 1u);
    EXPECT_EQ(got.sys.net[0].name, "py0");
    EXPECT_EQ(got.sys.net[0].rxTotal, 7u);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.error, "");

    // One that asks for the plain form gets the JSON itself, naming the
    // nonce the independent client chose for its frame.
    out = runCommand("python3 " + script + " " + port + " 'shared token' py-host /push plain 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(out.rfind("HTTP/1.1 200 OK\n{\"commands\":[],\"nonce\":\"", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 7), "\nbound\n") << out;

    // The same document sealed under another token is refused.
    out = runCommand("python3 " + script + " " + port + " 'other token' intruder 2>&1", &status);
    EXPECT_EQ(out, "HTTP/1.1 401 Unauthorized\nunopened\nunbound\n");
    EXPECT_EQ(store.get().host, "py-host");
}

} // namespace
