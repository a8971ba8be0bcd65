// The process table: the /proc/PID/stat parser, the /proc reader on a
// fixture tree, and the sampler's rates and caches over a scripted source.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "metrics/platform/linux/dir_listing.h"
#include "metrics/platform/linux/parsers.h"
#include "metrics/platform/processes.h"
#include "metrics/process_sampler.h"

// Checks process listing in layers: pure text and dirent parsing on literal input, the reader on
// folder trees and the live system, then the sampler. The sampler tests share one pattern: edit
// the maps of the scripted source through the rig, move the rig's clock, call refresh, and look at
// the resulting list. Rates need two reads, and a read is refused until a full second has passed
// on that clock, so each step that expects fresh data first moves it on. The last test runs a real
// child process, found through the environment declared here.
extern char **environ;

namespace {

TEST(PidStat, NamesWithBlanksAndParenthesesEndAtTheLastParenthesis) {
    struct Case {
        const char *text;
        const char *name;
        char state;
        int32_t ppid;
    };
    // The name runs from the first opening parenthesis to the last closing one, so "9 (a) b) (c)
    // Z" gives the name "a) b) (c" and the state Z. The texts stop right after the resident page
    // count (12), so the parser may not demand the later fields of a real stat line.
    const Case cases[] = {
        {"7 (sleep) S 1 7 7 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 12", "sleep", 'S', 1},
        {"8 (my prog) R 2 8 8 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 12", "my prog", 'R', 2},
        {"9 (a) b) (c) Z 3 9 9 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 12", "a) b) (c", 'Z', 3},
        {"10 () D 4 9 9 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 12", "", 'D', 4},
    };
    for (const Case &c : cases) {
        ProcStat st;
        ASSERT_TRUE(parsePidStat(c.text, st)) << c.text;
        EXPECT_EQ(st.name, c.name);
        EXPECT_EQ(st.state, c.state);
        EXPECT_EQ(st.ppid, c.ppid);
        EXPECT_EQ(st.cpuTicks, 7u); // utime 3 + stime 4
        EXPECT_EQ(st.startTicks, 99u);
        EXPECT_EQ(st.rssPages, 12u);
        EXPECT_EQ(st.threads, 1);
    }
}

TEST(PidStat, CutShortOrMalformedTextsAreRefused) {
    // Each entry breaks one thing in an otherwise valid line. The twenty-digit number is larger
    // than 64 bits can hold, so overflow has to be refused rather than wrapped or clamped.
    const char *bad[] = {
        "",
        "7 (sleep",                                    // no closing parenthesis
        "7 (sleep) S 1 7 7 0 -1 0 0 0 0 0 3 4 0 0 20", // cut before the start time
        "x (sleep) S 1 7 7 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 12",
        "7 (sleep) SS 1 7 7 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 12",
        "7 (sleep) S 1 7 7 0 -1 0 0 0 0 0 3 x 0 0 20 0 1 0 99 0 12",
        "7 (sleep) S 1 7 7 0 - 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 12",   // a sign alone
        "7 (sleep) S 1 7 7 0 -1 0 0 0 0 0 3 4x 0 0 20 0 1 0 99 0 12", // a number and more
        "7 (sleep) S 1 7 7 0 -1 0 0 0 0 0 99999999999999999999 4 0 0 20 0 1 0 99 0 12",
        "7 (sleep)", // no state
    };
    for (const char *text : bad) {
        ProcStat st;
        EXPECT_FALSE(parsePidStat(text, st)) << text;
    }
}

TEST(PidStat, CommandLineArgumentsAreJoinedWithBlanks) {
    // The length is passed because a plain C string would end at the first NUL, after "tmux". The
    // closing NUL adds no trailing blank, and the blank inside "a b" comes out the same as a
    // separator, so the joined text cannot be split back into arguments.
    EXPECT_EQ(cmdlineText(std::string_view("tmux\0-L\0a b\0", 12)), "tmux -L a b");
    EXPECT_EQ(cmdlineText(std::string_view("\0\0", 2)), "");
    EXPECT_EQ(cmdlineText("single"), "single");
}

TEST(ProcFsReader, ReadsTheFixtureTable) {
    auto source = platformProcessSource(std::string(TARN_FIXTURES_DIR) + "/procs/proc");
    std::vector<int32_t> pids;
    source->listPids(pids);
    // A folder is listed in no promised order, so the ids are sorted before they are compared.
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int32_t>{1, 314, 2718})); // "self" is not a process id
    ProcStat st;
    ASSERT_TRUE(source->readStat(314, st));
    EXPECT_EQ(st.name, "tmux: server (1)");
    EXPECT_EQ(st.cpuTicks, 1000u);
    EXPECT_EQ(st.threads, 2);
    EXPECT_EQ(source->readCmdline(314), "tmux -L my socket");
    EXPECT_EQ(source->readCmdline(2718), "");  // a kernel thread
    EXPECT_FALSE(source->readStat(99999, st)); // not there (ended)
    EXPECT_DOUBLE_EQ(source->uptime(), 12000.5);
}

