// Reading small text files (settings, theme files) through POSIX calls, and
// splitting them into lines.
#pragma once

#include <string>
#include <vector>

enum class ReadStatus { Ok, Missing, Error };

// The whole file into text. Missing when it does not exist, Error when it
// exists but cannot be read, so that callers can tell the two apart.
ReadStatus readTextFile(const std::string &path, std::string &text);

// Lines split at "\n"; a last line without "\n" counts, the empty rest after
// a final "\n" does not.
std::vector<std::string> splitLines(const std::string &text);
