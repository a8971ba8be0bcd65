/*
 * Table tests for the texts that name a host: host and port, URL, remote target and percent-coded
 * path segment, plus header lookup. The parsers return whether the text is valid and write their
 * results through references; several tests start those at odd values so that a result left
 * unwritten shows. Two host checks differ in strictness: isPlainHost refuses number forms that a
 * resolver would read as an address, isResolvableHost lets them through.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/http.h"
#include "net/url.h"

TEST(ParseHostPort, Cases) {
    struct Case {
        const char *text;
        bool ok;
        const char *host; // checked when ok
        int port;         // checked always
    };
    // 7331 is the default port, and it is also what port holds after a failure. A port has to lie
    // in 1 to 65535 with nothing behind the digits; a number too long for the integer type fails
    // like 65536 does.
    const Case cases[] = {
        {"example:8080", true, "example", 8080},
        {"example", true, "example", 7331},
        {"10.0.0.1:1", true, "10.0.0.1", 1},
        {"a:b:9000", true, "a:b", 9000}, // the last colon splits
        {"host:65535", true, "host", 65535},
        {"host: 81", true, "host", 81}, // leading blank allowed by the conversion
        {"host:+82", true, "host", 82},
        {"example:", false, "", 7331},
        {":8080", false, "", 7331},
        {"host:0", false, "", 7331},
        {"host:65536", false, "", 7331},
        {"host:99999999999999999999", false, "", 7331},
        {"host:80x", false, "", 7331},
        {"host:-80", false, "", 7331},
        {"host:8 0", false, "", 7331},
        {"", false, "", 7331},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string host = "old";
        int port = -1;
        EXPECT_EQ(parseHostPort(c.text, host, port), c.ok);
        EXPECT_EQ(port, c.port);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
        }
    }
}

TEST(ParseUrl, Cases) {
    struct Case {
        const char *url;
        bool ok;
        const char *host;
        int port;
        const char *path;
    };
    const Case cases[] = {
        {"http://relay/push", true, "relay", 80, "/push"},
        {"HTTP://relay:8080", true, "relay", 8080, "/"},
        {"Http://relay:8080/", true, "relay", 8080, "/"},
        {"relay:9000/in?x=1", true, "relay", 9000, "/in?x=1"},
        {"relay", true, "relay", 80, "/"},
        {"http://relay/a/b?c=d/e", true, "relay", 80, "/a/b?c=d/e"},
        {"https://relay/push", false, "", 80, "/"},
        {"ftp://relay/push", false, "", 80, "/"},
        {"gopher://relay", false, "", 80, "/"},
        {"http:///push", false, "", 80, "/push"},
        {"http://:8080/push", false, "", 8080, "/push"},
        {"http://relay:99999/", false, "", 80, "/"},
        {"http://relay:0/", false, "", 80, "/"},
        {"http://relay:/x", false, "", 80, "/x"},
        {"http://relay:8o/x", false, "", 80, "/x"},
        {"", false, "", 80, "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        std::string host = "old", path = "old";
        int port = -1;
        EXPECT_EQ(parseUrl(c.url, host, port, path), c.ok);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
    }
}

TEST(HttpHeaderValue, Lookups) {
    // Covers the lookup rules: names match in either case, blanks around name and value go, the
    // first of two equal names wins, and the search ends at the empty line. An empty value and a
    // missing header both give an empty string.
    const std::string block = "HTTP/1.1 200 OK\r\n"
                              "Content-Type: application/json\r\n"
                              "CONTENT-LENGTH :  12 \r\n"
                              "X-Empty:\r\n"
                              "X-Colons: a:b:c\r\n"
                              "X-Twice: first\r\n"
                              "X-Twice: second\r\n"
                              "no colon here\r\n"
                              "\r\n"
                              "X-After: hidden";
    struct Case {
        const char *name;
        const char *value;
    };
    const Case cases[] = {
        {"content-length", "12"}, {"Content-Type", "application/json"},
        {"x-colons", "a:b:c"},    {"X-Twice", "first"},
        {"X-Empty", ""},          {"X-After", ""}, // behind the first empty line
        {"Missing", ""},          {"HTTP/1.1 200 OK", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(httpHeaderValue(block, c.name), c.value) << c.name;
    // The first line is read like any other: a request line with a colon.
    EXPECT_EQ(httpHeaderValue("GET /a:b HTTP/1.1\r\nHost: h", "GET /a"), "b HTTP/1.1");
    EXPECT_EQ(httpHeaderValue("Host: h", "host"), "h");
}

TEST(ParseRemoteTarget, AnInstanceOrOneHostThatPushesToIt) {
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        int port;
        const char *name;
    };
    // The first slash splits instance from name, so "relay:81/a/b c" gives the name "a/b c". The
    // part before it follows the parseHostPort rules, default port 7331 included. Without a slash
    // the name must come back empty, not as "old".
    const Case cases[] = {
        {"relay:7331/web1", true, "relay", 7331, "web1"},
        {"relay/web1", true, "relay", 7331, "web1"},
        {"10.0.0.1:9000", true, "10.0.0.1", 9000, ""},
        {"relay:81/a/b c", true, "relay", 81, "a/b c"}, // the name runs to the end
        {"relay:7331/", false, "", 0, ""},              // an empty name
        {"/web1", false, "", 0, ""},                    // no instance
        {"relay:/web1", false, "", 0, ""},
        {"relay:0/web1", false, "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string host, name = "old";
        int port = 0;
        ASSERT_EQ(parseRemoteTarget(c.text, host, port, name), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(name, c.name);
    }
}

TEST(PercentCoding, NamesTravelInOnePathSegmentAndComeBackWhole) {
    struct Case {
        std::string name;
        const char *encoded;
    };
    // Letters, digits and - . _ ~ stay; the other bytes here become % and two upper-case hex
    // digits. The slash has to be escaped, or the name would spread over two path segments, and so
    // does %, or decoding would not give the name back.
    const Case cases[] = {
        {"web1", "web1"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"a/b c", "a%2Fb%20c"},
        {"%", "%25"},
        {std::string("\0\xFF\n", 3), "%00%FF%0A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(percentEncodeSegment(c.name), c.encoded);
        std::string back;
        ASSERT_TRUE(percentDecode(c.encoded, back));
        EXPECT_EQ(back, c.name);
    }
    // An empty name means the instance itself, whose document is at the root.
    EXPECT_EQ(remoteDocumentPath(""), "/");
    EXPECT_EQ(remoteDocumentPath("db 2"), "/api/hosts/db%202");
    std::string out;
    EXPECT_TRUE(percentDecode("%2f%2F", out));
    EXPECT_EQ(out, "//");
    // A % without two hex digits after it fails the whole text, whether cut off or followed by
    // another letter.
    for (const char *bad : {"%", "%4", "abc%g0", "%0g"})
        EXPECT_FALSE(percentDecode(bad, out)) << bad;
}

TEST(IsPlainHost, DottedQuadsAndNamesButNoOtherNumberForms) {
    struct Case {
        std::string host;
        bool plain;
    };
    // 2130706433 is 127 * 2^24 + 1 and 0177 is octal for 127, so both forms stand for 127.0.0.1. A
    // name may begin with a digit, as 1e100 does, but one made of numbers alone has to be a full
    // dotted quad. A DNS label ends at 63 characters, so 64 is one too many.
    const Case cases[] = {
        {"127.0.0.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"10.1.20.3", true},
        {"localhost", true},
        {"relay.example.org", true},
        {"web-1", true},
        {"1e100", true},
        {"a1.b2", true},
        // What the resolver would read as an address in another form.
        {"127.1", false},
        {"2130706433", false},
        {"0x7f000001", false},
        {"0x7f.0.0.1", false},
        {"0177.0.0.1", false},
        {"127.0.0.01", false},
        {"127.0.0.256", false},
        {"127.0.0.1.5", false},
        {"1.2.3", false},
        // Not a name.
        {"", false},
        {"-web", false},
        {"web-", false},
        {"a..b", false},
        {"host.", false},
        {".host", false},
        {"ho st", false},
        {"host:80", false},
        {"h\xc3\xa9", false},
        {"a_b", false},
        {std::string(64, 'a'), false},
    };
    for (const Case &c : cases) EXPECT_EQ(isPlainHost(c.host), c.plain) << c.host;
}

// The user's own targets go to the resolver as given, as they always did.
TEST(IsResolvableHost, TakesWhatTheResolverTakesButNoBlanksOrControls) {
    struct Case {
        std::string host;
        bool ok;
    };
    // The limit is 253 bytes for the whole name and not 63 for a label: 253 letters without a dot
    // pass. Bytes above 0x7F pass as well.
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.1", true},
        {"2130706433", true},
        {"0x7f000001", true},
        {"localhost", true},
        {"a_b.example", true},
        {"h\xc3\xa9", true},
        {"", false},
        {"ho st", false},
        {"a\r\nX: y", false},
        {"tab\t", false},
        {"del\x7f", false},
        {std::string(253, 'a'), true},
        {std::string(254, 'a'), false},
    };
    for (const Case &c : cases) EXPECT_EQ(isResolvableHost(c.host), c.ok) << c.host;
}

TEST(IsLoopbackAddress, OnlyDottedQuadsInTheLoopbackNet) {
    struct Case {
        const char *host;
        bool loopback;
    };
    const Case cases[] = {{"127.0.0.1", true}, {"127.255.0.9", true}, {"0.0.0.0", false},
                          {"*", false},        {"", false},           {"localhost", false},
                          {"127.1", false},    {"128.0.0.1", false},  {"10.127.0.1", false}};
    for (const Case &c : cases) EXPECT_EQ(isLoopbackAddress(c.host), c.loopback) << c.host;
}
