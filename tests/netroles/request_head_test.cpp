/*
 * Checks the pure text functions behind the HTTP server: splitting a request head into its fields,
 * finding where the head ends, matching a bearer credential and building a reply. No socket is
 * opened; strings go in, and the results are compared with tables of cases. The head tests keep
 * two kinds of failure apart, a text that is no request at all and a request that is understood
 * well enough to be answered with an error status. Credentials are checked in two stages: the
 * parser only carries the header value, and the token comparison is tested separately.
 */
#include <gtest/gtest.h>

#include "net/server.h"

namespace {

// With ok false nothing in want is compared. Otherwise want lists method, path, credential,
// content length, accepted encodings, reject status and the continue flag, in that order. A length
// of -1 means that none was taken, and a reject status of 0 means that the request may go on.
struct HeadCase {
    const char *name;
    std::string head;
    bool ok;
    RequestHead want;
};

// Lets gtest print the case name on a failure instead of the raw bytes of the struct.
void PrintTo(const HeadCase &c, std::ostream *os) {
    *os << c.name;
}

class ParseRequestHead : public ::testing::TestWithParam<HeadCase> {};

// A refused request still parses: "GET /api" without a version returns true with status 400, and
// method and path are filled in. Only a first line without any space, such as "GARBAGE", returns
// false.
TEST_P(ParseRequestHead, TakesMethodPathCredentialAndLength) {
    const HeadCase &c = GetParam();
    RequestHead got;
    ASSERT_EQ(parseRequestHead(c.head, got), c.ok);
    // After a failed parse the fields have no agreed content, so none are compared.
    if (!c.ok) return;
    EXPECT_EQ(got.method, c.want.method);
    // The path is kept byte for byte: "%2F" is not decoded, the query stays attached, and even an
    // escape byte remains in it, although that request is marked 400.
    EXPECT_EQ(got.path, c.want.path);
    // Blanks around the value are trimmed but those inside stay: " \t bearer  t \t" becomes
    // "bearer  t". A second Authorization line is refused, and the later value is the one left in
    // the field.
    EXPECT_EQ(got.credential, c.want.credential);
    // Only plain digits with blanks around them count, so "4abc", "-3" and "3, 3" leave -1 and
    // status 400. A repeated length is refused even when both say 5, since two lengths could be
    // read differently by two programs.
    EXPECT_EQ(got.contentLength, c.want.contentLength);
    // Unlike the credential, this value keeps the blank after the colon, hence " gzip;q=1, br".
    EXPECT_EQ(got.acceptEncoding, c.want.acceptEncoding);
    // A well-formed version that is not served, such as HTTP/2.0 or HTTP/9.9, gives 505. A
    // misshapen one, such as "HTTP/1.1x" or "http/1.1", gives 400, as do control bytes, folded
    // lines, a blank before the colon and any Transfer-Encoding.
    EXPECT_EQ(got.rejectStatus, c.want.rejectStatus);
    // The value is compared without regard to case, so "100-Continue" sets the flag; another
    // expectation is ignored and not refused.
    EXPECT_EQ(got.expectContinue, c.want.expectContinue);
}

// The case with a NUL passes the length 24 explicitly, because a string built from the bare
// literal would stop at the NUL and lose the byte under test. Tabs and bytes above 0x7f are
// allowed in a value, while DEL, ESC and a lone CR are not. The last case shows that lines after
// the empty line belong to the body and set nothing.
INSTANTIATE_TEST_SUITE_P(
    Heads, ParseRequestHead,
    ::testing::Values(
        HeadCase{"plain_get",
                 "GET /api HTTP/1.1\r\nHost: x",
                 true,
                 {"GET", "/api", "", -1, "", 0, false}},
        HeadCase{"no_space", "GARBAGE\r\nHost: x", false, {}},
        HeadCase{
            "no_version_is_refused", "GET /api", true, {"GET", "/api", "", -1, "", 400, false}},
        HeadCase{
            "empty_path_is_refused", "GET  HTTP/1.1", true, {"GET", "", "", -1, "", 400, false}},
        HeadCase{"http_1_0", "GET /api HTTP/1.0", true, {"GET", "/api", "", -1, "", 0, false}},
        HeadCase{
            "unknown_version", "GET /api HTTP/9.9", true, {"GET", "/api", "", -1, "", 505, false}},
        HeadCase{"version_two", "GET /api HTTP/2.0", true, {"GET", "/api", "", -1, "", 505, false}},
        HeadCase{"version_misshapen",
                 "GET /api HTTP/1.1x",
                 true,
                 {"GET", "/api", "", -1, "", 400, false}},
        HeadCase{"version_lower_case",
                 "GET /api http/1.1",
                 true,
                 {"GET", "/api", "", -1, "", 400, false}},
        HeadCase{"words_after_the_version",
                 "GET /api HTTP/1.1 x",
                 true,
                 {"GET", "/api", "", -1, "", 400, false}},
        HeadCase{"control_in_request_line",
                 std::string("GET /a\x1b[2J HTTP/1.1"),
                 true,
                 {"GET", "/a\x1b[2J", "", -1, "", 400, false}},
        HeadCase{"nul_in_a_header",
                 std::string("GET / HTTP/1.1\r\nX-A: a\0b", 24),
                 true,
                 {"GET", "/", "", -1, "", 400, false}},
        HeadCase{"escape_in_a_header",
                 "GET / HTTP/1.1\r\nX-A: \x1b]0;t\x07",
                 true,
                 {"GET", "/", "", -1, "", 400, false}},
        HeadCase{"del_in_a_header",
                 "GET / HTTP/1.1\r\nX-A: a\x7f",
                 true,
                 {"GET", "/", "", -1, "", 400, false}},
        HeadCase{"cr_inside_a_header",
                 "GET / HTTP/1.1\r\nX-A: a\rb",
                 true,
                 {"GET", "/", "", -1, "", 400, false}},
        HeadCase{"tab_and_high_bytes_in_a_value",
                 "GET / HTTP/1.1\r\nX-A: a\tb\xc3\xa9",
                 true,
                 {"GET", "/", "", -1, "", 0, false}},
        HeadCase{"two_credentials_are_refused",
                 "GET / HTTP/1.1\r\nAuthorization: Bearer a\r\nAuthorization: Bearer b",
                 true,
                 {"GET", "/", "Bearer b", -1, "", 400, false}},
        HeadCase{"path_kept_byte_for_byte",
                 "GET /api%2Fgz?x=1 HTTP/1.1",
                 true,
                 {"GET", "/api%2Fgz?x=1", "", -1, "", 0, false}},
        HeadCase{"bearer",
                 "GET / HTTP/1.1\r\nAuthorization: Bearer t0k",
                 true,
                 {"GET", "/", "Bearer t0k", -1, "", 0, false}},
        HeadCase{"name_case_and_no_space_after_colon",
                 "GET / HTTP/1.1\r\nAUTHORIZATION:Bearer t",
                 true,
                 {"GET", "/", "Bearer t", -1, "", 0, false}},
        HeadCase{"authorization_value_trimmed",
                 "GET / HTTP/1.1\r\nAuthorization: \t bearer  t \t",
                 true,
                 {"GET", "/", "bearer  t", -1, "", 0, false}},
        HeadCase{"authorization_without_space",
                 "GET / HTTP/1.1\r\nAuthorization:x",
                 true,
                 {"GET", "/", "x", -1, "", 0, false}},
        HeadCase{"blank_before_colon_is_refused",
                 "GET / HTTP/1.1\r\nAuthorization : Bearer t",
                 true,
                 {"GET", "/", "", -1, "", 400, false}},
        HeadCase{"folded_line_is_refused",
                 "GET / HTTP/1.1\r\nX-A: 1\r\n  continued",
                 true,
                 {"GET", "/", "", -1, "", 400, false}},
        HeadCase{"second_length_is_refused",
                 "POST /push HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5",
                 true,
                 {"POST", "/push", "", 5, "", 400, false}},
        HeadCase{"length_blanks_trimmed",
                 "POST / HTTP/1.1\r\nContent-Length:   12  ",
                 true,
                 {"POST", "/", "", 12, "", 0, false}},
        HeadCase{"length_with_trailing_text_is_refused",
                 "POST / HTTP/1.1\r\nContent-Length: 4abc",
                 true,
                 {"POST", "/", "", -1, "", 400, false}},
        HeadCase{"length_without_digits_is_refused",
                 "POST / HTTP/1.1\r\nContent-Length: x",
                 true,
                 {"POST", "/", "", -1, "", 400, false}},
        HeadCase{"signed_length_is_refused",
                 "POST / HTTP/1.1\r\nContent-Length: -3",
                 true,
                 {"POST", "/", "", -1, "", 400, false}},
        HeadCase{"length_list_is_refused",
                 "POST / HTTP/1.1\r\nContent-Length: 3, 3",
                 true,
                 {"POST", "/", "", -1, "", 400, false}},
        HeadCase{"transfer_encoding_is_refused",
                 "POST / HTTP/1.1\r\nTransfer-Encoding: identity",
                 true,
                 {"POST", "/", "", -1, "", 400, false}},
        HeadCase{"expect_continue",
                 "POST /push HTTP/1.1\r\nContent-Length: 9\r\nExpect:  100-Continue",
                 true,
                 {"POST", "/push", "", 9, "", 0, true}},
        HeadCase{"other_expectation_ignored",
                 "POST /push HTTP/1.1\r\nExpect: something",
                 true,
                 {"POST", "/push", "", -1, "", 0, false}},
        HeadCase{"bare_line_feeds",
                 "POST /push HTTP/1.1\nContent-Length: 7\nAuthorization: Bearer z",
                 true,
                 {"POST", "/push", "Bearer z", 7, "", 0, false}},
        HeadCase{"accept_encoding_value_after_the_colon",
                 "GET /metrics HTTP/1.1\r\naccept-encoding: gzip;q=1, br\r\nHost: x",
                 true,
                 {"GET", "/metrics", "", -1, " gzip;q=1, br", 0, false}},
        HeadCase{"stops_at_empty_line",
                 "POST / HTTP/1.1\r\n\r\nContent-Length: 9\r\nAuthorization: Bearer x",
                 true,
                 {"POST", "/", "", -1, "", 0, false}}),
    [](const ::testing::TestParamInfo<HeadCase> &info) { return info.param.name; });

// headEnd is the offset just after the last header line, before its line end; bodyStart is the
// offset of the first byte after the empty line.
struct EndCase {
    const char *name;
    std::string buf;
    size_t headEnd; // npos: no end yet
    size_t bodyStart;
};

class FindHeadEnd : public ::testing::TestWithParam<EndCase> {};

// Each of the two line ends may be CRLF or a bare LF, in any mix. A CR alone ends no line.
TEST_P(FindHeadEnd, FindsTheFirstEmptyLineWhateverTheLineEnds) {
    const EndCase &c = GetParam();
    // A value that no case expects, so a call that finds the end but leaves the offset unset fails
    // the check.
    size_t body = 12345;
    EXPECT_EQ(findHeadEnd(c.buf, 0, body), c.headEnd);
    // Without an end there is no body offset to compare, so the 0 in those cases is only a filler.
    if (c.headEnd != std::string::npos) {
        EXPECT_EQ(body, c.bodyStart);
    }
}

// In "crlf" the request line takes 14 bytes, its line end 2 and "A: b" 4, so the head ends at 20
// and the body starts four bytes later, at 24. In "lf_then_crlf" the first line end is one byte
// shorter: the head ends at 19, and three bytes of line ends put the body at 22.
INSTANTIATE_TEST_SUITE_P(
    Ends, FindHeadEnd,
    ::testing::Values(EndCase{"crlf", "GET / HTTP/1.1\r\nA: b\r\n\r\nbody", 20, 24},
                      EndCase{"bare_lf", "GET / HTTP/1.1\nA: b\n\nbody", 19, 21},
                      EndCase{"lf_then_crlf", "GET / HTTP/1.1\nA: b\n\r\nbody", 19, 22},
                      EndCase{"crlf_then_lf", "GET / HTTP/1.1\r\n\nbody", 14, 17},
                      EndCase{"not_yet", "GET / HTTP/1.1\r\nA: b\r\n", std::string::npos, 0},
                      EndCase{"cr_alone_is_no_line_end", "GET /\r\rA", std::string::npos, 0}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return info.param.name; });

struct BearerCase {
    const char *credential;
    bool matches;
};

// The scheme matches in any case and may be followed by several blanks or tabs, but at least one
// is needed, so "Bearers3cret" fails. The token must match exactly: one character less, one more,
// another case or text after it fails.
TEST(BearerMatches, SchemeAnyCaseBlanksThenExactlyTheToken) {
    const BearerCase cases[] = {
        {"Bearer s3cret", true},    {"bearer s3cret", true},
        {"BEARER \t s3cret", true}, {"Bearer s3cre", false},
        {"Bearer s3cret2", false},  {"Bearer S3CRET", false},
        {"Bearers3cret", false},    {"Basic s3cret", false},
        {"s3cret", false},          {"", false},
        {"Bearer ", false},         {"Bearer  s3cret x", false},
    };
    for (const BearerCase &c : cases)
        EXPECT_EQ(bearerMatches(c.credential, "s3cret"), c.matches) << c.credential;
}

// HTTP asks a 401 to name the scheme the client should use; a 431 has nothing to do with
// credentials and must not carry that header.
TEST(BuildReply, UnauthorizedNamesTheSchemeAndOthersDoNot) {
    const std::string denied = buildReply(401, "{}", false);
    EXPECT_EQ(denied.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u);
    // The line ends on both sides make sure that the header stands on a line of its own.
    EXPECT_NE(denied.find("\r\nWWW-Authenticate: Bearer\r\n"), std::string::npos);
    const std::string tooLong = buildReply(431, "", false);
    EXPECT_EQ(tooLong.rfind("HTTP/1.1 431 Request Header Fields Too Large\r\n", 0), 0u);
    EXPECT_EQ(tooLong.find("WWW-Authenticate"), std::string::npos);
    // The empty line ends the interim reply, so that the final reply can follow on the same
    // connection.
    EXPECT_STREQ(kContinueReply, "HTTP/1.1 100 Continue\r\n\r\n");
}

} // namespace
