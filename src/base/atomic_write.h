// Replacing a file so that a crash or a full disk never leaves it half
// written: a temporary file in the same folder, then rename over the old one.
#pragma once

#include <string>

// Writes data to a temporary file beside path with the given mode, flushes
// it to disk and renames it over path. On failure the temporary file is
// removed, path is untouched and error says why. When path is a symbolic
// link (or a chain of them), the link is kept and the file it ends at is
// replaced instead, in that file's folder and with that file's mode.
bool writeFileAtomic(const std::string &path, const std::string &data, unsigned mode,
                     std::string &error);
