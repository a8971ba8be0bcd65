// Kernel files kept open between cycles: fresh content on every read, files
// elsewhere opened afresh, failures recovered, and the mount table's change
// signal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "metrics/platform/linux/kept_file.h"

namespace {

namespace fs = std::filesystem;

fs::path scratchDir(const char *tag) {
    fs::path d = fs::temp_directory_path() /
                 ("tarn-kept-" + std::string(tag) + "-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

TEST(KeptFile, ProcFileGivesFreshContentOnEveryRead) {
    KeptFile f;
    std::string a, b;
    ASSERT_TRUE(f.read("/proc/uptime", a));
    // The uptime text moves every 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(f.read("/proc/uptime", b));
    EXPECT_FALSE(a.empty());
    EXPECT_NE(a, b);
}

TEST(KeptFile, OtherFilesAreOpenedAfreshSoAReplacedFileIsSeen) {
    fs::path d = scratchDir("replace");
    const std::string path = (d / "stat").string();
    std::ofstream(path) << "first\n";
    KeptFile f;
    std::string buf;
    ASSERT_TRUE(f.read(path, buf));
    EXPECT_EQ(buf, "first\n");
    // A new file under the same name (a new inode), as an atomic rewrite makes.
    std::ofstream(path + ".new") << "second, longer\n";
    fs::rename(path + ".new", path);
    ASSERT_TRUE(f.read(path, buf));
    EXPECT_EQ(buf, "second, longer\n");
    fs::remove(path);
    int err = 0;
    EXPECT_FALSE(f.read(path, buf, &err));
    EXPECT_TRUE(buf.empty());
    EXPECT_EQ(err, ENOENT);
    std::ofstream(path) << "back\n";
    ASSERT_TRUE(f.read(path, buf));
    EXPECT_EQ(buf, "back\n");
    // Another path through the same object reads that file.
    std::ofstream(d / "other") << "other\n";
    ASSERT_TRUE(f.read((d / "other").string(), buf));
    EXPECT_EQ(buf, "other\n");
    fs::remove_all(d);
}

// The first request is sized from what the buffer held: a file that grew
// past that and the margin, shrank, or follows another file's content in the
// same buffer is still read whole, in every way a read can be cut.
TEST(KeptFile, SizesAcrossReadsGiveTheExactBytes) {
    fs::path d = scratchDir("sizes");
    const std::string path = (d / "f").string();
    auto text = [](size_t n) {
        std::string t;
        for (size_t i = 0; t.size() < n; ++i) t += std::to_string(i) + (i % 7 ? " " : "\n");
        t.resize(n);
        return t;
    };
    const size_t sizes[] = {0,
                            1,
                            100,
                            100 + kReadMarginBytes,     // grew by the margin exactly
                            101 + 2 * kReadMarginBytes, // grew past it
                            kFirstReadBytes,
                            kFirstReadBytes + 1,
                            3 * kFirstReadBytes + 17,
                            10,
                            kFirstReadBytes - 1,
                            0,
                            40000};
    for (ReadShape shape : {ReadShape::Whole, ReadShape::Short, ReadShape::OnePage}) {
        KeptFile f;
        std::string buf = "held from another file";
        for (size_t n : sizes) {
            const std::string want = text(n);
            std::ofstream(path, std::ios::trunc) << want;
            ASSERT_TRUE(f.read(path, buf, shape)) << n;
            EXPECT_EQ(buf, want) << "size " << n << " shape " << static_cast<int>(shape);
        }
    }
    fs::remove_all(d);
}

TEST(KeptFile, LargeKernelFileIsReadWhole) {
    // /proc/self/smaps runs past one read buffer; the stack comes late in it.
    KeptFile f;
    std::string buf;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(f.read("/proc/self/smaps", buf));
        EXPECT_GT(buf.size(), 8192u);
        EXPECT_NE(buf.find("[stack]"), std::string::npos);
        ASSERT_FALSE(buf.empty());
        EXPECT_EQ(buf.back(), '\n');
    }
}

TEST(KeptFile, FilesOutsideProcAlwaysCountAsChanged) {
    fs::path d = scratchDir("changed");
    const std::string path = (d / "mounts").string();
    std::ofstream(path) << "/dev/vda / ext4 rw 0 0\n";
    KeptFile f;
    std::string buf;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(f.changed(path));
        ASSERT_TRUE(f.read(path, buf));
    }
    EXPECT_TRUE(f.changed((d / "missing").string()));
    fs::remove_all(d);
}

// A short read of a kernel file ends it when nothing can follow: never after
// a full read, always for one record, and for short lines only when another
// line would still have fitted in the kernel's page.
TEST(KeptFile, ShortKernelReadsThatEndTheFile) {
    struct Case {
        KernelRecords records;
        size_t got, asked;
        bool ended;
    } cases[] = {
        {KernelRecords::One, 2055, 4096, true},
        {KernelRecords::One, 4096, 4096, false}, // full: more may follow
        {KernelRecords::One, 0, 4096, true},
        {KernelRecords::ShortLines, 705, 4096, true},
        {KernelRecords::ShortLines, kPageBytes - kShortLineBytes, 8192, true},
        // A page minus less than a line: the next line may not have fitted.
        {KernelRecords::ShortLines, kPageBytes - kShortLineBytes + 1, 8192, false},
        {KernelRecords::ShortLines, 4000, 4096, false},
        {KernelRecords::Unknown, 613, 4096, false},
        {KernelRecords::Unknown, 0, 4096, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kernelReadEnded(c.records, c.got, c.asked), c.ended)
            << static_cast<int>(c.records) << " " << c.got << "/" << c.asked;
}

// In a private mount namespace of a child process (needs the privilege to
// make one; skipped otherwise): the kernel signals each mount and unmount.
TEST(KeptFile, MountTableSignalsEachChange) {
    fs::path d = scratchDir("ns");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit codes: 0 pass, 77 no namespace to be had, 10+ the failed step.
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        // Nothing done here may reach the parent's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        KeptFile f;
        std::string buf;
        const std::string path = "/proc/self/mounts";
        if (!f.changed(path)) ::_exit(10); // first look: must be read
        if (!f.read(path, buf) || buf.find(d.string()) != std::string::npos) ::_exit(11);
        if (f.changed(path)) ::_exit(12);
        if (::mount("tarn-test", d.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(77);
        if (!f.changed(path)) ::_exit(13);
        if (!f.read(path, buf) || buf.find(d.string()) == std::string::npos) ::_exit(14);
        if (f.changed(path)) ::_exit(15);
        if (::umount(d.c_str()) != 0) ::_exit(16);
        if (!f.changed(path)) ::_exit(17);
        if (!f.read(path, buf) || buf.find(d.string()) != std::string::npos) ::_exit(18);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    fs::remove_all(d);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
