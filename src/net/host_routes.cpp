/*
 * Answers the GET-style host routes: Prometheus text for all hosts, the host list, the fleet rows
 * and one host's snapshot. answerHostRoute picks the body by path, reading the relay's own sample
 * from one store and the pushed hosts from the other, with a single `now` for the whole reply.
 * Compression comes last and depends on what acceptsGzip made of the client's header. Callers test
 * isHostRoute first, as the final branch takes any other path for a host name.
 */
#include "net/host_routes.h"

#include <cmath>

#include "base/strings.h"
#include "metrics/model.h"
#include "net/fleet.h"
#include "net/gzip.h"
#include "net/json_document.h"
#include "net/json_writer.h"
#include "net/prom_exposition.h"
#include "net/url.h"

namespace {

constexpr std::string_view kHostsPrefix = "/api/hosts/";

// The q-value of one Accept-Encoding element ("gzip;q=0.5" gives 0.5); 1
// without one, 0 for a q that does not parse.
double qValue(std::string_view params) {
    // Parameters are taken one by one up to the first q, so "level=1;q=0.5" gives 0.5.
    while (!params.empty()) {
        const size_t semi = params.find(';');
        const std::string p = lowerAscii(std::string(trimView(params.substr(0, semi))));
        params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
        if (p.starts_with("q=")) {
            double q = 0;
            return parseDouble(p.substr(2), q) && std::isfinite(q) ? q : 0;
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

// Only a 200 is compressed; errors stay plain. The body is swapped and the flag set together,
// since a flag that did not match the body would make the reply unreadable.
void compressIfAllowed(RouteReply &r, bool gzipOk) {
    if (!gzipOk || r.status != 200) return;
    // The fastest level: a scrape's text is mostly repeated names, which it
    // compresses nearly as well as the default at a fraction of the time.
    std::string gz;
    if (gzipCompress(r.body, gz, 1)) {
        r.body.swap(gz);
        r.gzipped = true;
    } else {
        r = jsonError(500, "{\"error\":\"gzip failed\"}");
    }
}

} // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
    // -1 means the header did not mention it. That keeps "gzip;q=0, *" a refusal, because a named
    // gzip outranks the star, while "*;q=0.5" alone accepts and an empty header does not.
    double gzipQ = -1, starQ = -1;
    while (!acceptEncoding.empty()) {
        const size_t comma = acceptEncoding.find(',');
        const std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding =
            comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const size_t semi = item.find(';');
        const std::string coding = lowerAscii(std::string(trimView(item.substr(0, semi))));
        const double q = semi == std::string_view::npos ? 1 : qValue(item.substr(semi + 1));
        if (coding == "gzip" || coding == "x-gzip")
            gzipQ = q;
        else if (coding == "*")
            starQ = q;
    }
    if (gzipQ >= 0) return gzipQ > 0;
    return starQ > 0;
}

// The prefix needs a name behind it: "/api/hosts/" alone is no route. answerHostRoute relies on
// this, as its substr throws on a path shorter than the prefix.
bool isHostRoute(const std::string &path) {
    return path == "/metrics" || path == "/api/hosts" || path == "/api/fleet" ||
           (path.size() > kHostsPrefix.size() && path.starts_with(kHostsPrefix));
}

std::string metricsText(const MetricsSnapshot &own, const std::vector<HostCopy> &pushed) {
    std::vector<PromHost> hosts;
    hosts.reserve(pushed.size() + 1);
    // The own sample first. A pushed host of the same name keeps its own
    // series: the relay's then carry source="self" to tell them apart.
    bool clash = false;
    for (const HostCopy &h : pushed) clash = clash || h.status.host == own.host;
    // A time of 0 means there is no own sample yet, and the relay is left out. The entries point
    // into `own` and `pushed`, which must outlive the call to writePromExposition.
    if (own.time != 0) hosts.push_back(PromHost{&own, own.host, false, false, 0, clash});
    for (const HostCopy &h : pushed)
        hosts.push_back(
            PromHost{h.snap.get(), h.status.host, true, h.status.stale, h.status.age, false});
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
        w.utf8Str(h.host);
        w.raw(",\"time\":");
        // Integer division drops the remainder: 2999999999 is written as 2.
        w.ll(h.time / 1000000000);
        w.raw(",\"age\":");
        w.num(h.age);
        w.raw(",\"stale\":");
        w.boolean(h.stale);
        // Written only from 2 up, so a reader must take a missing member as no conflict; fleetJson
        // writes its own in every row.
        if (h.conflict > 1) {
            w.raw(",\"conflict\":");
            w.i(h.conflict);
        }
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
    } else if (path == "/api/fleet") {
        r.body = fleetJson(hosts.all(now));
    } else {
        std::string name;
        HostCopy host;
        // An undecodable name and an unknown one get the same 404, returned before the compression
        // step.
        if (!percentDecode(path.substr(kHostsPrefix.size()), name) || !hosts.get(name, host, now))
            return jsonError(404, "{\"error\":\"unknown host\"}");
        if (host.status.stale) {
            // A viewer of this host learns that its figures are old, as it
            // would from an instance that stopped answering.
            MetricsSnapshot old = *host.snap;
            old.ok = false;
            old.error = "no push for " + std::to_string(std::lround(host.status.age)) + " s";
            r.body = snapshotToJson(old);
        } else {
            r.body = snapshotToJson(*host.snap);
        }
    }
    compressIfAllowed(r, gzipOk);
    return r;
}
