// Shared steps of the Prometheus tests: free loopback ports, scraping a
// tarn's /metrics, promtool's verdict, and the kernel's own figures.
#pragma once

#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "netroles/net_test_util.h"
#include "prom/exposition_reader.h"

namespace promtest {

using nettest::Clock;

using nettest::freePort;

// The body of GET `path` on 127.0.0.1:port when it answers 200, else "".
inline std::string fetch(int port, const std::string &path, const std::string &extraHead = "") {
    const std::string reply =
        nettest::roundTrip(port,
                           "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                               extraHead + "\r\n",
                           3000);
    if (nettest::statusLine(reply) != "HTTP/1.1 200 OK") return "";
    return nettest::bodyOf(reply);
}

using nettest::eventually;

// promtool's lint of an exposition text: its output, and its exit status.
inline std::string promtoolCheck(const std::string &text, int &status) {
    char path[] = "/tmp/tarn-prom-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return status = -1, "mkstemp failed";
    close(fd);
    std::ofstream(path, std::ios::binary) << text;
    const std::string out =
        nettest::runCommand(std::string("promtool check metrics < ") + path + " 2>&1", &status);
    unlink(path);
    return out;
}

inline std::string readFile(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// MemTotal of /proc/meminfo in bytes.
inline double procMemTotalBytes() {
    std::istringstream in(readFile("/proc/meminfo"));
    for (std::string key; in >> key;) {
        double kib = 0;
        in >> kib;
        if (key == "MemTotal:") return kib * 1024;
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

struct NetCounters {
    double rx = 0, tx = 0;
};

// Received and sent bytes of every interface in /proc/net/dev.
inline std::map<std::string, NetCounters> procNetDev() {
    std::map<std::string, NetCounters> out;
    std::istringstream in(readFile("/proc/net/dev"));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        std::istringstream fields(line.substr(colon + 1));
        double f[9] = {};
        for (double &v : f) fields >> v;
        out[name] = NetCounters{f[0], f[8]};
    }
    return out;
}

inline int64_t wallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace promtest
