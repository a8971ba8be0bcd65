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

// What a kernel file's content is made of, which says when a read that
// returned less than it asked for has reached the end (saving the read that
// would confirm it). The kernel hands out whole records, as many as fit in
// its buffer of at least a page.
enum class KernelRecords {
    Unknown,    // records of any length: read until a read returns nothing
    One,        // the whole file is one record (/proc/stat, sysfs attributes)
    ShortLines, // records of one line of at most kShortLineBytes (/proc/net/dev)
};
inline constexpr size_t kShortLineBytes = 1024;
// KeptFile::read's first request for a buffer that holds nothing, and the
// margin it asks for beyond what the buffer held (the file's last size).
inline constexpr size_t kFirstReadBytes = 4096;
inline constexpr size_t kReadMarginBytes = 512;
// Whether a read of a kernel file that gave `got` of the `asked` bytes ended
// the file: never when it filled the request; for one record, always
// otherwise; for short lines, when another line would still have fitted in
// the kernel's page.
bool kernelReadEnded(KernelRecords records, size_t got, size_t asked);

class KeptFile {
public:
    explicit KeptFile(KernelRecords records = KernelRecords::Unknown) : records_(records) {}
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;
    ~KeptFile();

    // Reads the whole of path into buf (capacity reused; the size it held
    // sets the first request, see kReadMarginBytes): reads follow one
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
    // Asks the kernel about the changes of several kept files in one call;
    // each file then answers its next changed() from that answer.
    static void pollChanges(KeptFile *const *files, size_t count);

    void close();
    // Open on /proc or sysfs between reads (so changed() can watch it).
    bool kept() const { return fd_ >= 0 && kernelFs_; }

private:
    bool open(const std::string &path, int *err);

    KernelRecords records_;
    int fd_ = -1;
    bool kernelFs_ = false; // fd_ is on /proc or sysfs and stays open
    bool polled_ = false;   // pollChanges answered for the next changed()
    bool polledChange_ = false;
    std::string path_;
};
