// nvidia-smi source: the pure parsers of its CSV output and the shell that
// runs the tool through the platform's tool runner.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu_platform.h"
#include "metrics/model.h"

// The text without one enclosing pair of double quotes (a lone '"' becomes empty).
std::string stripQuotes(const std::string &text);

// Base-10 unsigned number after leading white space, up to the first
// non-digit. No digit, a minus sign, or a value beyond the result type gives 0.
int32_t parseUInt(const std::string &text);
uint64_t parseULL(const std::string &text);

// One line of "--query-gpu=name,utilization.gpu,memory.used,memory.total,
// temperature.gpu,power.draw,fan.speed,clocks.sm,clocks.mem" in
// "csv,noheader,nounits" form. False for a line with fewer than 5 fields.
bool parseSmiLine(const std::string &line, GpuInfo &out);

// Every GPU of the tool's whole output, in line order.
std::vector<GpuInfo> parseSmiOutput(const std::string &text);

// The two command lines tried in order, defined by the platform (on Linux:
// the tool on PATH, then the one WSL installs).
extern const char *const kSmiCommands[2];

// What the last search found for each command, so that a machine without
// the tool pays for one PATH search every few seconds rather than one per
// tick. A changed PATH is searched at once.
class ToolChecks {
public:
    bool available(const std::string &command);

private:
    struct Check {
        std::string command;
        std::string path; // PATH at the time of the search
        std::chrono::steady_clock::time_point checked;
        bool exists = false;
    };
    std::vector<Check> checks_;
};

// Runs each command whose program exists (searched again at most every 5 s,
// or at once when PATH changes) through the shell until one yields
// at least one GPU.
std::vector<GpuInfo> readNvidiaSmi(ToolChecks &checks, const std::vector<std::string> &commands);
