// The platform contract of the process table: list the process ids, read one
// process's figures, its command line and its owner's name, and send it a
// signal. Implemented per platform under metrics/platform/<os>/; an object
// holds whatever the platform keeps open between refreshes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What one read of a process gives: cumulative CPU ticks and the figures of
// the moment.
struct ProcStat {
    int32_t pid = 0;
    int32_t ppid = 0;
    char state = '?';
    std::string name;
    uint64_t cpuTicks = 0;   // user + system time, in clock ticks
    uint64_t startTicks = 0; // start time after boot, in clock ticks
    int32_t threads = 0;
    uint64_t rssPages = 0;
    uint32_t uid = 0;
};

// The signals the process panel can send.
enum class ProcSignal { Term, Kill };

class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    // The ids of the processes that exist now (any order).
    virtual void listPids(std::vector<int32_t> &out) = 0;
    // False when the process ended (or cannot be read): it is skipped.
    virtual bool readStat(int32_t pid, ProcStat &out) = 0;
    // The command line with its arguments separated by blanks; empty for a
    // kernel thread or when unreadable.
    virtual std::string readCmdline(int32_t pid) = 0;
    // The account name of uid; empty when it has none.
    virtual std::string userName(uint32_t uid) = 0;
    // The process is gone: release what was kept for it.
    virtual void forget(int32_t pid) = 0;
    virtual uint64_t ticksPerSecond() = 0;
    virtual uint64_t pageSize() = 0;
    // Seconds since boot, on the clock that startTicks counts on.
    virtual double uptime() = 0;
    // Signals the process with that id that started at startTicks (an id
    // reused by another process since is refused). False with the
    // system's reason (for example "Operation not permitted").
    virtual bool sendSignal(int32_t pid, uint64_t startTicks, ProcSignal sig,
                            std::string &error) = 0;
    // The folder the table is listed from ("/proc"); empty when it is not
    // read from a folder.
    virtual std::string root() const { return {}; }
};

// This platform's process table; procRoot is where the table lives ("/proc"
// on Linux; tests point it at a fixture tree).
std::unique_ptr<ProcessSource> platformProcessSource(const std::string &procRoot = "/proc");
