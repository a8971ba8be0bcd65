// Fuzz target for the API server's whole connection handler: the input is
// the byte stream a client sends (head, body, a sealed push) to a real
// server on 127.0.0.1, which then ends its sending. When the first byte is
// 'S', the rest after the first blank line is sealed with the server's push
// key and sent with its Content-Length, so that the push path gets past the
// frame check (and on to the sequence check and the sealed reply). The replies
// must be well-formed responses (each maybe after an interim 100 Continue),
// one per request the connection was kept for, or nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/sha256.h"
#include "fuzz_check.h"
#include "net/gzip.h"
#include "net/host_store.h"
#include "net/server.h"
#include "net/store.h"

namespace {

struct Fixture {
    SnapshotStore store;
    HostStore hosts;
    HttpServer server{&store, &hosts};
    crypto::Key key = crypto::sha256(std::string("fuzz token"));
    bool ok = false;
    Fixture() {
        std::string err;
        server.headDeadlineMs = 2000;
        server.pushBodyDeadlineMs = 2000;
        ok = server.start("127.0.0.1", 0, "tok", err);
        server.setPushKey(key, true);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

std::string exchange(int port, const std::string &bytes) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = send(s, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        shutdown(s, SHUT_WR);
        char buf[65536];
        for (;;) {
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    close(s);
    return reply;
}

bool knownStatus(const std::string &line) {
    for (const char *s :
         {"HTTP/1.1 200 OK", "HTTP/1.1 400 Bad Request", "HTTP/1.1 401 Unauthorized",
          "HTTP/1.1 404 Not Found", "HTTP/1.1 409 Conflict",
          "HTTP/1.1 431 Request Header Fields Too Large", "HTTP/1.1 500 Internal Server Error",
          "HTTP/1.1 503 Service Unavailable", "HTTP/1.1 505 HTTP Version Not Supported"})
        if (line == s) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fixture &f = fixture();
    if (!f.ok) return 0;
    // Each input meets a server that has kept nothing from the ones before:
    // the pushed hosts (each a snapshot to scan) and the pushes seen.
    f.hosts.clear();
    f.server.forgetPushes();
    std::string bytes(reinterpret_cast<const char *>(data), size);
    if (!bytes.empty() && bytes[0] == 'S') {
        const size_t blank = bytes.find("\r\n\r\n");
        if (blank != std::string::npos) {
            std::string frame;
            sealGzip(f.key, bytes.substr(blank + 4), frame);
            bytes = bytes.substr(1, blank - 1) +
                    "\r\nContent-Length: " + std::to_string(frame.size()) + "\r\n\r\n" + frame;
        }
    }
    std::string reply = exchange(f.server.port, bytes);
    // Requests sent one behind the other get one reply each, in order.
    while (!reply.empty()) {
        if (reply.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0) == 0) reply.erase(0, 25);
        if (reply.empty()) break;
        const size_t eol = reply.find("\r\n");
        check(eol != std::string::npos && knownStatus(reply.substr(0, eol)));
        const size_t end = reply.find("\r\n\r\n");
        check(end != std::string::npos);
        const std::string head = reply.substr(0, end);
        const size_t cl = head.find("\r\nContent-Length: ");
        check(cl != std::string::npos);
        const unsigned long length = std::strtoul(head.c_str() + cl + 18, nullptr, 10);
        check(reply.size() - end - 4 >= length);
        if (head.find(" 401 ") != std::string::npos)
            check(head.find("\r\nWWW-Authenticate: Bearer") != std::string::npos);
        // Only a kept connection carries another reply behind this one.
        const bool kept = head.find("\r\nConnection: keep-alive") != std::string::npos;
        check(kept || head.find("\r\nConnection: close") != std::string::npos);
        check(kept || reply.size() - end - 4 == length);
        reply.erase(0, end + 4 + length);
    }
    return 0;
}
