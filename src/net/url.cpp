#include "net/url.h"

#include <cctype>
#include <string_view>

namespace {

// A decimal integer that uses the whole text: leading white space and one
// sign allowed, at least one digit, nothing behind the digits.
bool wholeDecimal(const std::string &s, long &out) {
    size_t k = 0;
    while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
    bool neg = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) neg = s[k++] == '-';
    const size_t digits = k;
    long v = 0;
    for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
        if (v < 1000000) v = v * 10 + (s[k] - '0'); // far above any port; stops overflow
    }
    if (k == digits || k != s.size()) return false;
    out = neg ? -v : v;
    return true;
}

bool portOf(const std::string &s, int &port) {
    long v = 0;
    if (!wholeDecimal(s, v) || v < 1 || v > 65535) return false;
    port = static_cast<int>(v);
    return true;
}

} // namespace

bool parseHostPort(const std::string &text, std::string &host, int &port) {
    port = kDefaultRemotePort;
    host = text;
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return !host.empty();
    if (colon + 1 == text.size() || colon == 0) return false;
    int p = 0;
    if (!portOf(text.substr(colon + 1), p)) return false;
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
        for (char &c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
    if (!portOf(authority.substr(colon + 1), p)) return false;
    host = authority.substr(0, colon);
    port = p;
    return !host.empty();
}
