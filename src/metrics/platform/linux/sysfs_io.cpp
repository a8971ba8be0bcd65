#include "metrics/platform/linux/sysfs_io.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readFileInto(const char *path, std::string &buf, int *err) {
    buf.clear();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = errno;
        return false;
    }
    // /proc files report size 0, so read until end of file, growing as needed.
    if (buf.capacity() < 4096) buf.reserve(4096);
    size_t used = 0;
    bool ok = true;
    for (;;) {
        if (buf.capacity() - used < 1024) buf.reserve(buf.capacity() * 2);
        buf.resize(buf.capacity());
        ssize_t got = ::read(fd, buf.data() + used, buf.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (err) *err = errno;
            ok = false;
            break;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    buf.resize(ok ? used : 0);
    return ok;
}

bool readU64File(const std::string &path, uint64_t &value, int *err) {
    static thread_local std::string buf;
    if (!readFileInto(path, buf, err)) return false;
    if (!parseU64(buf, value)) {
        if (err) *err = EINVAL;
        return false;
    }
    return true;
}

bool pathExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool listDir(const std::string &path, std::vector<std::string> &names) {
    size_t n = 0;
    DIR *dir = ::opendir(path.c_str());
    if (!dir) {
        names.clear();
        return false;
    }
    while (struct dirent *e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        reuseSlot(names, n).assign(name);
    }
    ::closedir(dir);
    names.resize(n);
    return true;
}

std::string &joinPath(std::string &buf, std::string_view a, std::string_view b, std::string_view c,
                      std::string_view d) {
    buf.assign(a);
    buf.append(b);
    buf.append(c);
    buf.append(d);
    return buf;
}

std::string_view trimView(std::string_view s) {
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool parseU64(std::string_view s, uint64_t &value) {
    s = trimView(s);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseI64(std::string_view s, int64_t &value) {
    s = trimView(s);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseDouble(std::string_view s, double &value) {
    s = trimView(s);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string_view nextField(std::string_view &s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    std::string_view field = s.substr(i, j - i);
    s.remove_prefix(j);
    return field;
}

std::string_view nextLine(std::string_view &s) {
    size_t nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    s.remove_prefix(nl == std::string_view::npos ? s.size() : nl + 1);
    return line;
}

bool naturalLess(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && a[ie] == '0') ++ie;
            while (je < b.size() && b[je] == '0') ++je;
            size_t is = ie, js = je;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            if (ie - is != je - js) return ie - is < je - js;
            int c = a.substr(is, ie - is).compare(b.substr(js, je - js));
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b; // equal by value ("sda01" vs "sda1"): fall back to bytes
}
