// The floor of one sampling cycle: the system calls the Linux readers make
// in a cycle, with no parsing at all. The files, folders and statvfs calls
// are found once up front. Like the readers, the floor
// - re-reads the /proc files of every cycle through kept descriptors, with
//   the same reads (KeptFile, the same record kinds);
// - asks for the change signals of the mount table and the host name in one
//   poll, and reads the mount table again only after a signal, at most once
//   per kMountReparseMs;
// - takes the process count from the link count of /proc (one fstat) and
//   lists /proc every kTaskListMaxAgeMs, or, where the link count does not
//   count the processes, every kTaskCountMaxAgeMs, through getdents64 on a
//   kept descriptor as the load reader does (DirListing);
// - reads what the readers keep between cycles (interface types, the block
//   topology, the sensor folders and labels) once per kRescanMs, and the
//   sensor value files every cycle;
// - asks statvfs of every real filesystem.
// bench_sampler times it against a sampling cycle; sampling_floor runs it as
// a program at the sampling period, beside a headless tarn.
#pragma once

#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "metrics/platform/linux/dir_listing.h"
#include "metrics/platform/linux/kept_file.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/linux/reader_state.h"
#include "metrics/platform/linux/sysfs_io.h"

struct FloorPlan {
    struct Set {
        std::vector<std::string> files, dirs;
    };
    struct Kept {
        std::string path;
        KernelRecords records;
    };
    std::vector<Kept> kept; // /proc files re-read every cycle
    std::string mounts = "/proc/self/mounts";
    std::string host = "/proc/sys/kernel/hostname";
    Set tick, rescan;
    std::vector<std::string> statfs;
    std::string procDir = "/proc";
};

inline FloorPlan planFloor() {
    FloorPlan p;
    p.kept = {
        {"/proc/stat", KernelRecords::One},           {"/proc/meminfo", KernelRecords::One},
        {"/proc/loadavg", KernelRecords::One},        {"/proc/uptime", KernelRecords::One},
        {"/proc/net/dev", KernelRecords::ShortLines}, {"/proc/diskstats", KernelRecords::Unknown}};
    // Sensors: the folders, names and labels are found again per rescan; the
    // value files are read every cycle.
    p.rescan.dirs = {"/sys/class/hwmon", "/sys/class/thermal", "/sys/class/powercap"};
    std::vector<std::string> chips, chipFiles;
    listDir("/sys/class/hwmon", chips);
    for (const std::string &c : chips) {
        std::string d = "/sys/class/hwmon/" + c;
        p.rescan.files.push_back(d + "/name");
        p.rescan.dirs.push_back(d);
        listDir(d, chipFiles);
        for (const std::string &f : chipFiles) {
            bool value =
                f.find("_input") != std::string::npos &&
                (f.rfind("temp", 0) == 0 || f.rfind("fan", 0) == 0 || f.rfind("power", 0) == 0);
            if (value) p.tick.files.push_back(d + "/" + f);
            if (f.find("_label") != std::string::npos) p.rescan.files.push_back(d + "/" + f);
        }
    }
    std::vector<std::string> zones;
    listDir("/sys/class/powercap", zones);
    for (const std::string &z : zones) {
        if (z.rfind("intel-rapl:", 0) != 0 || z.find(':', 11) != std::string::npos) continue;
        p.rescan.files.push_back("/sys/class/powercap/" + z + "/name");
        p.tick.files.push_back("/sys/class/powercap/" + z + "/energy_uj");
    }
    std::string buf;
    std::vector<NetSample> net;
    readFileInto("/proc/net/dev", buf);
    parseNetDev(buf, net);
    for (const NetSample &s : net) p.rescan.files.push_back("/sys/class/net/" + s.name + "/type");
    std::vector<MountEntry> mounts;
    readFileInto("/proc/self/mounts", buf);
    parseMounts(buf, mounts);
    for (const MountEntry &m : mounts) p.statfs.push_back(m.mount);
    std::vector<std::string> blocks;
    p.rescan.dirs.push_back("/sys/block");
    listDir("/sys/block", blocks);
    for (const std::string &b : blocks) {
        std::string d = "/sys/block/" + b;
        if (b.rfind("dm-", 0) == 0 || b.rfind("md", 0) == 0) {
            p.rescan.dirs.push_back(d + "/slaves");
            p.rescan.files.push_back(d + "/dm/name");
            continue;
        }
        if (b.rfind("loop", 0) == 0 || b.rfind("ram", 0) == 0 || b.rfind("zram", 0) == 0 ||
            b.rfind("nbd", 0) == 0)
            continue;
        p.rescan.files.push_back(d + "/size");
        p.rescan.files.push_back(d + "/queue/rotational");
        p.rescan.files.push_back(d + "/device/type");
        p.rescan.dirs.push_back(d);
        std::vector<std::string> entries;
        listDir(d, entries);
        for (const std::string &e : entries)
            if (e.rfind(b, 0) == 0 && e != b && pathExists(d + "/" + e + "/partition"))
                p.rescan.files.push_back(d + "/" + e + "/size");
    }
    return p;
}

