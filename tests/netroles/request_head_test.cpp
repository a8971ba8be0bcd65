#include <gtest/gtest.h>

#include "net/server.h"

namespace {

struct HeadCase {
    const char *name;
    std::string head;
    bool ok;
    RequestHead want;
};

void PrintTo(const HeadCase &c, std::ostream *os) {
    *os << c.name;
}

class ParseRequestHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(ParseRequestHead, TakesMethodPathCredentialAndLength) {
    const HeadCase &c = GetParam();
    RequestHead got;
    ASSERT_EQ(parseRequestHead(c.head, got), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(got.method, c.want.method);
    EXPECT_EQ(got.path, c.want.path);
    EXPECT_EQ(got.credential, c.want.credential);
    EXPECT_EQ(got.contentLength, c.want.contentLength);
    EXPECT_EQ(got.acceptEncoding, c.want.acceptEncoding);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, ParseRequestHead,
    ::testing::Values(
        HeadCase{"plain_get", "GET /api HTTP/1.1\r\nHost: x", true, {"GET", "/api", "", -1, ""}},
        HeadCase{"no_space", "GARBAGE\r\nHost: x", false, {}},
        HeadCase{"no_version", "GET /api", true, {"GET", "/api", "", -1, ""}},
        HeadCase{"empty_path", "GET  HTTP/1.1", true, {"GET", "", "", -1, ""}},
        HeadCase{"path_kept_byte_for_byte",
                 "GET /api%2Fgz?x=1 HTTP/1.1",
                 true,
                 {"GET", "/api%2Fgz?x=1", "", -1, ""}},
        HeadCase{"bearer",
                 "GET / HTTP/1.1\r\nAuthorization: Bearer t0k",
                 true,
                 {"GET", "/", "Bearer t0k", -1, ""}},
        HeadCase{"name_case_and_no_space_after_colon",
                 "GET / HTTP/1.1\r\nAUTHORIZATION:Bearer t",
                 true,
                 {"GET", "/", "t", -1, ""}},
        HeadCase{"authorization_without_space",
                 "GET / HTTP/1.1\r\nAuthorization:x",
                 true,
                 {"GET", "/", "", -1, ""}},
        HeadCase{"blank_before_colon_is_another_name",
                 "GET / HTTP/1.1\r\nAuthorization : Bearer t",
                 true,
                 {"GET", "/", "", -1, ""}},
        HeadCase{"later_line_wins",
                 "POST /push HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 7",
                 true,
                 {"POST", "/push", "", 7, ""}},
        HeadCase{"length_blanks_and_trailing_text",
                 "POST / HTTP/1.1\r\nContent-Length:   12abc",
                 true,
                 {"POST", "/", "", 12, ""}},
        HeadCase{"length_without_digits",
                 "POST / HTTP/1.1\r\nContent-Length: x",
                 true,
                 {"POST", "/", "", 0, ""}},
        HeadCase{"length_negative",
                 "POST / HTTP/1.1\r\nContent-Length: -3",
                 true,
                 {"POST", "/", "", -3, ""}},
        HeadCase{"accept_encoding_value_after_the_colon",
                 "GET /metrics HTTP/1.1\r\naccept-encoding: gzip;q=1, br\r\nHost: x",
                 true,
                 {"GET", "/metrics", "", -1, " gzip;q=1, br"}},
        HeadCase{"stops_at_empty_line",
                 "POST / HTTP/1.1\r\n\r\nContent-Length: 9\r\nAuthorization: Bearer x",
                 true,
                 {"POST", "/", "", -1, ""}}),
    [](const ::testing::TestParamInfo<HeadCase> &info) { return info.param.name; });

} // namespace
