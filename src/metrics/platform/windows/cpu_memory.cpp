// CPU, memory, load, uptime: per-processor performance information
// (GetSystemProcessorPerformanceInformation, else NtQuerySystemInformation
// class 8, resolved once), GlobalMemoryStatusEx, GetSystemTimes,
// K32EnumProcesses and GetTickCount64.
#include <windows.h>

#include <psapi.h>

#include <malloc.h>

#include <mutex>

#include "base/log.h"
#include "metrics/platform/readers.h"
#include "metrics/platform/windows/records.h"
#include "metrics/platform/windows/win_state.h"

namespace {

// SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION as the platform publishes it.
struct SysprocPerfInfo {
    LARGE_INTEGER IdleTime;
    LARGE_INTEGER KernelTime;
    LARGE_INTEGER UserTime;
    LARGE_INTEGER DpcTime;
    LARGE_INTEGER InterruptTime;
    ULONG InterruptCount;
};

using GsppiFn = BOOL(WINAPI *)(PVOID, ULONG);
using NtqsiFn = LONG(WINAPI *)(ULONG, PVOID, ULONG, PULONG);

// Looks the export up in a module the process has already loaded. GetModuleHandleW neither loads
// it nor adds a reference, so there is nothing to release. Null means the module or the name is
// absent, and readCpuPerf tests for that.
template <typename Fn> Fn resolve(const wchar_t *module, const char *name) {
    HMODULE m = GetModuleHandleW(module);
    if (!m) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// The buffer receives SysprocPerfInfo records, and size is in bytes. call_once makes concurrent
// first callers wait until the pointers are set; after that they are only read. The NT call stands
// in for a missing export, not for a failed call.
bool readCpuPerf(void *buffer, ULONG size) {
    static std::once_flag once;
    static GsppiFn gsppi = nullptr;
    static NtqsiFn ntqsi = nullptr;
    std::call_once(once, [] {
        gsppi = resolve<GsppiFn>(L"kernel32.dll", "GetSystemProcessorPerformanceInformation");
        if (!gsppi) ntqsi = resolve<NtqsiFn>(L"ntdll.dll", "NtQuerySystemInformation");
    });
    if (gsppi) return gsppi(buffer, size) != 0;
    if (!ntqsi) return false;
    constexpr ULONG kSystemProcessorPerformanceInformation = 8;
    // The two success tests differ: the kernel32 function returns a nonzero BOOL, while an
    // NTSTATUS of 0 means success.
    return ntqsi(kSystemProcessorPerformanceInformation, buffer, size, nullptr) == 0;
}

size_t processorCount() {
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors;
}

} // namespace

uint64_t cpuTicksPerSecond() {
    return 10000000; // the processor performance times count 100 ns units
}

// Clearing out first means that each early return leaves it empty, which detectCcdGroups takes as
// zero CPUs.
void readCpuTimes(ReaderState &, std::vector<CpuTimes> &out) {
    out.clear();
    const size_t n = processorCount();
    if (n == 0) return;
    const size_t size = n * sizeof(SysprocPerfInfo);
    // One record per processor, 64-byte aligned.
    void *buf = _aligned_malloc(size, 64);
    if (!buf) return;
    if (!readCpuPerf(buf, static_cast<ULONG>(size))) {
        diag("readCpuTimes: CPU perf query failed\n");
        _aligned_free(buf);
        return;
    }
    std::vector<winrd::ProcessorTimes> procs(n);
    const auto *info = static_cast<const SysprocPerfInfo *>(buf);
    for (size_t i = 0; i < n; ++i) {
        procs[i].idle = static_cast<uint64_t>(info[i].IdleTime.QuadPart);
        procs[i].kernel = static_cast<uint64_t>(info[i].KernelTime.QuadPart);
        procs[i].user = static_cast<uint64_t>(info[i].UserTime.QuadPart);
    }
    _aligned_free(buf);
    out = winrd::cpuTimesFromProcessors(procs);
}

std::vector<CpuTimes> readCpuTimes(ReaderState &rs) {
    std::vector<CpuTimes> out;
    readCpuTimes(rs, out);
    return out;
}

std::vector<CpuGroup> detectCcdGroups(ReaderState &rs) {
    const std::vector<CpuTimes> times = readCpuTimes(rs);
    // The first record is the all-CPU sum, so 8 processors give 9 records and a group of CPUs 0 to
    // 7. Without the empty test, 0 - 1 would wrap to a huge count.
    return winrd::singleCpuGroup(times.empty() ? 0 : times.size() - 1);
}

MemInfo readMemInfo(ReaderState &) {
    MEMORYSTATUSEX ms{};
    // The call fails unless dwLength holds the structure's size beforehand.
    ms.dwLength = sizeof ms;
    if (!GlobalMemoryStatusEx(&ms)) return MemInfo();
    winrd::MemoryStatus s;
    s.totalPhys = ms.ullTotalPhys;
    s.availPhys = ms.ullAvailPhys;
    s.totalPageFile = ms.ullTotalPageFile;
    s.availPageFile = ms.ullAvailPageFile;
    return winrd::memInfoFromStatus(s);
}

// Moves the averages in rs.load one step, so the caller's interval sets the time they span: at one
// call a second, 60 calls are a minute.
void readLoadAvg(ReaderState &rs, double &load1, double &load5, double &load15, int32_t &running,
                 int32_t &total) {
    winrd::UtilisationAverages &avg = rs.load;
    FILETIME idle{}, kernel{}, user{};
    if (GetSystemTimes(&idle, &kernel, &user)) {
        auto u64 = [](const FILETIME &f) {
            // The high half is widened before the shift, since shifting a 32-bit value by 32 is
            // undefined. High 1 and low 5 give 4294967301.
            return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
        };
        avg.update(u64(idle), u64(kernel), u64(user));
    }
    load1 = avg.load1();
    load5 = avg.load5();
    load15 = avg.load15();
    DWORD ids[1024];
    DWORD bytes = 0;
    const bool ok = K32EnumProcesses(ids, sizeof ids, &bytes) != 0;
    total = winrd::processCountFromBytes(bytes, ok);
    running = 0;
}

double readUptime(ReaderState &) {
    // Milliseconds to seconds; the 64-bit count does not wrap after 49.7 days as the 32-bit one
    // does.
    return static_cast<double>(GetTickCount64()) / 1000.0;
}
