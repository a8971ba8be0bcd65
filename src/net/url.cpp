#include "net/url.h"

#include "base/strings.h"

#include <algorithm>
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

bool parseRemoteTarget(const std::string &text, std::string &host, int &port, std::string &name) {
    name.clear();
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return parseHostPort(text, host, port);
    name = text.substr(slash + 1);
    if (name.empty() || !parseHostPort(text.substr(0, slash), host, port)) {
        name.clear();
        return false;
    }
    return true;
}

std::string remoteDocumentPath(const std::string &name) {
    return name.empty() ? "/" : "/api/hosts/" + percentEncodeSegment(name);
}

std::string percentEncodeSegment(const std::string &text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

bool percentDecode(const std::string &text, std::string &out) {
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '%') {
            out.push_back(text[k]);
            continue;
        }
        const bool room = k + 2 < text.size();
        const int hi = room ? hexValue(text[k + 1]) : -1;
        const int lo = room ? hexValue(text[k + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        k += 2;
    }
    return true;
}

namespace {

// Four decimal parts 0..255, no leading zeros (which the resolver would read
// as octal), nothing else.
bool isDottedQuad(const std::string &s, unsigned &first) {
    int parts = 0;
    size_t k = 0;
    while (true) {
        const size_t start = k;
        unsigned v = 0;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9' && k - start < 4)
            v = v * 10 + static_cast<unsigned>(s[k++] - '0');
        const size_t len = k - start;
        if (len == 0 || len > 3 || v > 255 || (len > 1 && s[start] == '0')) return false;
        if (parts == 0) first = v;
        ++parts;
        if (k == s.size()) return parts == 4;
        if (s[k] != '.' || parts == 4) return false;
        ++k;
    }
}

bool isNameLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    for (char c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

// What the resolver's number parsing would take for an address: digits in
// decimal, octal or hexadecimal in one to four dot-separated parts.
bool looksNumeric(const std::string &s) {
    size_t k = 0;
    while (k < s.size()) {
        const size_t end = std::min(s.find('.', k), s.size());
        std::string_view part(s.data() + k, end - k);
        if (part.empty()) return false;
        size_t from = 0;
        bool hex = false;
        if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
            from = 2;
            hex = true;
        }
        for (size_t i = from; i < part.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(part[i]);
            if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return false;
        }
        k = end + 1;
    }
    return true;
}

} // namespace

bool isPlainHost(const std::string &host) {
    unsigned first = 0;
    if (isDottedQuad(host, first)) return true;
    if (host.empty() || host.size() > 253 || looksNumeric(host)) return false;
    size_t k = 0;
    while (k <= host.size()) {
        const size_t end = std::min(host.find('.', k), host.size());
        if (!isNameLabel(std::string_view(host).substr(k, end - k))) return false;
        k = end + 1;
    }
    return true;
}

bool isResolvableHost(const std::string &host) {
    if (host.empty() || host.size() > 253) return false;
    for (char ch : host) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == 127) return false;
    }
    return true;
}

bool isLoopbackAddress(const std::string &host) {
    unsigned first = 0;
    return isDottedQuad(host, first) && first == 127;
}
