// The request side of the API server's HTTP: finding the end of a request
// head, parsing and checking it, and the bearer credential. Pure functions,
// so that any connection handler can use them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the server takes from a request head (the bytes before the blank line).
struct RequestHead {
    std::string method;
    std::string path;             // byte for byte: no decoding, no query removal
    std::string credential;       // the Authorization value, blanks around it removed
    long long contentLength = -1; // -1 without a Content-Length line
    std::string acceptEncoding;   // the Accept-Encoding line's value ("" without one)
    // Status the request must be refused with before anything else (400 for
    // a framing the server does not take: a second Content-Length, one that
    // is not plain digits, any Transfer-Encoding, a blank before a header
    // name's colon, a folded line, a control byte in a line, a second
    // Authorization, a request line without a version; 505 for a version
    // other than HTTP/1.0 and HTTP/1.1); 0 when the head is acceptable.
    int rejectStatus = 0;
    bool expectContinue = false; // "Expect: 100-continue": the client waits before the body
    // HTTP/1.1 without "Connection: close", or HTTP/1.0 with
    // "Connection: keep-alive": the client may send another request on the
    // connection.
    bool keepAlive = false;
    // "Tarn-Reply: plain": the pusher reads a sealed reply whose content is
    // not gzip-compressed (a pusher without it gets the gzip form).
    bool plainReply = false;
};

// Where the head in `buf` ends: the index of its blank line (CRLF CRLF, or
// bare LF line ends), with `bodyStart` just behind it; npos while there is
// none. The search starts at `from` (bytes before it were searched already).
size_t findHeadEnd(const std::string &buf, size_t from, size_t &bodyStart);

// Parses a request head. False when the request line has no space (such a
// request gets no reply). Lines end in CRLF or a bare LF; header names are
// compared case-insensitively.
bool parseRequestHead(std::string_view head, RequestHead &out);

// The credential is "Bearer" (any case), one or more blanks, then `token`,
// compared in a time that does not depend on where it differs.
bool bearerMatches(const std::string &credential, const std::string &token);

// The interim reply to "Expect: 100-continue", sent just before the body is
// read.
inline constexpr const char kContinueReply[] = "HTTP/1.1 100 Continue\r\n\r\n";
