// Writing a generated access token into the settings file as serve_token.
#pragma once

#include <string>

// The settings text with its first "serve_token" line (key trimmed, as the
// settings reader sees it) replaced by "serve_token = TOKEN", or with that
// line appended when there is none. Every line of the result ends in "\n";
// a "\r" before a line end is dropped; all other lines stay as they were.
std::string withServeToken(const std::string &text, const std::string &token);

// Reads the whole file; an absent or unreadable file gives an empty text.
std::string readFileText(const std::string &path);
