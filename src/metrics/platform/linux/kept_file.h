// A kernel file kept open between sampling cycles. /proc and sysfs files
// produce fresh content on every read from offset 0, so a kept descriptor
// re-read with pread saves the path lookup, open and close of each cycle.
// Files on other filesystems (the fixture trees of tests) are opened afresh
// for every read, so that a file replaced on disk is always seen.
#pragma once

#include <cstddef>
#include <string>

// How much one read of a file that is not on a kernel filesystem hands out,
// so that fixture trees can be read the way the kernel hands out its files.
enum class ReadShape {
    Whole,   // what the request asks for, as a regular file gives it
    Short,   // at most kShortReadBytes, cut anywhere (mid-line too)
    OnePage, // whole lines up to kPageBytes, as the kernel's record files do
};
inline constexpr size_t kShortReadBytes = 509;
inline constexpr size_t kPageBytes = 4096;

class KeptFile {
public:
    KeptFile() = default;
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;
    ~KeptFile();

    // Reads the whole of path into buf (capacity reused): reads follow one
    // another until one returns nothing, whatever their sizes (the kernel's
    // record files hand out about a page per read, however large the
    // buffer). A kept descriptor for another path is closed first; a failed
    // read closes it, so the next call opens the file again. On failure buf
    // is empty, *err (when given) holds the errno and the result is false.
    // `shape` applies to files outside /proc and sysfs only.
    bool read(const std::string &path, std::string &buf, ReadShape shape, int *err = nullptr);
    bool read(const std::string &path, std::string &buf, int *err = nullptr) {
        return read(path, buf, ReadShape::Whole, err);
    }

    // For files whose changes the kernel signals with POLLPRI|POLLERR
    // (/proc/self/mounts): false only when the file is kept open on /proc and
    // the kernel reports no change since the previous call or the opening.
    // True when it changed, when the file had to be opened or cannot be
    // watched, and on any failure, so the caller then reads it.
    bool changed(const std::string &path);

    void close();
    // Open on /proc or sysfs between reads (so changed() can watch it).
    bool kept() const { return fd_ >= 0 && kernelFs_; }

private:
    bool open(const std::string &path, int *err);

    int fd_ = -1;
    bool kernelFs_ = false; // fd_ is on /proc or sysfs and stays open
    std::string path_;
};
