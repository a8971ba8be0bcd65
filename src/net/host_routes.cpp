#include "net/host_routes.h"

#include <cmath>
#include <cstdlib>

#include "net/gzip.h"
#include "net/json_document.h"
#include "net/json_writer.h"
#include "net/prom_exposition.h"
#include "net/url.h"

namespace {

constexpr std::string_view kHostsPrefix = "/api/hosts/";

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool equalsLower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (lowerAscii(s[i]) != lower[i]) return false;
    return true;
}

// The q-value of one Accept-Encoding element ("gzip;q=0.5" gives 0.5); 1
// without one, 0 for a q that does not parse.
double qValue(std::string_view params) {
    while (!params.empty()) {
        const size_t semi = params.find(';');
        std::string_view p = trimmed(params.substr(0, semi));
        params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
        if (p.size() >= 2 && lowerAscii(p[0]) == 'q' && p[1] == '=') {
            const std::string num(trimmed(p.substr(2)));
            char *end = nullptr;
            const double q = std::strtod(num.c_str(), &end);
            if (num.empty() || *end != '\0' || !std::isfinite(q)) return 0;
            return q;
        }
    }
    return 1;
}

RouteReply jsonError(int status, const char *body) {
    RouteReply r;
    r.status = status;
    r.body = body;
    return r;
}

void compressIfAllowed(RouteReply &r, bool gzipOk) {
    if (!gzipOk || r.status != 200) return;
    std::string gz;
    if (gzipCompress(r.body, gz)) {
        r.body.swap(gz);
        r.gzipped = true;
    } else {
        r = jsonError(500, "{\"error\":\"gzip failed\"}");
    }
}

} // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
    double gzipQ = -1, starQ = -1;
    while (!acceptEncoding.empty()) {
        const size_t comma = acceptEncoding.find(',');
        const std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding =
            comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const size_t semi = item.find(';');
        const std::string_view coding = trimmed(item.substr(0, semi));
        const double q = semi == std::string_view::npos ? 1 : qValue(item.substr(semi + 1));
        if (equalsLower(coding, "gzip") || equalsLower(coding, "x-gzip"))
            gzipQ = q;
        else if (coding == "*")
            starQ = q;
    }
    if (gzipQ >= 0) return gzipQ > 0;
    return starQ > 0;
}

bool isHostRoute(const std::string &path) {
    return path == "/metrics" || path == "/api/hosts" ||
           (path.size() > kHostsPrefix.size() && path.starts_with(kHostsPrefix));
}

std::string metricsText(const MetricsSnapshot &own, const std::vector<HostCopy> &pushed) {
    std::vector<PromHost> hosts;
    hosts.reserve(pushed.size() + 1);
    // The own sample first: a pushed host of the same name is left out.
    if (own.time != 0) hosts.push_back(PromHost{&own, own.host, false, false, 0});
    for (const HostCopy &h : pushed)
        hosts.push_back(PromHost{&h.snap, h.status.host, true, h.status.stale, h.status.age});
    std::string out;
    out.reserve(4096 + 16384 * hosts.size());
    writePromExposition(hosts, out);
    return out;
}

std::string hostListJson(const std::vector<HostStatus> &hosts) {
    JW w;
    w.ch('[');
    for (size_t i = 0; i < hosts.size(); ++i) {
        const HostStatus &h = hosts[i];
        w.raw(i ? ",\n {" : "\n {");
        w.key("host");
        w.str(h.host);
        w.raw(",\"time\":");
        w.ll(h.time / 1000000000);
        w.raw(",\"age\":");
        w.num(h.age);
        w.raw(",\"stale\":");
        w.boolean(h.stale);
        w.ch('}');
    }
    w.raw(hosts.empty() ? "]\n" : "\n]\n");
    return std::move(w.out);
}

RouteReply answerHostRoute(const std::string &path, bool gzipOk, const SnapshotStore &own,
                           HostStore &hosts, HostStore::Clock::time_point now) {
    RouteReply r;
    if (path == "/metrics") {
        r.contentType = kPromContentType;
        r.body = metricsText(own.get(), hosts.all(now));
    } else if (path == "/api/hosts") {
        r.body = hostListJson(hosts.list(now));
    } else {
        std::string name;
        HostCopy host;
        if (!percentDecode(path.substr(kHostsPrefix.size()), name) || !hosts.get(name, host, now))
            return jsonError(404, "{\"error\":\"unknown host\"}");
        if (host.status.stale) {
            // A viewer of this host learns that its figures are old, as it
            // would from an instance that stopped answering.
            host.snap.ok = false;
            host.snap.error = "no push for " + std::to_string(std::lround(host.status.age)) + " s";
        }
        r.body = snapshotToJson(host.snap);
    }
    compressIfAllowed(r, gzipOk);
    return r;
}
