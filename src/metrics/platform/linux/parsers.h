// Pure parsers of the Linux readers: text in, records out. No I/O, no
// globals; malformed input gives the empty or zero result, never a throw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/model.h"
#include "metrics/platform/processes.h"

// /proc/stat "cpu" then "cpuN" lines. Each line needs at least user, nice,
// system and idle; missing later fields are 0. Fills out (all-CPU record
// first) and, when given, the CPU number of each per-CPU record. A missing or
// malformed cpu line gives an empty result and false.
bool parseProcStat(std::string_view text, std::vector<CpuTimes> &out,
                   std::vector<uint32_t> *cpuNumbers = nullptr);
// /proc/stat "procs_running N"; 0 when absent.
int32_t parseProcsRunning(std::string_view text);

// /proc/meminfo. False (all zero) without MemTotal.
bool parseMemInfo(std::string_view text, MemInfo &out);

// /proc/loadavg: the first three figures. False (zeros) when malformed.
bool parseLoadAvg(std::string_view text, double load[3]);
// /proc/loadavg's thread count and last process id ("812 40211" of
// "... 3/812 40211"): they move whenever a task begins or ends. Empty when
// malformed.
std::string_view loadAvgTaskMark(std::string_view text);
// A /proc entry name that is a process id (all digits).
bool isPidName(std::string_view name);

// /proc/uptime first field; false (0) when malformed.
bool parseUptime(std::string_view text, double &seconds);

// /proc/net/dev: every interface line with its receive and transmit byte
// counters, in file order. Lines with fewer than nine counters are skipped.
void parseNetDev(std::string_view text, std::vector<NetSample> &out);
// An interface left out of the list: loopback (type 772; the name "lo" when
// the type is unknown, -1), the kernel's idle fallback tunnels, ifb* mirrors
// and veth* container pair ends.
bool isHiddenIface(std::string_view name, int64_t type);

// /proc/diskstats: sectors read (field 6) and written (field 10) of every
// device, ascending by name. Lines with too few fields are skipped.
void parseDiskStats(std::string_view text, std::vector<DiskSample> &out);

// One line of /proc/self/mounts that names a real filesystem.
struct MountEntry {
    std::string device;
    std::string mount;
    std::string type;
};
// Real filesystems of a mount table, mount points unescaped ("\040" is a
// blank): one entry per mount point (the later line wins) and no second entry
// for a source already listed (bind mounts).
void parseMounts(std::string_view text, std::vector<MountEntry> &out);
// Undoes the octal escapes (\040, \011, \012, \134) of a mount-table field.
void unescapeMountField(std::string_view field, std::string &out);
bool isRealFsType(std::string_view type);
// Filesystems whose statvfs can hang when the server is gone.
bool isNetworkFsType(std::string_view type);
// used/total bytes from statvfs figures; reserved blocks count as used.
void fsUsage(uint64_t blocks, uint64_t bavail, uint64_t frsize, uint64_t &used, uint64_t &total);

// "0-3,8,10-11" -> 0 1 2 3 8 10 11 (ascending, no duplicates). False and
// empty when malformed.
bool parseCpuList(std::string_view text, std::vector<uint32_t> &out);
// The L3 domain of one online CPU: its CPU number and the shared_cpu_list
// text of its level-3 cache (empty when it has none).
struct CpuCacheInfo {
    uint32_t cpu = 0;
    std::string l3Shared;
};
// Groups CPU indices (positions in cpuNumbers, the order of the per-CPU
// records) by shared L3 text. Ordered by lowest CPU; one unlabelled group with
// every CPU when there is one domain or no cache information, else "CCD0"...
std::vector<CpuGroup> groupByL3(const std::vector<uint32_t> &cpuNumbers,
                                const std::vector<CpuCacheInfo> &caches);

// Energy used between two readings of one package counter (µJ); a reading
// below the previous one wrapped at rangeUj (0: range unknown, no figure).
uint64_t energyDeltaUj(uint64_t prevUj, uint64_t curUj, uint64_t rangeUj);

// One hwmon chip as the sensor choice sees it.
struct HwmonTemp {
    uint32_t index = 0; // N of tempN_input
    std::string label;  // tempN_label, may be empty
    int64_t milliC = 0;
};
struct HwmonChip {
    std::string name;
    bool gpu = false;             // the chip's device/drm exists
    std::vector<HwmonTemp> temps; // ascending index
    bool hasPower = false;
    int64_t powerUw = 0;       // power1_input, else power1_average
    std::vector<int64_t> fans; // fanN_input, ascending N
};
// The CPU temperature by chip name and label, never by index alone:
// k10temp (Tdie, Tctl, temp1), zenpower (Tdie, Tctl), coretemp ("Package id 0",
// else the first), cpu_thermal, soc_thermal, acpitz. GPU chips never count.
bool pickCpuTemp(const std::vector<HwmonChip> &chips, double &tempC);
// Power of a CPU chip (k10temp, zenpower, coretemp, cpu_thermal, soc_thermal).
bool pickCpuPower(const std::vector<HwmonChip> &chips, double &watts);
// The first fan above 0 rpm of a chip that is not a GPU's.
bool pickFan(const std::vector<HwmonChip> &chips, int32_t &rpm);

// /proc/PID/stat: "pid (name) state ppid ..." where the name may hold blanks
// and parentheses (the last ")" ends it). Fills every field but uid; false
// when the text is cut short or malformed.
bool parsePidStat(std::string_view text, ProcStat &out);
// /proc/PID/cmdline: NUL-separated arguments joined with blanks, trailing
// NULs dropped.
std::string cmdlineText(std::string_view raw);
