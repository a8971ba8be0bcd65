// nvidia-smi source: runs the tool's CSV query through the shell and turns
// each output line into one GPU record.
#include "gpu/nvidia_smi.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "gpu/gpu_platform.h"

namespace {

constexpr uint64_t kMiB = 1048576;

bool isFieldJunk(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"';
}

std::string trimField(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && isFieldJunk(s[b])) ++b;
    while (e > b && isFieldJunk(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> splitFields(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        if (comma == std::string::npos) {
            fields.push_back(trimField(line.substr(start)));
            return fields;
        }
        fields.push_back(trimField(line.substr(start, comma - start)));
        start = comma + 1;
    }
}

// Parses like strtoull without its quirks: white space first, then an
// optional '+', then digits; a minus sign or an overflow gives nothing.
bool parseDigits(const std::string &text, uint64_t &value) {
    std::string s = stripQuotes(text);
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    const char *first = s.data() + i;
    const char *last = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(first, last, value, 10);
    return ec == std::errc() && ptr != first;
}

// value × factor, or 0 when the product does not fit in limit.
uint64_t scaled(uint64_t value, uint64_t factor, uint64_t limit) {
    if (value > limit / factor) return 0;
    return value * factor;
}

} // namespace

std::string stripQuotes(const std::string &text) {
    if (text.empty() || text.front() != '"' || text.back() != '"') return text;
    if (text.size() == 1) return {};
    return text.substr(1, text.size() - 2);
}

int32_t parseUInt(const std::string &text) {
    uint64_t v = 0;
    // The record's fields are signed 32-bit: a value beyond that range reads as 0
    // instead of turning negative.
    if (!parseDigits(text, v) || v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(v);
}

uint64_t parseULL(const std::string &text) {
    uint64_t v = 0;
    return parseDigits(text, v) ? v : 0;
}

bool parseSmiLine(const std::string &line, GpuInfo &out) {
    std::vector<std::string> f = splitFields(line);
    if (f.size() < 5) return false;
    GpuInfo g;
    g.name = f[0];
    g.util = parseUInt(f[1]);
    // The tool reports memory in MiB.
    const uint64_t u64max = std::numeric_limits<uint64_t>::max();
    g.memUsed = scaled(parseULL(f[2]), kMiB, u64max);
    g.memTotal = scaled(parseULL(f[3]), kMiB, u64max);
    g.tempC = parseUInt(f[4]);
    g.hasTemp = true;
    if (f.size() >= 6) {
        // Watts with decimals: only the whole watts are kept (85.6 gives 85000 mW).
        g.powerMw = static_cast<int32_t>(scaled(parseULL(f[5]), 1000, INT32_MAX));
        g.hasPower = true;
    }
    if (f.size() >= 7 && f[6].find("N/A") == std::string::npos) {
        g.fanPct = parseUInt(f[6]);
        g.hasFan = true;
    }
    if (f.size() >= 8) g.smClockMHz = parseUInt(f[7]);
    if (f.size() >= 9) g.memClockMHz = parseUInt(f[8]);
    if (g.memTotal != 0) {
        // 128-bit product: memUsed × 100 can exceed 64 bits for absurd inputs.
        unsigned __int128 pct = static_cast<unsigned __int128>(g.memUsed) * 100 / g.memTotal;
        g.memUtil = pct > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pct);
    }
    g.valid = true;
    out = std::move(g);
    return true;
}

std::vector<GpuInfo> parseSmiOutput(const std::string &text) {
    std::vector<GpuInfo> gpus;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        GpuInfo g;
        if (parseSmiLine(text.substr(start, nl - start), g)) gpus.push_back(std::move(g));
        start = nl + 1;
    }
    return gpus;
}

namespace {

constexpr auto kToolRecheck = std::chrono::seconds(5);

} // namespace

bool ToolChecks::available(const std::string &command) {
    const std::string_view path = toolSearchPath();
    const auto now = std::chrono::steady_clock::now();
    Check *check = nullptr;
    for (Check &c : checks_)
        if (c.command == command) check = &c;
    if (!check) {
        checks_.push_back(Check{command, {}, {}, false});
        check = &checks_.back();
    } else if (check->path == path && now - check->checked < kToolRecheck) {
        return check->exists;
    }
    check->path.assign(path);
    check->checked = now;
    check->exists = programExists(command);
    return check->exists;
}

std::vector<GpuInfo> readNvidiaSmi(ToolChecks &checks, const std::vector<std::string> &commands) {
    for (const std::string &cmd : commands) {
        // Most machines have no such tool: look for it (at most every few
        // seconds) before paying for a shell on every tick.
        if (!checks.available(cmd)) continue;
        std::string text;
        if (!runTool(cmd, text)) continue;
        std::vector<GpuInfo> gpus = parseSmiOutput(text);
        if (!gpus.empty()) return gpus;
    }
    return {};
}
