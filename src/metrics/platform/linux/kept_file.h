// A kernel file kept open between sampling cycles. /proc and sysfs files
// produce fresh content on every read from offset 0, so a kept descriptor
// re-read with pread saves the path lookup, open and close of each cycle.
// Files on other filesystems (the fixture trees of tests) are opened afresh
// for every read, so that a file replaced on disk is always seen.
#pragma once

#include <string>

class KeptFile {
public:
    // How a read knows it has reached the end of the file.
    enum class End {
        AtZeroRead, // read until a read returns nothing
        // A read that leaves more than kRecordRoom bytes of the buffer unused
        // ends it: the kernel fills a read with whole records (lines) as
        // long as the next one fits, so such a read had nothing more to
        // give. For files whose records are shorter than that (/proc/stat,
        // meminfo, loadavg, uptime, net/dev, diskstats): one read per cycle
        // instead of a second one that only finds the end (and that makes
        // the kernel produce the content again to skip to its offset).
        AtShortRead,
    };
    static constexpr size_t kRecordRoom = 1024;

    explicit KeptFile(End end = End::AtZeroRead) : end_(end) {}
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;
    ~KeptFile();

    // Reads the whole of path into buf (capacity reused). A kept descriptor
    // for another path is closed first; a failed read closes it, so the next
    // call opens the file again. On failure buf is empty, *err (when given)
    // holds the errno and the result is false.
    bool read(const std::string &path, std::string &buf, int *err = nullptr);

    // For files whose changes the kernel signals with POLLPRI|POLLERR
    // (/proc/self/mounts): false only when the file is kept open on /proc and
    // the kernel reports no change since the previous call or the opening.
    // True when it changed, when the file had to be opened or cannot be
    // watched, and on any failure, so the caller then reads it.
    bool changed(const std::string &path);

    void close();

private:
    bool open(const std::string &path, int *err);

    End end_;
    int fd_ = -1;
    bool kernelFs_ = false; // fd_ is on /proc or sysfs and stays open
    std::string path_;
};
