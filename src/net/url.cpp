#include "net/url.h"

#include "base/strings.h"

#include <cctype>
#include <string_view>

namespace {} // namespace

bool parseHostPort(const std::string &text, std::string &host, int &port) {
    port = kDefaultRemotePort;
    host = text;
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return !host.empty();
    if (colon + 1 == text.size() || colon == 0) return false;
    int p = 0;
    if (!parsePort(text.substr(colon + 1), p)) return false;
    host = text.substr(0, colon);
    port = p;
    return true;
}

bool parseUrl(const std::string &url, std::string &host, int &port, std::string &path) {
    host.clear();
    port = kDefaultPushPort;
    path.assign(1, '/'); // (a plain "/" assignment trips a false -Wrestrict in GCC 12)

    std::string_view rest = url;
    const size_t sep = rest.find("://");
    if (sep != std::string_view::npos) {
        std::string scheme(rest.substr(0, sep));
        scheme = lowerAscii(scheme);
        if (scheme != "http") return false;
        rest.remove_prefix(sep + 3);
    }

    const size_t slash = rest.find('/');
    const std::string authority(rest.substr(0, slash));
    if (slash != std::string_view::npos) path = std::string(rest.substr(slash)); // keeps the query

    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos) {
        host = authority;
        return !host.empty();
    }
    int p = 0;
    if (!parsePort(authority.substr(colon + 1), p)) return false;
    host = authority.substr(0, colon);
    port = p;
    return !host.empty();
}