// One getdents64 record as the kernel lays it out: inode, offset, length,
// type, the name with its NUL, padded to 8 bytes.
std::string direntRecord(const std::string &name, unsigned char type) {
    // The fixed header takes 19 bytes and the NUL one more, then the sum is rounded up to a
    // multiple of 8. "314" needs 23 bytes and gets 24; "abcde" needs 25 and gets 32.
    const size_t len = (19 + name.size() + 1 + 7) / 8 * 8;
    // Filling with zeros supplies the NUL after the name and the padding, and leaves the inode and
    // offset at 0.
    std::string r(len, '\0');
    const uint16_t reclen = static_cast<uint16_t>(len);
    std::memcpy(r.data() + 16, &reclen, sizeof reclen);
    r[18] = static_cast<char>(type);
    std::memcpy(r.data() + 19, name.data(), name.size());
    return r;
}

TEST(DirListing, RecordsAreVisitedAndBrokenBuffersRefused) {
    // Type 4 is a directory and 10 a symbolic link. The visitor passes both on with their type and
    // leaves the choice to its caller.
    const std::string two = direntRecord("314", 4) + direntRecord("self", 10);
    std::string noNul = direntRecord("abcde", 4);
    // Overwrites the name, its NUL and the padding up to the end of the record, so a search for
    // the NUL that is not bounded by the record length would run out of the buffer.
    std::fill(noNul.begin() + 19, noNul.end(), 'x');
    std::string zeroLength = direntRecord("1", 4);
    // A length of 0 would never move the visitor forward, so accepting it would mean an endless
    // loop.
    zeroLength[16] = zeroLength[17] = '\0';
    std::string pastEnd = direntRecord("1", 4);
    // Sets the low byte of the length on a little-endian machine: the record claims 32 bytes while
    // the buffer holds 24.
    pastEnd[16] = static_cast<char>(pastEnd.size() + 8);
    struct Case {
        const char *what;
        std::string buf;
        bool ok;
        std::vector<std::string> names; // "name:type"
    };
    const Case cases[] = {
        {"empty", "", true, {}},
        {"two records", two, true, {"314:4", "self:10"}},
        {"a name without its end", noNul, false, {}},
        {"a record of length 0", zeroLength, false, {}},
        {"a record past the buffer", pastEnd, false, {}},
        {"a record cut short", two.substr(0, two.size() - 3), false, {"314:4"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> seen;
        // Records are handed over as they are reached, not after the whole buffer is checked. With
        // the second record cut short, "314:4" has already been seen when the visit returns false,
        // so a caller can hold partial results after a failure.
        const bool ok = visitDirents(c.buf.data(), c.buf.size(), [&](std::string_view n, int t) {
            seen.push_back(std::string(n) + ":" + std::to_string(t));
        });
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(seen, c.names) << c.what;
    }
}

TEST(DirListing, ProcessIdsAreDecimalNamesWithinTheIdRange) {
    struct Case {
        const char *name;
        bool ok;
        int32_t pid;
    };
    // 2147483647 is the largest int32_t; one more must be refused, not wrapped to a negative id.
    const Case cases[] = {
        {"1", true, 1},           {"2147483647", true, 2147483647},
        {"2147483648", false, 0}, {"99999999999", false, 0},
        {"", false, 0},           {"self", false, 0},
        {"12a", false, 0},        {"-1", false, 0},
    };
    for (const Case &c : cases) {
        int32_t pid = 0;
        EXPECT_EQ(pidFromName(c.name, pid), c.ok) << c.name;
        EXPECT_EQ(pid, c.pid) << c.name; // untouched when refused
    }
}

// A tree too large for one read of its folder, with names that are not
// process ids; a second listing sees what changed in between.
TEST(ProcFsReader, ListsEveryProcessFolderOfALargeTree) {
    namespace fs = std::filesystem;
    // The process id and clock reading in the name keep runs at the same time out of each other's
    // tree.
    const fs::path root =
        fs::temp_directory_path() /
        ("tarn-procs-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::vector<int32_t> want;
    // A name of four digits makes a 24-byte record, so 3000 folders come to about 72,000 bytes of
    // directory data.
    for (int32_t pid = 1; pid <= 3000; ++pid) {
        fs::create_directories(root / std::to_string(pid));
        want.push_back(pid);
    }
    for (const char *other : {"self", "thread-self", "12a", "2147483648", "sys"})
        fs::create_directories(root / other);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // reader opens the file.
    std::ofstream(root / "2999/stat") << "2999 (late) S 1 7 7 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 99 0 "
                                         "12\n";
    auto source = platformProcessSource(root.string());
    std::vector<int32_t> pids;
    source->listPids(pids);
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, want);
    ProcStat st;
    EXPECT_TRUE(source->readStat(2999, st));
    EXPECT_EQ(st.name, "late");

    fs::remove_all(root / "17");
    fs::create_directories(root / "3001");
    // Ids start at 1, so pid 17 sits at index 16.
    want.erase(want.begin() + 16);
    want.push_back(3001);
    // The vector still holds the first listing, so listPids has to replace its contents; appending
    // would leave pid 17 and duplicates in it.
    source->listPids(pids);
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, want);
    std::error_code ec;
    fs::remove_all(root, ec);
}

// A process table that the test scripts: processes by pid, and counters of
// what the sampler asked for.
class ScriptedSource : public ProcessSource {
public:
    std::map<int32_t, ProcStat> procs;
    std::map<int32_t, std::string> cmdlines;
    std::vector<int32_t> vanishAfterListing; // listed, then gone when read
    std::map<int32_t, int> cmdlineReads;
    std::map<uint32_t, int> userReads;
    std::vector<int32_t> forgotten;
    double up = 1000;

    void listPids(std::vector<int32_t> &out) override {
        out.clear();
        for (const auto &[pid, st] : procs) out.push_back(pid);
        // These ids have no entry in procs, so readStat fails for them just as for a process that
        // ended after it was listed.
        for (int32_t pid : vanishAfterListing) out.push_back(pid);
    }
    bool readStat(int32_t pid, ProcStat &out) override {
        auto it = procs.find(pid);
        if (it == procs.end()) return false;
        out = it->second;
        return true;
    }
    std::string readCmdline(int32_t pid) override {
        ++cmdlineReads[pid];
        // A pid without a scripted command line gets an empty one, as a kernel thread does.
        return cmdlines[pid];
    }
    std::string userName(uint32_t uid) override {
        ++userReads[uid];
        // Only uid 0 has a name. The empty answer for others makes the sampler fall back to the
        // uid's digits.
        return uid == 0 ? "root" : "";
    }
    void forget(int32_t pid) override { forgotten.push_back(pid); }
    // One tick is 10 ms, so over an interval of exactly one second the tick difference equals the
    // CPU percentage.
    uint64_t ticksPerSecond() override { return 100; }
    uint64_t pageSize() override { return 4096; }
    double uptime() override { return up; }
    bool sendSignal(int32_t, uint64_t, ProcSignal, std::string &) override { return true; }
};

ProcStat proc(int32_t pid, const char *name, uint64_t ticks, uint32_t uid = 0) {
    ProcStat st;
    st.pid = pid;
    st.ppid = 1;
    st.state = 'S';
    st.name = name;
    st.cpuTicks = ticks;
    st.startTicks = 50000; // 500 s after boot
    st.threads = 1;
    st.rssPages = 256; // 1 MiB
    st.uid = uid;
    return st;
}

// Members are initialised in the order they are declared, and building the sampler calls
// makeSource, which sets src. Were src declared after sampler, its own nullptr initialiser would
// run later and wipe the pointer. The sampler is given ownership of the source and src only
// observes it. The clock lambda captures this, so a rig must stay where it was built.
struct SamplerRig {
    ScriptedSource *src = nullptr;
    int64_t now = 5'000'000'000;
    ProcessSampler sampler;
    SamplerRig() : sampler(makeSource(), [this] { return now; }) {}
    std::unique_ptr<ProcessSource> makeSource() {
        auto s = std::make_unique<ScriptedSource>();
        src = s.get();
        return s;
    }
    // The pointer leads into the sampler's own list, whose entries the next refresh refills, so
    // look the process up again after each refresh. It is null for a pid not in the list.
    const ProcInfo *find(int32_t pid) const {
        for (const ProcInfo &p : sampler.list())
            if (p.pid == pid) return &p;
        return nullptr;
    }
};

TEST(ProcessSampler, CpuIsTheShareOfOneCpuOverTheInterval) {
    SamplerRig rig;
    rig.src->procs[10] = proc(10, "busy", 1000);
    ASSERT_TRUE(rig.sampler.refresh(4 * 1024)); // 4 MiB of memory
    EXPECT_EQ(rig.find(10)->cpu, 0);            // the first read has no interval
    EXPECT_DOUBLE_EQ(rig.find(10)->mem, 25.0);  // 1 MiB of 4
    EXPECT_EQ(rig.find(10)->elapsed, 500u);     // uptime 1000 s, started at 500 s
    EXPECT_EQ(rig.find(10)->user, "root");

    // 150 ticks at 100 a second are 1.5 s of CPU; over 2 s that is 75 percent.
    rig.now += 2'000'000'000;                 // 2 s later
    rig.src->procs[10].cpuTicks = 1000 + 150; // 1.5 s of CPU
    ASSERT_TRUE(rig.sampler.refresh(4 * 1024));
    EXPECT_DOUBLE_EQ(rig.find(10)->cpu, 75.0);
}

TEST(ProcessSampler, ReadsAtMostOnceASecond) {
    SamplerRig rig;
    rig.src->procs[10] = proc(10, "a", 0);
    EXPECT_TRUE(rig.sampler.refresh(1024));
    rig.now += 999'000'000;
    rig.src->procs[11] = proc(11, "b", 0);
    EXPECT_FALSE(rig.sampler.refresh(1024));
    EXPECT_EQ(rig.find(11), nullptr); // not read yet
    // This brings the clock to exactly one second after the first read, which is enough: the bound
    // is inclusive.
    rig.now += 1'000'000;
    EXPECT_TRUE(rig.sampler.refresh(1024));
    EXPECT_NE(rig.find(11), nullptr);
}

TEST(ProcessSampler, AProcessThatEndsBetweenListingAndReadingIsSkipped) {
    SamplerRig rig;
    rig.src->procs[10] = proc(10, "a", 0);
    rig.src->vanishAfterListing = {77};
    ASSERT_TRUE(rig.sampler.refresh(1024));
    ASSERT_EQ(rig.sampler.list().size(), 1u);
    EXPECT_EQ(rig.sampler.list()[0].pid, 10);
}

TEST(ProcessSampler, CommandLinesAndUsersAreReadOncePerProcessAndUid) {
    SamplerRig rig;
    rig.src->procs[10] = proc(10, "a", 0, 1000);
    rig.src->procs[11] = proc(11, "b", 0, 1000);
    rig.src->cmdlines[10] = "a --flag";
    // The clock moves at the end of each round, so every refresh is due, including the one after
    // the loop.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.sampler.refresh(1024));
        rig.now += 1'000'000'000;
    }
    EXPECT_EQ(rig.src->cmdlineReads[10], 1);
    // Two processes over three reads share one lookup, although it returned an empty name: a
    // failed lookup is remembered too.
    EXPECT_EQ(rig.src->userReads[1000], 1);
    EXPECT_EQ(rig.find(10)->cmd, "a --flag");
    EXPECT_EQ(rig.find(10)->user, "1000"); // no account name: the uid

    // A new program in the same process (exec) has a new command line.
    rig.src->procs[10].name = "c";
    // Pid and start time are unchanged here, so the new process name alone has to trigger the
    // second read of the command line.
    rig.src->cmdlines[10] = "c";
    ASSERT_TRUE(rig.sampler.refresh(1024));
    EXPECT_EQ(rig.src->cmdlineReads[10], 2);
    EXPECT_EQ(rig.find(10)->cmd, "c");
}

