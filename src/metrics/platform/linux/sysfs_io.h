// Small file helpers shared by the Linux reader shells and parsers (the text
// helpers are in base/strings.h).
// The shells reuse their buffers so that a sampling tick allocates nothing
// that a previous tick already sized.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"

// Reads the whole file into buf (capacity reused). On failure buf is empty,
// *err (when given) holds the errno and the result is false.
bool readFileInto(const char *path, std::string &buf, int *err = nullptr);
inline bool readFileInto(const std::string &path, std::string &buf, int *err = nullptr) {
    return readFileInto(path.c_str(), buf, err);
}
// Reads a file holding one decimal number (sysfs attribute style) through
// buf (capacity reused).
bool readU64File(const std::string &path, std::string &buf, uint64_t &value, int *err = nullptr);
bool pathExists(const std::string &path);
// Names in a folder except "." and "..", in no particular order; empty when
// the folder cannot be opened. The vector's strings are reused.
bool listDir(const std::string &path, std::vector<std::string> &names);

// buf = a + b + c (capacity reused); returns buf.
std::string &joinPath(std::string &buf, std::string_view a, std::string_view b = {},
                      std::string_view c = {}, std::string_view d = {});

// Appends a slot to a reused vector: the element at index n when it exists
// (keeping its string capacity), else a new one. Callers resize to n at the end.
template <class T> T &reuseSlot(std::vector<T> &v, size_t &n) {
    if (n == v.size()) v.emplace_back();
    return v[n++];
}
