#include "net/request_head.h"

#include <string_view>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Content-Length: digits only, at least one. Saturates far above the
// largest body the server takes.
bool digitsOnly(std::string_view s, long long &value) {
    if (s.empty()) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        if (v < (1LL << 40)) v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// A byte no request line or header line may hold: the controls other than
// the tab, and DEL. (CR is taken off the line end before this is asked.)
bool isForbiddenControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

bool hasForbiddenControl(std::string_view line) {
    for (char c : line)
        if (isForbiddenControl(static_cast<unsigned char>(c))) return true;
    return false;
}

// 0 for "HTTP/1.0" and "HTTP/1.1"; 505 for another version in the same
// form; 400 for anything else.
int versionStatus(std::string_view v) {
    if (v == "HTTP/1.1" || v == "HTTP/1.0") return 0;
    const bool shaped = v.size() == 8 && v.substr(0, 5) == "HTTP/" && v[5] >= '0' && v[5] <= '9' &&
                        v[6] == '.' && v[7] >= '0' && v[7] <= '9';
    return shaped ? 505 : 400;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

size_t findHeadEnd(const std::string &buf, size_t from, size_t &bodyStart) {
    // A line end is LF, maybe after CR; the head ends at the first empty line.
    for (size_t k = buf.find('\n', from); k != std::string::npos; k = buf.find('\n', k + 1)) {
        size_t next = k + 1;
        if (next < buf.size() && buf[next] == '\r') ++next;
        if (next < buf.size() && buf[next] == '\n') {
            bodyStart = next + 1;
            return k > 0 && buf[k - 1] == '\r' ? k - 1 : k;
        }
    }
    return std::string::npos;
}

bool parseRequestHead(std::string_view head, RequestHead &out) {
    std::string_view all(head);
    // Request line: method, a space, the path up to the next space.
    std::string_view requestLine = all.substr(0, all.find('\n'));
    if (!requestLine.empty() && requestLine.back() == '\r') requestLine.remove_suffix(1);
    const size_t sp1 = requestLine.find(' ');
    if (sp1 == std::string_view::npos) return false;
    out = RequestHead{};
    out.method = requestLine.substr(0, sp1);
    const size_t sp2 = requestLine.find(' ', sp1 + 1);
    out.path = requestLine.substr(sp1 + 1, sp2 == std::string_view::npos ? std::string_view::npos
                                                                         : sp2 - sp1 - 1);
    // The line is METHOD SP PATH SP VERSION, nothing more.
    if (sp2 == std::string_view::npos || hasForbiddenControl(requestLine) || out.path.empty())
        out.rejectStatus = 400;
    else
        out.rejectStatus = versionStatus(requestLine.substr(sp2 + 1));
    bool haveCredential = false;

    // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 only
    // when it asks to keep it.
    const bool http11 = sp2 != std::string_view::npos && requestLine.substr(sp2 + 1) == "HTTP/1.1";
    bool askedClose = false, askedKeep = false;
    bool haveLength = false;
    size_t pos = all.find('\n');
    while (pos != std::string_view::npos && pos + 1 <= all.size()) {
        const size_t start = pos + 1;
        size_t eol = all.find('\n', start);
        std::string_view line =
            all.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = eol;
        if (line.empty()) break;
        if (hasForbiddenControl(line)) {
            out.rejectStatus = 400; // a NUL, an escape, a bare CR inside a line
            continue;
        }
        if (isBlank(line.front())) {
            out.rejectStatus = 400; // a folded continuation line
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view rawName = line.substr(0, colon);
        if (rawName.find_first_of(" \t") != std::string_view::npos) {
            out.rejectStatus = 400;
            continue;
        }
        const std::string name = lowerAscii(rawName);
        const std::string_view value = trimBlanks(line.substr(colon + 1));
        if (name == "authorization") {
            // Two credentials: which one counts would be a guess.
            if (haveCredential) out.rejectStatus = 400;
            out.credential = value;
            haveCredential = true;
        } else if (name == "content-length") {
            long long v = 0;
            if (haveLength || !digitsOnly(value, v))
                out.rejectStatus = 400;
            else
                out.contentLength = v;
            haveLength = true;
        } else if (name == "accept-encoding") {
            out.acceptEncoding = line.substr(colon + 1);
        } else if (name == "transfer-encoding") {
            out.rejectStatus = 400;
        } else if (name == "expect") {
            if (lowerAscii(value) == "100-continue") out.expectContinue = true;
        } else if (name == "tarn-reply") {
            out.plainReply = lowerAscii(value) == "plain";
        } else if (name == "connection") {
            const std::string tokens = lowerAscii(value);
            if (tokens.find("close") != std::string::npos) askedClose = true;
            if (tokens.find("keep-alive") != std::string::npos) askedKeep = true;
        }
    }
    out.keepAlive = !askedClose && (http11 || askedKeep) && out.rejectStatus == 0;
    return true;
}

bool bearerMatches(const std::string &credential, const std::string &token) {
    std::string_view c(credential);
    const size_t blank = c.find_first_of(" \t");
    if (blank == std::string_view::npos || lowerAscii(c.substr(0, blank)) != "bearer") {
        // Compare anyway, so a refusal takes as long as a wrong token.
        (void)constantTimeEqual(token, token);
        return false;
    }
    std::string_view presented = c.substr(blank);
    while (!presented.empty() && isBlank(presented.front())) presented.remove_prefix(1);
    return constantTimeEqual(presented, token);
}
