// The client side of one HTTP/1.1 exchange (the poller and the pusher share
// it): sending the request, reading the response, looking up header values.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "net/sockets.h"

// Most bytes buffered while reading one response.
inline constexpr size_t kHttpBufferCap = 0xFFFFFF;

// Opens a connection to `addr` (host and port name it in messages), the wait
// bounded (5 s) and watching `cancel`. True with the connected socket in
// `sock`; false with err "socket() failed", "stopped" (cancel was set),
// "connection refused to HOST:PORT", "connect timeout to HOST:PORT" or
// "connect failed to HOST:PORT".
bool openHttpConnection(const SockAddress &addr, const std::string &host, int port,
                        const std::atomic<bool> &cancel, Socket &sock, std::string &err);

// Looks host:port up, connects (as openHttpConnection) and sends `request`,
// each wait bounded (5 s) and watching `cancel`. True with the open
// connection in `sock`; false with err "cannot resolve HOST", one of
// openHttpConnection's, "send timeout" or "send failed".
bool sendHttpRequest(const std::string &host, int port, const std::string &request,
                     const std::atomic<bool> &cancel, Socket &sock, std::string &err);

// The connection can carry another request after the response whose status
// line and header lines are `headers`: HTTP/1.1, a Content-Length (so the
// body's end was found without the peer closing), no "Connection: close".
bool httpKeepsOpen(const std::string &headers);

// Reads one response from `sock` (the request has been sent). `headers` gets
// the status line and header lines (without the blank line), `body` the
// decoded body (Content-Length, chunked, or everything until the peer
// closes). Every read waits at most 5 s and stops on `cancel`.
// With a `deadline`, the whole response must have arrived by then: a peer
// that trickles bytes cannot hold the reader longer.
bool readHttpResponse(
    int sock, const std::atomic<bool> &cancel, std::string &headers, std::string &body,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The status code of an HTTP/1.x status line ("HTTP/1." and one digit, a
// blank, three digits, then a blank or the end), or -1 when the line does
// not have that form. "HTTP/1.1 503 Busy (retry in 200 s)" is 503.
int httpStatusCode(std::string_view statusLine);
// The status line at the start of a header block (up to its first CR or LF).
std::string httpStatusLine(const std::string &headers);

// Value of the first header named `name` (case-insensitive, blanks around the
// colon ignored) in a header block, or "" when there is none.
std::string httpHeaderValue(const std::string &headers, const std::string &name);
