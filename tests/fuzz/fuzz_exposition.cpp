// Fuzz target for the Prometheus exposition of names that other machines
// chose: the input's bytes become a host, interface, disk, partition,
// filesystem and GPU names. Checks that the text is valid UTF-8 without any
// control character (C0 other than line feed, DEL, C1), that every line is a
// comment or one sample whose label values hold no raw line feed or
// unescaped quote and at most 128 bytes, and that a name survives
// percent-coding unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "metrics/model.h"
#include "net/prom_exposition.h"
#include "net/url.h"

namespace {

bool validUtf8(const std::string &s) {
    for (size_t k = 0; k < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        const size_t len = c < 0x80         ? 1
                           : (c >> 5) == 6  ? 2
                           : (c >> 4) == 14 ? 3
                           : (c >> 3) == 30 ? 4
                                            : 0;
        if (len == 0 || k + len > s.size()) return false;
        for (size_t i = 1; i < len; ++i)
            if ((static_cast<unsigned char>(s[k + i]) & 0xC0) != 0x80) return false;
        k += len;
    }
    return true;
}

// One sample line: a name, labels in braces with quoted values, a blank and
// a value without blanks.
void checkSample(const std::string &line) {
    const size_t open = line.find('{');
    check(open != std::string::npos && open > 0);
    bool inQuote = false;
    size_t quoteAt = 0;
    size_t k = open + 1;
    for (; k < line.size(); ++k) {
        const char c = line[k];
        if (inQuote && c == '\\') {
            check(k + 1 < line.size());
            const char e = line[++k];
            check(e == '\\' || e == '"' || e == 'n');
        } else if (c == '"') {
            inQuote = !inQuote;
            if (inQuote) quoteAt = k;
        } else if (inQuote &&
                   k - quoteAt > 3 * (quoteAt >= 5 && line.compare(quoteAt - 5, 5, "host=") == 0
                                          ? kPromMaxHostLabelBytes
                                          : kPromMaxLabelBytes)) {
            check(false); // longer than the cut allows (a byte becomes at most U+FFFD)
        } else if (!inQuote && c == '}') {
            break;
        }
    }
    check(!inQuote && k < line.size());
    check(k + 2 < line.size() && line[k + 1] == ' ');
    check(line.find(' ', k + 2) == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string in(reinterpret_cast<const char *>(data), size);
    // Six names cut from the input at its zero bytes, each at most 300 bytes
    // (longer ones repeat the same escaping and only cost time).
    std::string names[6];
    for (size_t i = 0, part = 0; i < in.size() && part < 6; ++i) {
        if (in[i] == '\0')
            ++part;
        else if (names[part].size() < 300)
            names[part].push_back(in[i]);
    }
    MetricsSnapshot s;
    s.host = names[0];
    s.version = names[5];
    s.sys.cpus.resize(2);
    s.sys.groups = {{names[4], {0, 1, 7}}};
    s.sys.net = {{names[1], 1, 2, 3, 4}, {names[2], 5, 6, 7, 8}};
    FsMount fs{names[3], names[4], names[5], 1, 2};
    s.sys.fs = {fs, fs};
    s.sys.disks = {
        {names[2], names[3], names[4], 1, 2, 3, 4, 5, {{names[1], names[0], 1, 2, 3, {fs}}}}};
    GpuInfo g;
    g.name = names[3];
    s.gpus = {g};
    std::string out;
    writePromExposition({{&s, names[0]}, {&s, names[1], true, false, 1}}, out);
    check(validUtf8(out));
    for (size_t k = 0; k < out.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(out[k]);
        check((c >= 0x20 && c != 0x7F) || c == '\n');
        check(!(c == 0xC2 && k + 1 < out.size() && static_cast<unsigned char>(out[k + 1]) < 0xA0));
    }
    for (size_t pos = 0; pos < out.size();) {
        const size_t eol = out.find('\n', pos);
        check(eol != std::string::npos);
        const std::string line = out.substr(pos, eol - pos);
        if (line.rfind("# ", 0) != 0) checkSample(line);
        pos = eol + 1;
    }

    std::string back;
    check(percentDecode(percentEncodeSegment(in), back) && back == in);
    return 0;
}
