// Reading the exposition text back in the tests: samples with their labels
// unescaped, and lookups by name and label.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace promtest {

struct Sample {
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

// Samples of a text in format 0.0.4; comment lines are skipped. A line that
// does not parse ends the reading with `ok` false.
inline std::vector<Sample> readSamples(const std::string &text, bool &ok) {
    std::vector<Sample> out;
    ok = true;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        Sample s;
        size_t k = line.find_first_of("{ ");
        s.name = line.substr(0, k);
        if (k != std::string::npos && line[k] == '{') {
            ++k;
            while (k < line.size() && line[k] != '}') {
                const size_t eq = line.find("=\"", k);
                if (eq == std::string::npos) return ok = false, out;
                const std::string key = line.substr(k, eq - k);
                std::string value;
                size_t j = eq + 2;
                for (; j < line.size() && line[j] != '"'; ++j) {
                    if (line[j] == '\\' && j + 1 < line.size()) {
                        ++j;
                        value.push_back(line[j] == 'n' ? '\n' : line[j]);
                    } else {
                        value.push_back(line[j]);
                    }
                }
                if (j >= line.size()) return ok = false, out;
                s.labels[key] = value;
                k = j + 1;
                if (k < line.size() && line[k] == ',') ++k;
            }
            if (k >= line.size()) return ok = false, out;
            ++k;
        }
        if (k >= line.size() || line[k] != ' ') return ok = false, out;
        const std::string num = line.substr(k + 1);
        char *end = nullptr;
        s.value = std::strtod(num.c_str(), &end);
        if (end == num.c_str() || *end != '\0') return ok = false, out;
        out.push_back(std::move(s));
    }
    return out;
}

// The samples named `name` whose labels include every pair of `match`.
inline std::vector<Sample> select(const std::vector<Sample> &all, const std::string &name,
                                  const std::map<std::string, std::string> &match = {}) {
    std::vector<Sample> out;
    for (const Sample &s : all) {
        if (s.name != name) continue;
        bool hit = true;
        for (const auto &[k, v] : match) {
            auto it = s.labels.find(k);
            hit = hit && it != s.labels.end() && it->second == v;
        }
        if (hit) out.push_back(s);
    }
    return out;
}

} // namespace promtest
