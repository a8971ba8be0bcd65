#include "net/http.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/strings.h"
#include "net/sockets.h"

namespace {

constexpr size_t kReadChunk = 4096;

using Clock = std::chrono::steady_clock;

// The response's deadline, for the reads of one readHttpResponse call.
thread_local Clock::time_point t_deadline = Clock::time_point::max();

// Waits for readability: at most 5 s, never past the deadline, in 100 ms
// slices that watch `cancel`. Positive when readable.
int waitReadable(int sock, const std::atomic<bool> &cancel) {
    if (t_deadline == Clock::time_point::max()) return sockWaitFor(sock, false, cancel);
    const auto bound =
        std::min(t_deadline, Clock::now() + std::chrono::milliseconds(kSockWaitBoundMs));
    while (!cancel.load()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(bound - Clock::now());
        if (left.count() <= 0) return 0;
        const int r =
            sockWaitReadable(sock, std::min<int>(static_cast<int>(left.count()), kSockWaitSliceMs));
        if (r != 0) return r;
    }
    return -1;
}

// Waits for readability (5 s bound, 100 ms slices, cancel) and appends one
// recv of up to 4 096 bytes. False on time-out, cancel, error or close.
bool readMore(int sock, const std::atomic<bool> &cancel, std::string &buf) {
    char chunk[kReadChunk];
    while (true) {
        // Bytes already there are taken without a wait first (a reply read
        // after a pause has arrived whole); the stop and the deadline hold
        // as if the wait had run.
        if (cancel.load() || Clock::now() >= t_deadline) return false;
        const long n = sockRecv(sock, chunk, sizeof chunk);
        if (n > 0) {
            buf.append(chunk, static_cast<size_t>(n));
            return true;
        }
        // Nothing yet (or interrupted): wait for readiness, then again.
        if (n != kSockRetry) return false;
        if (waitReadable(sock, cancel) <= 0) return false;
    }
}

// Content-Length: decimal, leading white space and a sign allowed, at least
// one digit, not negative. Bytes after the digits are ignored. A length that
// does not fit saturates (it is refused against the cap anyway).
bool parseLength(const std::string &text, size_t &len) {
    size_t k = 0;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    bool neg = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) neg = text[k++] == '-';
    const size_t digits = k;
    uint64_t v = 0;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
        if (v <= kHttpBufferCap) v = v * 10 + static_cast<uint64_t>(text[k] - '0');
    }
    if (k == digits) return false;
    if (neg && v != 0) return false;
    len = static_cast<size_t>(v);
    return true;
}

// Chunk size: hexadecimal up to the first ';' (extensions are ignored),
// leading blanks allowed. False when there is no hex digit.
bool parseChunkSize(const std::string &buf, size_t from, size_t to, size_t &size) {
    size_t k = from;
    while (k < to && (buf[k] == ' ' || buf[k] == '\t')) ++k;
    const size_t digits = k;
    uint64_t v = 0;
    for (; k < to; ++k) {
        const char c = buf[k];
        int h;
        if (c >= '0' && c <= '9')
            h = c - '0';
        else if (c >= 'a' && c <= 'f')
            h = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            h = c - 'A' + 10;
        else
            break;
        if (v <= kHttpBufferCap) v = v * 16 + static_cast<uint64_t>(h);
    }
    if (k == digits) return false;
    size = static_cast<size_t>(v);
    return true;
}

bool readChunked(int sock, const std::atomic<bool> &cancel, std::string &buf, size_t pos,
                 std::string &body) {
    // Where the searches for a line end and for the final blank line resume
    // after more bytes arrive, so a long line is scanned once, not per read.
    size_t lineScan = pos, blankScan = 0;
    while (true) {
        const size_t eol = buf.find("\r\n", std::max(pos, lineScan));
        if (eol == std::string::npos) {
            lineScan = buf.empty() ? 0 : buf.size() - 1;
        } else {
            // Extensions start at the first ';' of this line only: searching
            // the rest of the buffer would rescan a long chunk for nothing.
            const size_t semi = std::string_view(buf).substr(pos, eol - pos).find(';');
            const size_t lineEnd = semi == std::string_view::npos ? eol : pos + semi;
            size_t size = 0;
            if (!parseChunkSize(buf, pos, lineEnd, size)) return false;
            // A chunk that cannot fit under the cap can never complete.
            if (size > kHttpBufferCap) return false;
            if (size == 0) {
                // Done at the blank line after the last chunk (or its trailers).
                if (buf.find("\r\n\r\n", std::max(eol, blankScan)) != std::string::npos) {
                    return true;
                }
                blankScan = buf.size() < 3 ? 0 : buf.size() - 3;
            } else if (buf.size() >= eol + 2 + size + 2) {
                body.append(buf, eol + 2, size);
                pos = eol + 2 + size + 2;
                continue;
            }
        }
        if (buf.size() > kHttpBufferCap) return false;
        if (!readMore(sock, cancel, buf)) return false;
    }
}

} // namespace

