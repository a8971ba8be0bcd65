// The pieces the exposition writer shares with its table of metric
// families: how one host is seen, and how one family's samples are written.
// Internal to the exposition (net/prom_exposition.cpp, net/prom_families.cpp).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/prom_exposition.h"

template <typename T> void appendPromInt(std::string &out, T v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// The shortest text that reads back as the same double; whole numbers
// without an exponent; the scraper's forms for the values that are not finite.
void appendPromReal(std::string &out, double v);

enum class PromType { Gauge, Counter };

// An entry kept for the exposition: its index and its label values, quoted
// and escaped once.
struct PromNamed {
    size_t index = 0;
    std::string label;  // the name, or for a filesystem device="..",fstype="..",mountpoint=".."
    std::string label2; // a partition's own name
};

// One host as the family writers see it: the snapshot, its quoted host label
// and the entries that survive the removal of repeated label sets. Names are
// compared after escaping, since two byte strings that are not UTF-8 can
// become the same label value.
struct PromHostView {
    const PromHost *src = nullptr;
    const MetricsSnapshot *snap = nullptr;
    std::string hostLabel; // host="..."
    std::vector<PromNamed> net, disks, fs, gpus;
    std::vector<PromNamed> netCounters, diskCounters; // of the snapshot's counters
    std::vector<std::pair<size_t, PromNamed>> parts;  // disk index, partition
    size_t cpus = 0;                                  // CPUs shown (up to kPromMaxCpus)
    std::vector<std::string> cpuGroup;                // quoted group label of each CPU shown
};

// Writes the samples of one family, with the HELP and TYPE lines before the
// first of them.
class PromFamily {
public:
    PromFamily(std::string &out, const char *name, PromType type, const char *help)
        : out_(out), name_(name), type_(type), help_(help) {}

    PromFamily &start(const PromHostView &h) {
        if (!headed_) {
            out_.append("# HELP ").append(name_).push_back(' ');
            out_.append(help_).push_back('\n');
            out_.append("# TYPE ").append(name_);
            out_.append(type_ == PromType::Counter ? " counter\n" : " gauge\n");
            headed_ = true;
        }
        out_.append(name_).push_back('{');
        out_.append(h.hostLabel);
        return *this;
    }
    PromFamily &label(const char *name, std::string_view value) {
        out_.push_back(',');
        out_.append(name).append("=\"");
        appendPromLabelValue(out_, value);
        out_.push_back('"');
        return *this;
    }
    // A label whose value is already quoted and escaped.
    PromFamily &quotedLabel(const char *name, std::string_view quotedValue) {
        out_.push_back(',');
        out_.append(name).push_back('=');
        out_.append(quotedValue);
        return *this;
    }
    // Several labels written as one text ("a=\"..\",b=\"..\"").
    PromFamily &labels(std::string_view text) {
        out_.push_back(',');
        out_.append(text);
        return *this;
    }
    PromFamily &label(const char *name, uint64_t value) {
        out_.push_back(',');
        out_.append(name).append("=\"");
        appendPromInt(out_, value);
        out_.push_back('"');
        return *this;
    }
    void value(double v) {
        out_.append("} ");
        appendPromReal(out_, v);
        out_.push_back('\n');
    }
    // Bytes of the HELP and TYPE lines, once they are written.
    size_t headBytes() const {
        if (!headed_) return 0;
        const size_t name = std::char_traits<char>::length(name_);
        return 7 + name + 1 + std::char_traits<char>::length(help_) + 1 + 7 + name +
               (type_ == PromType::Counter ? 9 : 7);
    }
    void count(uint64_t v) {
        out_.append("} ");
        appendPromInt(out_, v);
        out_.push_back('\n');
    }

private:
    std::string &out_;
    const char *name_;
    PromType type_;
    const char *help_;
    bool headed_ = false;
};

using PromEmit = void (*)(PromFamily &, const PromHostView &);

struct PromFamilyDef {
    const char *name;
    PromType type;
    const char *help;
    bool whenStale; // also written for a stale pushed host
    PromEmit emit;
};

// Every family, in the order written.
extern const PromFamilyDef kPromFamilies[];
extern const size_t kPromFamilyCount;
