// Parsing of "host:port" targets and of push URLs.
#pragma once

#include <string>

inline constexpr int kDefaultRemotePort = 7331;
inline constexpr int kDefaultPushPort = 80;

// "host" or "host:port" (the last colon splits; port 1..65535). `port` is
// 7331 when absent or when parsing fails.
bool parseHostPort(const std::string &text, std::string &host, int &port);

// "http://host[:port][/path]" or the same without a scheme. Other schemes,
// https included, fail. Defaults: port 80, path "/".
bool parseUrl(const std::string &url, std::string &host, int &port, std::string &path);
