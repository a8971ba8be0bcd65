// Folders and file facts the settings and theme code need, implemented per
// platform under base/platform/<os>/ (with readTextFile and
// writeFileAtomic).
#pragma once

#include <string>
#include <vector>

// Creates dir and every missing parent (mode 0700 where modes exist), like
// mkdir -p; stops at the first component that cannot be made.
void makeDirs(const std::string &dir);
bool fileExists(const std::string &path);
// Mode of an existing file, so a rewrite keeps the user's permissions; for a
// new file 0644 less the umask, as an ordinary file would get.
unsigned fileModeOrDefault(const std::string &path);
// Names of the regular files in dir whose names end in suffix, in no
// particular order; empty when dir cannot be read.
std::vector<std::string> listFiles(const std::string &dir, const std::string &suffix);
