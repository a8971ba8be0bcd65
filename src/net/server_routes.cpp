// What the API server answers: the request-head parser, the route table and
// its handlers, the reply texts and the documents cached per snapshot.
#include <cstdlib>
#include <cstring>

#include "base/strings.h"
#include "net/gzip.h"
#include "net/host_routes.h"
#include "net/json_document.h"
#include "net/server.h"

namespace {

// Byte-for-byte equality whose running time does not depend on where the
// texts differ (only on their common length).
bool constantTimeEqual(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool isGzipPath(const std::string &path) {
    return path == "/gz" || path == "/api/gz";
}

ReplyText replyOf(int status, std::string_view body, bool gzipped = false) {
    return std::make_shared<const std::string>(buildReply(status, body, gzipped));
}

} // namespace

// The first entry whose method and path fit answers. A request that fits
// none gets 400 for methods other than GET and HEAD and 404 for those two.
const HttpServer::Route HttpServer::kRoutes[] = {
    {"POST", "/push", false, true, &HttpServer::answerPush},
    {"POST", "/ingest", false, true, &HttpServer::answerPush},
    {"POST", "/", false, true, &HttpServer::answerPush},
    {"GET", "/", false, false, &HttpServer::answerDocument},
    {"GET", "/api", false, false, &HttpServer::answerDocument},
    {"GET", "/api/v1", false, false, &HttpServer::answerDocument},
    {"GET", "/gz", false, false, &HttpServer::answerDocument},
    {"GET", "/api/gz", false, false, &HttpServer::answerDocument},
    {"GET", "/metrics", false, false, &HttpServer::answerHosts},
    {"GET", "/api/hosts", false, false, &HttpServer::answerHosts},
    {"GET", "/api/hosts/", true, false, &HttpServer::answerHosts},
};

const char *httpReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    default:
        return "Internal Server Error";
    }
}

std::string buildReply(int status, std::string_view body, bool gzipped, const char *contentType) {
    std::string out;
    out.reserve(body.size() + 160);
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += httpReasonPhrase(status);
    out += "\r\nContent-Type: ";
    out += contentType;
    out += "\r\nContent-Length: ";
    out += std::to_string(body.size());
    if (gzipped) out += "\r\nContent-Encoding: gzip";
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

bool parseRequestHead(const std::string &head, RequestHead &out) {
    // Request line: method, a space, the path up to the next space.
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    const size_t sp1 = requestLine.find(' ');
    if (sp1 == std::string::npos) return false;
    out = RequestHead{};
    out.method = requestLine.substr(0, sp1);
    const size_t sp2 = requestLine.find(' ', sp1 + 1);
    out.path =
        requestLine.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);

    // Header lines, the request line included, up to the first empty line.
    for (size_t pos = 0; pos <= head.size();) {
        size_t eol = head.find("\r\n", pos);
        if (eol == std::string::npos) eol = head.size();
        const std::string line = head.substr(pos, eol - pos);
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = lowerAscii(line.substr(0, colon));
            if (name == "authorization") {
                const size_t space = line.find(' ');
                if (space != std::string::npos) out.credential = line.substr(space + 1);
            } else if (name == "accept-encoding") {
                out.acceptEncoding = line.substr(colon + 1);
            } else if (name == "content-length") {
                // Leading blanks allowed, no digits gives 0; strtoll saturates
                // instead of overflowing.
                out.contentLength = std::strtoll(line.c_str() + colon + 1, nullptr, 10);
            } else if (name == "expect") {
                out.expectContinue =
                    lowerAscii(std::string(trimView(std::string_view(line).substr(colon + 1)))) == "100-continue";
            }
        }
        pos = eol + 2;
    }
    return true;
}

const HttpServer::Route *HttpServer::findRoute(const RequestHead &head) const {
    const bool get = head.method == "GET" || head.method == "HEAD";
    for (const Route &r : kRoutes) {
        if (head.method != r.method && !(get && std::strcmp(r.method, "GET") == 0)) continue;
        const size_t n = std::strlen(r.path);
        if (r.prefix ? head.path.compare(0, n, r.path) == 0 : head.path == r.path) return &r;
    }
    return nullptr;
}

const ReplyText &HttpServer::documentReply(bool gzip) {
    if (!docValid_ || store_->generation() != docGeneration_) {
        docJson_ = snapshotToJson(store_->get(docGeneration_));
        docReply_ = replyOf(200, docJson_);
        gzReply_.reset();
        docValid_ = true;
    }
    if (gzip && !gzReply_) {
        std::string gz;
        gzReply_ = gzipCompress(docJson_, gz) ? replyOf(200, gz, true)
                                              : replyOf(500, "{\"error\":\"gzip failed\"}");
    }
    return gzip ? gzReply_ : docReply_;
}

ReplyText HttpServer::answerDocument(const Request &req) {
    if (!readAllowed(req))
        return replyOf(401, "{\"error\":\"unauthorized\"}");
    const bool gzip = isGzipPath(req.head.path);
    const ReplyText &full = documentReply(gzip);
    if (req.head.method != "HEAD") return full;
    // HEAD: the same head with a length of 0 (what is sent), and no body.
    const bool failed = full->compare(0, 12, "HTTP/1.1 200") != 0;
    return failed ? replyOf(500, "") : replyOf(200, "", gzip);
}

bool HttpServer::readAllowed(const Request &req) const {
    if (token_.empty() || constantTimeEqual(req.head.credential, "Bearer " + token_)) return true;
    noteRefusal("read without the right token");
    return false;
}

ReplyText HttpServer::answerHosts(const Request &req) {
    // The prefix entry takes any path below /api/hosts/; only a host name
    // there is a route.
    if (!isHostRoute(req.head.path)) return replyOf(404, "{\"error\":\"not found\"}");
    if (!readAllowed(req)) return replyOf(401, "{\"error\":\"unauthorized\"}");
    RouteReply r = answerHostRoute(req.head.path, acceptsGzip(req.head.acceptEncoding), *store_,
                                   *hosts_, std::chrono::steady_clock::now());
    if (req.head.method == "HEAD") r.body.clear();
    return std::make_shared<const std::string>(buildReply(r.status, r.body, r.gzipped, r.contentType));
}

ReplyText HttpServer::answerPush(const Request &req) {
    crypto::Key key;
    std::string json;
    MetricsSnapshot snap;
    const bool opened =
        currentPushKey(key) && openGzip(key, req.body, json) && snapshotFromJson(json, snap);
    if (!opened) {
        noteRefusal("push that does not open under the push key");
        return replyOf(401, "{\"error\":\"unauthorized\"}");
    }
    snap.ok = true;
    snap.error.clear();
    if (!snap.host.empty() && !hosts_->put(snap, json.size(), std::chrono::steady_clock::now()) &&
        !pushesReplaceLatest.load()) {
        // A name the host list cannot hold, and nowhere else to keep it. (A
        // nameless snapshot, such as a remote viewer's before its first
        // poll, is taken and kept nowhere.)
        return replyOf(400, "{\"error\":\"bad host name\"}");
    }
    if (pushesReplaceLatest.load()) store_->publish(snap);
    std::string sealed;
    if (!sealGzip(key, "{\"commands\":[]}", sealed)) return replyOf(500, "{\"error\":\"seal failed\"}");
    return replyOf(200, sealed);
}
