// Fuzz target for the API server's request-head parser: the input is the
// bytes a client sent before its first blank line. Checks that a head is
// refused exactly when its request line has no space, that method and path
// are the request line's first two words, that credential and length come
// only from header lines that name them, and that a Transfer-Encoding line
// always refuses the request.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "net/server.h"

namespace {

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string head(reinterpret_cast<const char *>(data), size);
    // The server hands over only what precedes the first blank line (line
    // ends are LF, maybe after CR).
    size_t bodyStart = 0;
    const size_t blank = findHeadEnd(head, 0, bodyStart);
    if (blank != std::string::npos) head.resize(blank);

    std::string requestLine = head.substr(0, head.find('\n'));
    if (!requestLine.empty() && requestLine.back() == '\r') requestLine.pop_back();
    RequestHead got;
    got.method = "stale";
    const bool ok = parseRequestHead(head, got);
    check(ok == (requestLine.find(' ') != std::string::npos));
    if (!ok) return 0;

    check(got.method.find(' ') == std::string::npos);
    check(got.path.find(' ') == std::string::npos);
    check(requestLine.compare(0, got.method.size() + 1 + got.path.size(),
                              got.method + " " + got.path) == 0);
    check(got.credential.find("\r\n") == std::string::npos);
    check(got.credential.empty() || head.find(got.credential) != std::string::npos);

    // Names are matched case-insensitively, so a head that never spells one
    // cannot set what it carries.
    const std::string folded = lower(head);
    if (folded.find("authorization") == std::string::npos) check(got.credential.empty());
    if (folded.find("content-length") == std::string::npos) check(got.contentLength == -1);

    // Parsing again into a used record gives the same result.
    RequestHead again;
    again.credential = "stale";
    again.contentLength = 42;
    check(parseRequestHead(head, again));
    check(again.method == got.method && again.path == got.path &&
          again.credential == got.credential && again.contentLength == got.contentLength &&
          again.rejectStatus == got.rejectStatus && again.expectContinue == got.expectContinue);
    // Framing the server does not take is refused, never guessed at.
    if (folded.find("transfer-encoding") != std::string::npos) {
        const size_t at = folded.find("\ntransfer-encoding:");
        if (at != std::string::npos) check(got.rejectStatus == 400);
    }
    check(got.rejectStatus == 0 || got.rejectStatus == 400);
    check(got.contentLength >= -1);
    return 0;
}