namespace {

bool readResponse(int sock, const std::atomic<bool> &cancel, std::string &headers,
                  std::string &body) {
    // The caller's strings keep their storage from one response to the next.
    headers.clear();
    body.clear();
    std::string buf;
    size_t headEnd = std::string::npos;
    while (true) {
        const size_t searchFrom = buf.size() < 3 ? 0 : buf.size() - 3;
        if (!readMore(sock, cancel, buf)) return false;
        headEnd = buf.find("\r\n\r\n", searchFrom);
        if (headEnd != std::string::npos) break;
        if (buf.size() > kHttpBufferCap) return false;
    }
    headers.assign(buf, 0, headEnd);
    const size_t bodyStart = headEnd + 4;

    if (lowerAscii(httpHeaderValue(headers, "Transfer-Encoding")).find("chunked") !=
        std::string::npos) {
        return readChunked(sock, cancel, buf, bodyStart, body);
    }

    size_t length = 0;
    if (parseLength(httpHeaderValue(headers, "Content-Length"), length)) {
        // A body that cannot fit under the cap is refused at once.
        if (length > kHttpBufferCap) return false;
        while (buf.size() < bodyStart + length) {
            if (buf.size() > kHttpBufferCap) return false;
            if (!readMore(sock, cancel, buf)) return false;
        }
        body.assign(buf, bodyStart, length);
        return true;
    }

    // No usable length: the body runs until the peer closes or goes quiet,
    // capped like the other paths.
    while (true) {
        if (buf.size() > kHttpBufferCap) return false;
        if (!readMore(sock, cancel, buf)) break;
    }
    body.assign(buf, bodyStart, std::string::npos);
    return true;
}

} // namespace

namespace {

// ASCII letters compared without case, as header names are.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t k = 0; k < a.size(); ++k)
        if (lower(a[k]) != lower(b[k])) return false;
    return true;
}

} // namespace

std::string httpHeaderValue(const std::string &headers, const std::string &name) {
    // Views into the block: a reply's few lookups allocate nothing but the
    // value found.
    const std::string_view block(headers);
    size_t pos = 0;
    while (pos < block.size()) {
        size_t eol = block.find("\r\n", pos);
        if (eol == std::string_view::npos) eol = block.size();
        if (eol == pos) break; // blank line: end of the header block
        const size_t colon = block.find(':', pos);
        if (colon != std::string_view::npos && colon < eol &&
            sameNameIgnoringCase(trimView(block.substr(pos, colon - pos)), name))
            return std::string(trimView(block.substr(colon + 1, eol - colon - 1)));
        pos = eol + 2;
    }
    return "";
}

bool openHttpConnection(const SockAddress &addr, const std::string &host, int port,
                        const std::atomic<bool> &cancel, Socket &sock, std::string &err) {
    sock = openTcpSocket();
    if (!sock.valid()) {
        err = "socket() failed";
        return false;
    }
    const std::string where = host + ":" + std::to_string(port);
    switch (sockConnectTo(sock.get(), addr, cancel)) {
    case ConnectStatus::Connected:
        return true;
    case ConnectStatus::Refused:
        err = "connection refused to " + where;
        break;
    case ConnectStatus::TimedOut:
        err = "connect timeout to " + where;
        break;
    case ConnectStatus::Stopped:
        err = "stopped";
        break;
    case ConnectStatus::Unresolved:
    case ConnectStatus::Failed:
        err = cancel.load() ? "stopped" : "connect failed to " + where;
        break;
    }
    sock.reset();
    return false;
}

bool sendHttpRequest(const std::string &host, int port, const std::string &request,
                     const std::atomic<bool> &cancel, Socket &sock, std::string &err) {
    SockAddress addr;
    if (!sockResolve(host, port, addr)) {
        err = "cannot resolve " + host;
        return false;
    }
    if (!openHttpConnection(addr, host, port, cancel, sock, err)) return false;
    const int sent = sendAll(sock.get(), request, cancel);
    if (sent > 0) return true;
    err = sent < 0 ? "send failed" : cancel.load() ? "stopped" : "send timeout";
    sock.reset();
    return false;
}

bool httpKeepsOpen(const std::string &headers) {
    size_t length = 0;
    return headers.rfind("HTTP/1.1 ", 0) == 0 &&
           parseLength(httpHeaderValue(headers, "Content-Length"), length) &&
           lowerAscii(httpHeaderValue(headers, "Connection")).find("close") == std::string::npos;
}

bool readHttpResponse(int sock, const std::atomic<bool> &cancel, std::string &headers,
                      std::string &body, Clock::time_point deadline) {
    t_deadline = deadline;
    const bool ok = readResponse(sock, cancel, headers, body);
    t_deadline = Clock::time_point::max();
    return ok;
}

int httpStatusCode(std::string_view line) {
    constexpr std::string_view kPrefix = "HTTP/1.";
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (line.size() < kPrefix.size() + 5 || line.substr(0, kPrefix.size()) != kPrefix) return -1;
    const size_t v = kPrefix.size();
    if (!digit(line[v]) || line[v + 1] != ' ') return -1;
    const size_t c = v + 2;
    if (!digit(line[c]) || !digit(line[c + 1]) || !digit(line[c + 2])) return -1;
    if (line.size() > c + 3 && line[c + 3] != ' ') return -1;
    return (line[c] - '0') * 100 + (line[c + 1] - '0') * 10 + (line[c + 2] - '0');
}

std::string httpStatusLine(const std::string &headers) {
    return headers.substr(0, headers.find_first_of("\r\n"));
}
