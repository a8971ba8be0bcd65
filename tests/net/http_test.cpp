/*
 * Drives the HTTP response reader over real loopback connections, against a peer that plays back
 * scripted pieces and then either closes or stays silent. A case runs by starting the peer,
 * connecting to its port and reading until the reader returns. The peer's last act matters as much
 * as its bytes, since it decides whether a body without a length can end. Status line parsing is
 * tested on plain strings, without a socket.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "loopback_peer.h"
#include "net/http.h"
#include "net/sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Reply {
    bool ok = false;
    std::string headers;
    std::string body;
};

// Success is returned apart from the text, so that a test can expect a failed read; only a failed
// connection is reported here.
Reply readFrom(const LoopbackPeer &peer, const std::atomic<bool> &cancel) {
    ClientSocket client(peer.port());
    Reply r;
    EXPECT_TRUE(client.connected());
    r.ok = readHttpResponse(client.fd(), cancel, r.headers, r.body);
    return r;
}

// With `closeAtEnd` false, success shows that the reader found the end from the framing alone. The
// cancel flag is never set, so a reader that wants more bytes waits until its own bound.
Reply exchange(const std::string &response, bool closeAtEnd, bool byteByByte = false) {
    LoopbackPeer peer({{response, 0, byteByByte}}, closeAtEnd);
    std::atomic<bool> cancel{false};
    return readFrom(peer, cancel);
}

// Sets `flag` after `ms` milliseconds on a thread of its own.
class DelayedCancel {
public:
    // The thread keeps a reference to `flag`, so the flag must outlive this object; the tests
    // declare it first.
    DelayedCancel(std::atomic<bool> &flag, int ms)
        : thread_([&flag, ms] {
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              flag = true;
          }) {}
    // Destroying a thread that has not been joined would end the program. The join also means that
    // a block holding this object lasts at least the full delay, even if the read returns earlier.
    ~DelayedCancel() { thread_.join(); }

private:
    std::thread thread_;
};

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Two chunks of 4 and 3 bytes give "Wikiped"; the extension after the semicolon is not part of the
// size or the body.
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "4\r\nWiki\r\n3;name=value\r\nped\r\n0\r\n\r\n";

} // namespace

TEST(HttpResponse, BodyByLengthOrUntilClose) {
    struct Case {
        const char *name;
        std::string response;
        bool closeAtEnd;
        bool ok;
        std::string body;
    };
    const std::string head = "HTTP/1.1 200 OK\r\n";
    // A usable length sets the body exactly: 5 of the 8 bytes sent are taken, while 10 with only 4
    // sent is a failure. A negative or unreadable length counts as none, and the body then runs
    // until the peer closes. A close before the blank line fails, as there is no complete head.
    const Case cases[] = {
        {"length shorter than the body", head + "Content-Length: 5\r\n\r\nabcdefgh", true, true,
         "abcde"},
        {"length longer than the body", head + "Content-Length: 10\r\n\r\nabcd", true, false, ""},
        {"exact length, peer keeps the connection", head + "Content-Length: 3\r\n\r\nxyz", false,
         true, "xyz"},
        {"zero length, peer keeps the connection", head + "Content-Length: 0\r\n\r\n", false, true,
         ""},
        {"length with blanks and a sign", head + "content-length :  +4 \r\n\r\n1234", false, true,
         "1234"},
        {"negative length reads until close", head + "Content-Length: -1\r\n\r\nrest", true, true,
         "rest"},
        {"length without digits reads until close", head + "Content-Length: many\r\n\r\nall", true,
         true, "all"},
        {"no length reads until close", head + "Server: x\r\n\r\nuntil close", true, true,
         "until close"},
        {"no length, empty body", head + "\r\n", true, true, ""},
        {"close inside the head", "HTTP/1.1 200 OK\r\nContent-Le", true, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = exchange(c.response, c.closeAtEnd);
        EXPECT_EQ(r.ok, c.ok);
        // What a failed read leaves in the body is not laid down, so it is not compared.
        if (c.ok) {
            EXPECT_EQ(r.body, c.body);
        }
    }
}

TEST(HttpResponse, HeadersExcludeTheBlankLine) {
    // A 404 still reads as ok: the flag says the response arrived whole, not that the request
    // succeeded. The line end of the last header is left out too, along with the blank line.
    const Reply r = exchange("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.headers, "HTTP/1.1 404 Not Found\r\nContent-Length: 2");
    EXPECT_EQ(r.body, "no");
}

TEST(HttpResponse, PiecesArrivingLater) {
    // The cuts fall inside a header name, between the CR and LF of the blank line's marker and
    // inside the body, so the reader must search again across pieces. The length of 6 is met by
    // "ab" and "cdef".
    LoopbackPeer peer(
        {{"HTTP/1.1 200 OK\r\nContent-", 0}, {"Length: 6\r", 30}, {"\n\r\nab", 30}, {"cdef", 30}},
        false);
    std::atomic<bool> cancel{false};
    const Reply r = readFrom(peer, cancel);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.body, "abcdef");
}

TEST(HttpResponse, Chunked) {
    struct Case {
        const char *name;
        std::string response;
        bool byteByByte;
        bool closeAtEnd;
        bool ok;
        std::string body;
    };
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Sizes are hexadecimal, so " A" announces 10 bytes. The zero chunk does not end the response
    // by itself: trailer lines are read and dropped up to a blank line, and a close before that
    // line is a failure. Sending byte by byte splits each size line and each CR LF pair. Where a
    // length of 2 stands beside chunked coding, the chunk's 3 bytes are still returned.
    const Case cases[] = {
        {"one segment", kChunked, false, false, true, "Wikiped"},
        {"byte by byte", kChunked, true, false, true, "Wikiped"},
        {"trailer lines after the last chunk", head + "2\r\nab\r\n0\r\nX-Sum: 1\r\n\r\n", true,
         false, true, "ab"},
        {"upper-case hex and a blank before the size", head + " A\r\n0123456789\r\n0\r\n\r\n",
         false, false, true, "0123456789"},
        {"encoding name in another case, other codings listed",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n1\r\nz\r\n0\r\n\r\n", false,
         false, true, "z"},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3\r\nabc\r\n0\r\n\r\n",
         false, false, true, "abc"},
        {"size that is not hexadecimal", head + "zz\r\nabc\r\n0\r\n\r\n", false, true, false, ""},
        {"empty size line", head + "\r\nabc\r\n0\r\n\r\n", false, true, false, ""},
        {"close before the last chunk", head + "4\r\nWiki\r\n", false, true, false, ""},
        {"close inside a chunk", head + "9\r\nWiki", true, true, false, ""},
        {"close after the last chunk before the blank line", head + "1\r\nx\r\n0\r\n", false, true,
         false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = exchange(c.response, c.closeAtEnd, c.byteByByte);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.body, c.body);
        }
    }
}

TEST(HttpResponse, BufferCap) {
    const std::string big(kHttpBufferCap + 10, 'x');
    struct Case {
        const char *name;
        std::string response;
        bool ok;
    };
    // The sizes written as digits are fixed, so they test the cap only while it lies below them:
    // hexadecimal 1000010 is 16777232. The 17 chunks hold 1048576 bytes each; none is too large
    // alone, but together they make 17825792. The accepted body stays 100 bytes short, which
    // leaves room for its 19-byte head.
    const Case cases[] = {
        {"head without a blank line", "HTTP/1.1 200 OK\r\nX-Filler: " + big, false},
        {"length above the cap", "HTTP/1.1 200 OK\r\nContent-Length: 16777300\r\n\r\n" + big,
         false},
        {"chunk above the cap",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000010\r\n" + big, false},
        {"many chunks adding up above the cap",
         [] {
             std::string r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
             const std::string chunk = "100000\r\n" + std::string(0x100000, 'c') + "\r\n";
             for (int k = 0; k < 17; ++k) r += chunk;
             return r;
         }(),
         false},
        {"body until close above the cap", "HTTP/1.1 200 OK\r\n\r\n" + big, false},
        {"body until close below the cap",
         "HTTP/1.1 200 OK\r\n\r\n" + std::string(kHttpBufferCap - 100, 'y'), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = exchange(c.response, true);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.body.size(), kHttpBufferCap - 100);
        }
    }
}

TEST(HttpResponse, CancelEndsAWaitQuickly) {
    struct Case {
        const char *name;
        std::string sent; // then the peer goes quiet
    };
    // Each case falls silent at another stage of reading: before the head, within it, in a counted
    // body and between chunks. Every one of these waits has to watch the flag.
    const Case cases[] = {
        {"nothing sent", ""},
        {"head incomplete", "HTTP/1.1 200 OK\r\n"},
        {"body incomplete", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"},
        {"chunks incomplete", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPeer peer({{c.sent, 0}}, false);
        std::atomic<bool> cancel{false};
        ClientSocket client(peer.port());
        ASSERT_TRUE(client.connected());
        const auto start = Clock::now();
        std::string headers, body;
        bool ok;
        {
            // Kept in its own block so that the thread has finished before the results are
            // checked.
            DelayedCancel stopper(cancel, 150);
            ok = readHttpResponse(client.fd(), cancel, headers, body);
        }
        EXPECT_FALSE(ok);
        // Well inside the 5 s bound: the flag was seen within a slice.
        EXPECT_LT(msSince(start), 1500);
    }
}

// Without a length there is no mark of a missing end, so a cancel counts as the end of the body,
// unlike in the cases above. A caller that must know whether the text is whole has to look at the
// flag as well.
TEST(HttpResponse, UntilCloseEndsOnCancelWithWhatArrived) {
    LoopbackPeer peer({{"HTTP/1.1 200 OK\r\n\r\npartial", 0}}, false);
    std::atomic<bool> cancel{false};
    ClientSocket client(peer.port());
    std::string headers, body;
    bool ok;
    {
        DelayedCancel stopper(cancel, 150);
        ok = readHttpResponse(client.fd(), cancel, headers, body);
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(body, "partial");
}

TEST(HttpResponse, SilentPeerFailsAfterTheWaitBound) {
    // The peer sends nothing and keeps the connection open, and nobody sets the flag, so only the
    // wait bound can end the read.
    LoopbackPeer peer({}, false);
    std::atomic<bool> cancel{false};
    ClientSocket client(peer.port());
    ASSERT_TRUE(client.connected());
    const auto start = Clock::now();
    std::string headers, body;
    EXPECT_FALSE(readHttpResponse(client.fd(), cancel, headers, body));
    const long long ms = msSince(start);
    // The lower limit shows that the reader did not give up early, with 50 ms of slack; the upper
    // one allows 3 s for a busy machine.
    EXPECT_GE(ms, kSockWaitBoundMs - 50);
    EXPECT_LT(ms, kSockWaitBoundMs + 3000);
}

TEST(HttpStatusLine, TheCodeIsReadOnlyFromAWellFormedLine) {
    struct Case {
        const char *line;
        int code;
    };
    // Accepted is "HTTP/1.", one digit, one blank and exactly three digits, followed by a blank or
    // the end of the line. Anything else gives -1, which can't be mistaken for a code.
    const Case cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 200", 200}, // no reason phrase
        {"HTTP/1.1 200 Fine", 200},
        {"HTTP/1.1 409 Conflict", 409},
        {"HTTP/1.1 503 Busy (retry in 200 s)", 503}, // " 200" later in the line
        {"HTTP/1.1 409 Conflict 200", 409},
        {"HTTP/1.1 2000 OK", -1}, // four digits
        {"HTTP/1.1 20 OK", -1},   // two digits
        {"HTTP/1.1 200OK", -1},   // no blank after the code
        {"HTTP/1.1  200 OK", -1}, // two blanks
        {"HTTP/2 200 OK", -1},    // not HTTP/1.x
        {"HTTP/1.x 200 OK", -1},  // minor version not a digit
        {"http/1.1 200 OK", -1},  // the name is case-sensitive
        {"XHTTP/1.1 200 OK", -1}, // something before the name
        {"ICY 200 OK", -1},
        {"", -1},
        {"HTTP/1.1 ", -1},
        {"HTTP/1.1 2x0 OK", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(httpStatusCode(c.line), c.code) << '"' << c.line << '"';
}

// A bare LF ends the line as well as CR LF, and neither is part of the result. A head without a
// line end is returned whole.
TEST(HttpStatusLine, IsTheHeadUpToItsFirstLineEnd) {
    EXPECT_EQ(httpStatusLine("HTTP/1.1 200 OK\r\nA: b"), "HTTP/1.1 200 OK");
    EXPECT_EQ(httpStatusLine("HTTP/1.1 200 OK\nA: b"), "HTTP/1.1 200 OK");
    EXPECT_EQ(httpStatusLine("HTTP/1.1 404"), "HTTP/1.1 404");
}
