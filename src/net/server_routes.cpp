// What the API server answers: the route table and its handlers, the reply texts and the documents
// cached per snapshot.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/strings.h"
#include "metrics/model.h"
#include "net/gzip.h"
#include "net/host_routes.h"
#include "net/json_document.h"
#include "net/prom_exposition.h"
#include "net/server.h"

namespace {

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
    {"GET", "/api/fleet", false, false, &HttpServer::answerHosts},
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
    case 409:
        return "Conflict";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Internal Server Error";
    }
}

namespace {

std::string replyHead(int status, size_t length, bool gzipped, const char *contentType,
                      size_t room) {
    std::string out;
    out.reserve(room + 160);
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += httpReasonPhrase(status);
    out += "\r\nContent-Type: ";
    out += contentType;
    out += "\r\nContent-Length: ";
    out += std::to_string(length);
    if (gzipped) out += "\r\nContent-Encoding: gzip";
    if (status == 401) out += "\r\nWWW-Authenticate: Bearer";
    out += "\r\nConnection: close\r\n\r\n";
    return out;
}

} // namespace

std::string buildReply(int status, std::string_view body, bool gzipped, const char *contentType) {
    std::string out = replyHead(status, body.size(), gzipped, contentType, body.size());
    out += body;
    return out;
}

void wrapInReply(std::string &body, int status, bool gzipped, const char *contentType) {
    body.insert(0, replyHead(status, body.size(), gzipped, contentType, 0));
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
        gzReply_ = docGz_.compress(docJson_, gz) ? replyOf(200, gz, true)
                                                 : replyOf(500, "{\"error\":\"gzip failed\"}");
    }
    return gzip ? gzReply_ : docReply_;
}

bool HttpServer::awaitSample() {
    // The sampler's clock, not the one the connections' bounds run on.
    return demand.ask(std::chrono::steady_clock::now(), sampleTicket_);
}

ReplyText HttpServer::answerDocument(const Request &req) {
    if (!readAllowed(req)) return replyOf(401, "{\"error\":\"unauthorized\"}");
    if (awaitSample()) return nullptr;
    const bool gzip = isGzipPath(req.head.path);
    const ReplyText &full = documentReply(gzip);
    if (req.head.method != "HEAD") return full;
    // HEAD: the same head with a length of 0 (what is sent), and no body.
    const bool failed = full->compare(0, 12, "HTTP/1.1 200") != 0;
    return failed ? replyOf(500, "") : replyOf(200, "", gzip);
}

bool HttpServer::readAllowed(const Request &req) const {
    if (token_.empty() || bearerMatches(req.head.credential, token_)) return true;
    noteRefusal("read without the right token");
    return false;
}

ReplyText HttpServer::metricsAnswer(const ReplyText &full, const Request &req) {
    if (req.head.method != "HEAD") return full;
    const bool ok = full->compare(0, 12, "HTTP/1.1 200") == 0;
    const bool gzipped =
        ok && full->find("\r\nContent-Encoding: gzip\r\n") < full->find("\r\n\r\n");
    const char *type = req.head.path == "/metrics" ? kPromContentType : "application/json";
    return std::make_shared<const std::string>(buildReply(ok ? 200 : 500, "", gzipped, type));
}

ReplyText HttpServer::answerHosts(const Request &req) {
    // The prefix entry takes any path below /api/hosts/; only a host name
    // there is a route.
    if (!isHostRoute(req.head.path)) return replyOf(404, "{\"error\":\"not found\"}");
    if (!readAllowed(req)) return replyOf(401, "{\"error\":\"unauthorized\"}");
    MetricsMaker::Kind kind;
    if (MetricsMaker::kindOf(req.head.path, kind)) {
        // The exposition shows the own sample: it may have to be taken first.
        if (kind == MetricsMaker::Kind::Metrics && awaitSample()) return nullptr;
        // Null while the text is being made: the connection then waits.
        const ReplyText full = metrics_.current(kind, acceptsGzip(req.head.acceptEncoding));
        return full ? metricsAnswer(full, req) : nullptr;
    }
    RouteReply r = answerHostRoute(req.head.path, acceptsGzip(req.head.acceptEncoding), *store_,
                                   *hosts_, clock());
    if (req.head.method == "HEAD") r.body.clear();
    return std::make_shared<const std::string>(
        buildReply(r.status, r.body, r.gzipped, r.contentType));
}

std::string frameNonceHex(const std::string &frame) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < 12 && i < frame.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(frame[i]);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

ReplyText HttpServer::answerPush(const Request &req) {
    crypto::Key key;
    std::string &json = pushJson_;
    MetricsSnapshot snap;
    PushStamp stamp;
    const std::string nonce(req.body.substr(0, 12));
    const bool opened = currentPushKey(key) &&
                        openGzip(pushInflater_, key, req.body, pushGz_, json) &&
                        snapshotFromJson(json, snap, stamp);
    if (!opened) {
        noteRefusal("push that does not open under the push key");
        return replyOf(401, "{\"error\":\"unauthorized\"}");
    }
    // A frame seen before, or one sent too far from this clock: a recording
    // sent again, or held back on the way.
    std::string why;
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    if (!freshness_.admit(snap.host, nonce, stamp, nowMs, why)) {
        noteRefusal(why.c_str());
        // The reason goes back too, so that the pushing machine can say
        // what happened. It is this program's own text: only the quote,
        // the backslash and control bytes would need escaping.
        std::string reason;
        for (char c : why)
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 32) reason += c;
        return replyOf(409, "{\"error\":\"stale push\",\"reason\":\"" + reason + "\"}");
    }
    snap.ok = true;
    snap.error.clear();
    // The host store takes the snapshot itself (no copy per push).
    const bool replaces = pushesReplaceLatest.load();
    if (replaces) store_->publish(snap);
    if (!snap.host.empty() && !hosts_->put(std::move(snap), clock(), stamp.instance) && !replaces) {
        // A name the host list cannot hold, and nowhere else to keep it. (A
        // nameless snapshot, such as a remote viewer's before its first
        // poll, is taken and kept nowhere.)
        return replyOf(400, "{\"error\":\"bad host name\"}");
    }
    const std::string sealed = sealedCommands(key, nonce, req.head.plainReply);
    if (sealed.empty()) return replyOf(500, "{\"error\":\"seal failed\"}");
    return replyOf(200, sealed);
}

std::string sealedCommands(const crypto::Key &key, const std::string &nonce, bool plain) {
    std::string sealed;
    if (plain) {
        // A pusher of this program's: the reply names the request it
        // answers, so that it cannot be sent again as the answer to another
        // push, and goes without gzip (a few dozen bytes gain nothing).
        const std::string commands = "{\"commands\":[],\"nonce\":\"" + frameNonceHex(nonce) + "\"}";
        return crypto::seal(key, commands.data(), commands.size(), sealed) ? sealed : "";
    }
    // Any other pusher gets the empty list as the push protocol has it: the
    // gzip form, compressed once.
    static const std::string kEmptyListGz = [] {
        std::string gz;
        return gzipCompress("{\"commands\":[]}", gz) ? gz : std::string();
    }();
    if (kEmptyListGz.empty()) return "";
    return crypto::seal(key, kEmptyListGz.data(), kEmptyListGz.size(), sealed) ? sealed : "";
}
