// Small file and text helpers shared by the Linux reader shells and parsers.
// The shells reuse their buffers so that a sampling tick allocates nothing
// that a previous tick already sized.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the whole file into buf (capacity reused). On failure buf is empty,
// *err (when given) holds the errno and the result is false.
bool readFileInto(const char *path, std::string &buf, int *err = nullptr);
inline bool readFileInto(const std::string &path, std::string &buf, int *err = nullptr) {
    return readFileInto(path.c_str(), buf, err);
}
// Reads a file holding one decimal number (sysfs attribute style).
bool readU64File(const std::string &path, uint64_t &value, int *err = nullptr);
bool pathExists(const std::string &path);
// Names in a folder except "." and "..", in no particular order; empty when
// the folder cannot be opened. The vector's strings are reused.
bool listDir(const std::string &path, std::vector<std::string> &names);

// buf = a + b + c (capacity reused); returns buf.
std::string &joinPath(std::string &buf, std::string_view a, std::string_view b = {},
                      std::string_view c = {}, std::string_view d = {});

std::string_view trimView(std::string_view s);
// Whole (trimmed) text as an unsigned decimal / a signed decimal / a float.
bool parseU64(std::string_view s, uint64_t &value);
bool parseI64(std::string_view s, int64_t &value);
bool parseDouble(std::string_view s, double &value);
// Splits off the next run of non-blank characters of s (blanks: space, tab).
std::string_view nextField(std::string_view &s);
// Splits off the next line of s, without its '\n'.
std::string_view nextLine(std::string_view &s);

// "sda2" < "sda10": digit runs compare by value.
bool naturalLess(std::string_view a, std::string_view b);

// Appends a slot to a reused vector: the element at index n when it exists
// (keeping its string capacity), else a new one. Callers resize to n at the end.
template <class T> T &reuseSlot(std::vector<T> &v, size_t &n) {
    if (n == v.size()) v.emplace_back();
    return v[n++];
}
