// Fuzz target for reading one HTTP response: the input is what the peer
// sends before closing, delivered through a local socket pair. Also feeds the
// input to the header lookup and to the host:port and URL parsers.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz_check.h"
#include "net/http.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::string host, path;
    int port = 0;
    if (parseHostPort(input, host, port)) check(!host.empty() && port >= 1 && port <= 65535);
    if (parseUrl(input, host, port, path)) check(!host.empty() && !path.empty() && path[0] == '/');
    httpHeaderValue(input, "Content-Length");

    // The whole input fits in the pair's buffer (fuzz inputs stay below
    // 64 KiB), so it is written before reading starts.
    if (size > 65536) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    size_t off = 0;
    while (off < size) {
        const ssize_t n = ::send(fds[1], data + off, size - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::atomic<bool> cancel{false};
    std::string headers, body;
    if (readHttpResponse(fds[0], cancel, headers, body)) {
        // The head is the input's own first bytes; the body is never larger
        // than what was sent behind it.
        check(input.compare(0, headers.size(), headers) == 0);
        check(headers.size() + 4 + body.size() <= size);
    }
    ::close(fds[0]);
    return 0;
}
