// The vendor's tool on Windows: the two command lines, the search along PATH
// (SearchPathA, which also tries the ".exe" extension) and a run through
// _popen. The command shell here is cmd, whose null device is NUL: an error
// redirect to /dev/null would stop the command before it starts.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "gpu/gpu_platform.h"
#include "gpu/nvidia_smi.h"

const char *const kSmiCommands[2] = {
    "nvidia-smi --query-gpu=name,utilization.gpu,memory.used,memory.total,temperature.gpu,"
    "power.draw,fan.speed,clocks.sm,clocks.mem --format=csv,noheader,nounits 2>NUL",
    "/usr/lib/wsl/lib/nvidia-smi --query-gpu=name,utilization.gpu,memory.used,memory.total,"
    "temperature.gpu,power.draw,fan.speed,clocks.sm,clocks.mem --format=csv,noheader,nounits "
    "2>NUL",
};

bool programExists(const std::string &command) {
    const std::string prog = command.substr(0, command.find_first_of(" \t"));
    if (prog.empty()) return false;
    char found[MAX_PATH];
    return SearchPathA(nullptr, prog.c_str(), ".exe", MAX_PATH, found, nullptr) > 0;
}

std::string_view toolSearchPath() {
    const char *env = std::getenv("PATH");
    return env ? std::string_view(env) : std::string_view();
}

bool runTool(const std::string &command, std::string &output) {
    output.clear();
    FILE *pipe = _popen(command.c_str(), "r");
    if (!pipe) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    _pclose(pipe);
    return true;
}