// Runs the plan one cycle at a time.
class FloorCycle {
public:
    using Clock = std::chrono::steady_clock;

    explicit FloorCycle(FloorPlan plan) : p_(std::move(plan)) {
        for (const FloorPlan::Kept &k : p_.kept)
            kept_.push_back(std::make_unique<KeptFile>(k.records));
        proc_ = ::open(p_.procDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~FloorCycle() {
        if (proc_ >= 0) ::close(proc_);
    }
    FloorCycle(const FloorCycle &) = delete;
    FloorCycle &operator=(const FloorCycle &) = delete;

    void run() {
        KeptFile *watched[] = {&mounts_, &host_};
        KeptFile::pollChanges(watched, 2);
        for (size_t i = 0; i < kept_.size(); ++i) kept_[i]->read(p_.kept[i].path, buf_);
        const auto now = Clock::now();
        struct stat st;
        if (proc_ >= 0) ::fstat(proc_, &st);
        const auto listAge =
            std::chrono::milliseconds(linksCount_ ? kTaskListMaxAgeMs : kTaskCountMaxAgeMs);
        if (proc_ >= 0 && now - lastList_ >= listAge) {
            uint64_t pids = 0, dirs = 0;
            const bool listed =
                listing_.list(proc_, [&](std::string_view name, unsigned char type) {
                    if (isPidName(name))
                        ++pids;
                    else if (type == DT_DIR && name != "." && name != "..")
                        ++dirs;
                });
            struct stat after;
            linksCount_ = listed && ::fstat(proc_, &after) == 0 && after.st_nlink == st.st_nlink &&
                          static_cast<uint64_t>(st.st_nlink) == pids + dirs + 2;
            lastList_ = now;
        }
        if (mounts_.changed(p_.mounts)) mountsPending_ = true;
        if (mountsPending_ && now - lastMounts_ >= std::chrono::milliseconds(kMountReparseMs)) {
            mounts_.read(p_.mounts, mountsBuf_);
            mountsPending_ = false;
            lastMounts_ = now;
        }
        for (const std::string &m : p_.statfs) {
            struct statvfs sv;
            ::statvfs(m.c_str(), &sv);
        }
        host_.changed(p_.host);
        if (now - lastRescan_ >= std::chrono::milliseconds(kRescanMs)) {
            readSet(p_.rescan);
            lastRescan_ = now;
        }
        readSet(p_.tick);
    }

    const FloorPlan &plan() const { return p_; }

private:
    void readSet(const FloorPlan::Set &set) {
        for (const std::string &f : set.files) {
            int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char b[4096];
            while (::read(fd, b, sizeof b) > 0) {
            }
            ::close(fd);
        }
        for (const std::string &d : set.dirs) {
            DIR *dir = ::opendir(d.c_str());
            if (!dir) continue;
            while (::readdir(dir)) {
            }
            ::closedir(dir);
        }
    }

    FloorPlan p_;
    std::vector<std::unique_ptr<KeptFile>> kept_;
    KeptFile mounts_, host_;
    std::string buf_, mountsBuf_;
    int proc_ = -1;
    DirListing listing_;
    bool linksCount_ = false, mountsPending_ = true;
    Clock::time_point lastList_{}, lastMounts_{}, lastRescan_{};
};
