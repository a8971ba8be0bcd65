// The vendor's tool on Linux: the two command lines, the PATH search and a
// run through popen.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gpu/gpu_platform.h"
#include "gpu/nvidia_smi.h"

// Checks that a command's program can be executed, then runs the whole command line through the
// shell and captures its standard output. The check looks only at the first word; the options
// matter only to the run. Error text goes to /dev/null, so it cannot mix with the CSV.
const char *const kSmiCommands[2] = {
    "nvidia-smi --query-gpu=name,utilization.gpu,memory.used,memory.total,temperature.gpu,"
    "power.draw,fan.speed,clocks.sm,clocks.mem --format=csv,noheader,nounits 2>/dev/null",
    "/usr/lib/wsl/lib/nvidia-smi --query-gpu=name,utilization.gpu,memory.used,memory.total,"
    "temperature.gpu,power.draw,fan.speed,clocks.sm,clocks.mem --format=csv,noheader,nounits "
    "2>/dev/null",
};

bool programExists(const std::string &command) {
    const std::string prog = command.substr(0, command.find_first_of(" \t"));
    if (prog.empty()) return false;
    if (prog.find('/') != std::string::npos) return ::access(prog.c_str(), X_OK) == 0;
    const char *path = std::getenv("PATH");
    if (!path) return false;
    const std::string_view dirs = path;
    std::string candidate;
    size_t start = 0;
    // The bound is inclusive so that a trailing colon still yields its empty last entry. An empty
    // entry means the current directory: in "/bin::/usr/bin" the second turn has start and end at
    // 5 and tries "./" plus the program.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string_view::npos) end = dirs.size();
        candidate.assign(end > start ? dirs.substr(start, end - start) : std::string_view("."));
        candidate.push_back('/');
        candidate.append(prog);
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string_view toolSearchPath() {
    const char *env = std::getenv("PATH");
    return env ? std::string_view(env) : std::string_view();
}

// True means only that the pipe opened; the command's exit status plays no part in the result.
bool runTool(const std::string &command, std::string &output) {
    output.clear();
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    pclose(pipe);
    return true;
}