TEST(ProcessSampler, AReusedIdStartsAfreshAndEndedProcessesAreForgotten) {
    SamplerRig rig;
    rig.src->procs[10] = proc(10, "a", 5000);
    rig.src->procs[11] = proc(11, "b", 0);
    ASSERT_TRUE(rig.sampler.refresh(1024));
    rig.now += 1'000'000'000;
    rig.src->procs.erase(11);
    // Pid 10 is now another process, started later, with 20 ticks so far:
    // its whole time falls in the interval, not 20 - 5000.
    rig.src->procs[10] = proc(10, "a", 20);
    // Name, uid and pid match the earlier process; only the start time tells them apart. Without
    // that check the tick difference would be 20 - 5000, which wraps in unsigned arithmetic.
    rig.src->procs[10].startTicks = 90000;
    ASSERT_TRUE(rig.sampler.refresh(1024));
    EXPECT_DOUBLE_EQ(rig.find(10)->cpu, 20.0);
    EXPECT_EQ(rig.src->cmdlineReads[10], 2);
    // Pid 10 is still in the table, so it is not forgotten even though its process changed.
    EXPECT_EQ(rig.src->forgotten, (std::vector<int32_t>{11}));
}

TEST(ProcessSampler, TheLastListingGivesItsCountAndAge) {
    SamplerRig rig;
    int32_t count = -1;
    int64_t age = -1;
    EXPECT_FALSE(rig.sampler.lastListing(count, age)); // nothing listed yet
    rig.src->procs[10] = proc(10, "a", 0);
    rig.src->procs[11] = proc(11, "b", 0);
    rig.src->vanishAfterListing = {77}; // listed, then gone: still counted
    ASSERT_TRUE(rig.sampler.refresh(1024));
    rig.now += 400'000'000;
    ASSERT_TRUE(rig.sampler.lastListing(count, age));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(age, 400'000'000);
    // A listing that found nothing (an unreadable folder) is no count.
    rig.src->procs.clear();
    rig.src->vanishAfterListing.clear();
    rig.now += 1'000'000'000;
    // The refresh itself succeeds on an empty table; only lastListing reports that there is no
    // usable count.
    ASSERT_TRUE(rig.sampler.refresh(1024));
    EXPECT_FALSE(rig.sampler.lastListing(count, age));
}

