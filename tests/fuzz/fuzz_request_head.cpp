// Fuzz target for the API server's request-head parser: the input is the
// bytes a client sent before its first blank line. Checks that a head is
// refused exactly when its request line has no space, that method and path
// are the request line's first two words, and that credential and length
// come only from header lines that name them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/server.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string head(reinterpret_cast<const char *>(data), size);
    // The server hands over only what precedes the first blank line.
    const size_t blank = head.find("\r\n\r\n");
    if (blank != std::string::npos) head.resize(blank);

    const std::string requestLine = head.substr(0, head.find("\r\n"));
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
          again.credential == got.credential && again.contentLength == got.contentLength);
    return 0;
}
