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