// Entries are refilled in place from read to read: nothing of a process
// that ended stays in the entry that now holds another.
TEST(ProcessSampler, RefilledEntriesHoldOnlyTheirOwnProcess) {
    SamplerRig rig;
    rig.src->procs[10] = proc(10, "busy", 0, 1000);
    rig.src->procs[11] = proc(11, "kthread", 0);
    rig.src->cmdlines[10] = "busy --with a long command line that needs room";
    ASSERT_TRUE(rig.sampler.refresh(1 << 20));
    rig.now += 1'000'000'000;
    rig.src->procs[10].cpuTicks = 80;
    ASSERT_TRUE(rig.sampler.refresh(1 << 20));
    ASSERT_EQ(rig.sampler.list().size(), 2u);
    EXPECT_DOUBLE_EQ(rig.find(10)->cpu, 80.0);

    rig.src->procs.erase(10); // the first entry now holds pid 11
    rig.now += 1'000'000'000;
    ASSERT_TRUE(rig.sampler.refresh(1 << 20));
    ASSERT_EQ(rig.sampler.list().size(), 1u);
    const ProcInfo &p = rig.sampler.list()[0];
    EXPECT_EQ(p.pid, 11);
    EXPECT_EQ(p.name, "kthread");
    // The entry held a long command line before. Assigning the text only when there is some would
    // leave the old one here; likewise the old CPU figure of 80 must not survive.
    EXPECT_EQ(p.cmd, "");
    EXPECT_EQ(p.user, "root");
    EXPECT_EQ(p.cpu, 0);

    // The table grows again after shrinking, so an entry is filled for pid 12 while pid 11 keeps
    // its own.
    rig.src->procs[12] = proc(12, "new", 0);
    rig.now += 1'000'000'000;
    ASSERT_TRUE(rig.sampler.refresh(1 << 20));
    ASSERT_EQ(rig.sampler.list().size(), 2u);
    EXPECT_EQ(rig.find(12)->name, "new");
    EXPECT_EQ(rig.find(11)->name, "kthread");
}

