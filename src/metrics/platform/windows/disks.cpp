// Disks and drives: per-disk byte rates from the performance counters
// (\PhysicalDisk(*)\Disk Read/Write Bytes/sec), integrated into cumulative
// sectors; the logical drives with their free space; the disk tree joined
// from both by the counters' drive names.
#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <chrono>
#include <vector>

#include "base/log.h"
#include "metrics/disk_tree.h"
#include "metrics/platform/readers.h"
#include "metrics/platform/windows/records.h"
#include "metrics/platform/windows/win_state.h"

namespace {

// The items of one counter's array formatted as doubles, or false.
bool fetchArray(PDH_HCOUNTER counter, DWORD size, std::vector<winrd::CounterItem> &items) {
    std::vector<unsigned char> buf(size ? size : 1, 0);
    DWORD bytes = size, count = 0;
    auto *arr = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W *>(buf.data());
    if (PdhGetFormattedCounterArrayW(counter, PDH_FMT_DOUBLE, &bytes, &count, arr) !=
        ERROR_SUCCESS) {
        return false;
    }
    items.clear();
    items.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        winrd::CounterItem it;
        if (arr[i].szName) it.name = reinterpret_cast<const char16_t *>(arr[i].szName);
        it.value = arr[i].FmtValue.doubleValue;
        items.push_back(std::move(it));
    }
    return true;
}

// Per-disk rates of one counter query; empty on any failure.
std::map<std::string, std::pair<double, double>> queryDiskRates(bool &opened) {
    std::map<std::string, std::pair<double, double>> rates;
    PDH_HQUERY query = nullptr;
    opened = PdhOpenQueryW(nullptr, 0, &query) == ERROR_SUCCESS;
    if (!opened) return rates;
    PDH_HCOUNTER readC = nullptr, writeC = nullptr;
    std::vector<winrd::CounterItem> read, write;
    if (PdhAddEnglishCounterW(query, L"\\PhysicalDisk(*)\\Disk Read Bytes/sec", 0, &readC) ==
            ERROR_SUCCESS &&
        PdhAddEnglishCounterW(query, L"\\PhysicalDisk(*)\\Disk Write Bytes/sec", 0, &writeC) ==
            ERROR_SUCCESS &&
        PdhCollectQueryData(query) == ERROR_SUCCESS) {
        DWORD size = 0, count = 0;
        const PDH_STATUS st =
            PdhGetFormattedCounterArrayW(readC, PDH_FMT_DOUBLE, &size, &count, nullptr);
        if (static_cast<DWORD>(st) == static_cast<DWORD>(PDH_MORE_DATA) && size > 0 &&
            fetchArray(readC, size, read) && fetchArray(writeC, size, write)) {
            rates = winrd::diskRatesFromCounters(read, write);
        }
    }
    PdhCloseQuery(query);
    return rates;
}

int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

namespace winrd {

bool runningUnderWine() {
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

} // namespace winrd

void readDiskSectors(ReaderState &state, std::vector<DiskSample> &out) {
    std::map<std::string, std::pair<double, double>> rates;
    bool opened = false;
    if (winrd::runningUnderWine()) {
        // Wine's counter-array call is a stub that ends the process: the
        // disks then have no rates, and the tree is built from the drives.
        if (!state.pdhUnavailableLogged) {
            state.pdhUnavailableLogged = true;
            diag("readDiskSectors: disk counters unavailable under wine, no disk rates\n");
        }
    } else {
        rates = queryDiskRates(opened);
        diagOnChange("readDiskSectors", rates.size() * 2 + (opened ? 1 : 0),
                     "readDiskSectors: %zu disks (pdh=%d)\n", rates.size(), opened ? 1 : 0);
    }
    out = state.disks.add(rates, monotonicNs());
}

std::vector<DiskSample> readDiskSectors(ReaderState &rs) {
    std::vector<DiskSample> out;
    readDiskSectors(rs, out);
    return out;
}

void readFsMounts(ReaderState &, std::vector<FsMount> &out) {
    out.clear();
    char buf[512] = {};
    const DWORD n = GetLogicalDriveStringsA(sizeof buf - 1, buf);
    if (n == 0 || n >= sizeof buf) return;
    // A drive without a medium must not bring up the system's error box.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (const std::string &root : winrd::splitDriveRoots(buf, n)) {
        ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
        if (!GetDiskFreeSpaceExA(root.c_str(), &freeToCaller, &total, &totalFree)) continue;
        FsMount m;
        if (winrd::fsMountFromDrive(root, freeToCaller.QuadPart, total.QuadPart, m)) {
            out.push_back(std::move(m));
        }
    }
    SetErrorMode(oldMode);
    diagOnChange("readFsMounts", out.size(), "readFsMounts: %zu mounts\n", out.size());
}

std::vector<FsMount> readFsMounts(ReaderState &rs) {
    std::vector<FsMount> out;
    readFsMounts(rs, out);
    return out;
}

// The counters name each disk by its number and drive letters ("0 C:").
void buildPlatformDiskTree(ReaderState &, const std::map<std::string, DiskStat> &stats,
                           const std::vector<FsMount> &fs, const std::vector<ZfsPool> &pools,
                           std::vector<DiskTree> &disks) {
    buildDiskTree(stats, fs, pools, disks);
}
