// Parsing of "host:port" targets and of push URLs.
#pragma once

#include <string>

inline constexpr int kDefaultRemotePort = 7331;
inline constexpr int kDefaultPushPort = 80;

// "host" or "host:port" (the last colon splits; port 1..65535). `port` is
// 7331 when absent or when parsing fails.
bool parseHostPort(const std::string &text, std::string &host, int &port);

// A remote view's target: "host[:port]" for an instance, or
// "host[:port]/NAME" for the host NAME among those that push to the instance
// (NAME non-empty, any bytes up to the end; `name` empty for the first form).
bool parseRemoteTarget(const std::string &text, std::string &host, int &port, std::string &name);

// The request path that fetches a remote target's document: "/" for an
// instance, "/api/hosts/" + the percent-encoded name for a pushed host.
std::string remoteDocumentPath(const std::string &name);

// Percent-encoding of one path segment: every byte outside A-Z a-z 0-9 and
// "-._~" as %XX (upper-case hex).
std::string percentEncodeSegment(const std::string &text);
// The reverse; false for a "%" not followed by two hex digits.
bool percentDecode(const std::string &text, std::string &out);

// "http://host[:port][/path]" or the same without a scheme. Other schemes,
// https included, fail. Defaults: port 80, path "/".
bool parseUrl(const std::string &url, std::string &host, int &port, std::string &path);

// A host a connection may be made to: a dotted quad of four decimal parts
// 0..255 without leading zeros, or a name of letters, digits, hyphens and
// dots (labels of 1..63 bytes, not starting or ending with a hyphen) that is
// not a number in another form. The resolver reads "127.1", "2130706433" and
// "0x7f000001" as addresses; those are refused.
bool isPlainHost(const std::string &host);
// A host the user may name: whatever the system's resolver takes ("127.1",
// "0x7f000001" and names of any form included), as long as it is 1..253
// bytes without blanks or control bytes (which would break the request).
// The strict rule above is for hosts a relay names.
bool isResolvableHost(const std::string &host);
// A dotted quad in 127.0.0.0/8.
bool isLoopbackAddress(const std::string &host);