TEST(ProcessSampler, BusiestAreOrderedByCpuThenMemory) {
    SamplerRig rig;
    rig.src->procs[1] = proc(1, "idle", 0);
    rig.src->procs[2] = proc(2, "hot", 0);
    rig.src->procs[3] = proc(3, "big", 0);
    // Pids 1 and 3 both use no CPU, so memory decides: 10000 pages against 256 puts pid 3 second
    // although pid 1 is listed first.
    rig.src->procs[3].rssPages = 10000;
    ASSERT_TRUE(rig.sampler.refresh(1 << 20));
    rig.now += 1'000'000'000;
    rig.src->procs[2].cpuTicks = 50;
    ASSERT_TRUE(rig.sampler.refresh(1 << 20));
    const auto top = rig.sampler.busiest(2);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].pid, 2);
    EXPECT_EQ(top[1].pid, 3);
    // Asking for more than there are returns the whole table.
    EXPECT_EQ(rig.sampler.busiest(10).size(), 3u);
}

// A soft descriptor limit of 1024 is raised (within the hard one) so that
// every stat file of a large table can stay open.
TEST(ProcFsReader, RaisesALowSoftDescriptorLimit) {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    // A soft limit may not exceed the hard one, so a hard limit below 1024 is used as it is.
    low.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    { auto source = platformProcessSource(); }
    // The limit belongs to the whole test process and outlasts the source, which is already
    // destroyed. It is read first and the saved one put back before the check, so a failed
    // expectation does not affect later tests.
    struct rlimit now {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The target is 16640 descriptors, or the hard limit where that is lower.
    EXPECT_EQ(now.rlim_cur, std::min<rlim_t>(2 * 8192 + 256, saved.rlim_max));
}

// The real table holds a sleep this test starts, with its command line; a
// signal to it after it ended is refused with the system's reason.
TEST(ProcFsReader, SeesAnOwnSleepAndReportsWhyASignalFails) {
    char *argv[] = {const_cast<char *>("sleep"), const_cast<char *>("4321.5"), nullptr};
    pid_t pid = -1;
    // posix_spawnp returns the error number itself instead of setting errno, so 0 means the child
    // was started.
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    ProcessSampler sampler;
    ASSERT_TRUE(sampler.refresh(1 << 20));
    const auto &list = sampler.list();
    auto it =
        std::find_if(list.begin(), list.end(), [&](const ProcInfo &p) { return p.pid == pid; });
    std::string error;
    if (it != list.end()) {
        EXPECT_EQ(it->cmd, "sleep 4321.5");
        EXPECT_EQ(it->name, "sleep");
        EXPECT_GT(it->rss, 0u);
    }
    ASSERT_NE(it, list.end()) << "the sleep was not in the table";
    uint64_t start = 0;
    ASSERT_TRUE(sampler.startOf(pid, start));
    // Pid and start time together identify a process. With a start time one tick off, the signal
    // is refused and the child lives on, which the next call relies on.
    EXPECT_FALSE(sampler.sendSignal(pid, start + 1, ProcSignal::Kill, error))
        << "another process's start time";
    EXPECT_EQ(error, "the process has ended");
    EXPECT_TRUE(sampler.sendSignal(pid, start, ProcSignal::Kill, error)) << error;
    int status = 0;
    // A killed child stays in the process table as a zombie until its parent waits for it. Only
    // after this call is the pid really gone, so that the next signal fails with the system's own
    // message instead of the start time mismatch.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(sampler.sendSignal(pid, start, ProcSignal::Term, error));
    EXPECT_EQ(error, "No such process");
}

} // namespace
