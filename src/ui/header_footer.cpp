#include "ui/header_footer.h"

#include "metrics/model.h"
#include "ui/format.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

namespace {

constexpr const char *kFieldGap = "   ";

// Cuts text that would reach the last column to W - 1 columns (texts can
// hold a remote's names, measured in columns, not bytes).
std::string cutTo(const std::string &s, int W) {
    if (W < 1) return "";
    return ui::fitColumns(s, W - 1);
}

struct Hint {
    const char *text;
    int keep; // higher: kept longer when the footer is short of room
};

// Key hints in display order.
constexpr Hint kHints[] = {
    {" | Tab/Shift+Tab focus", 3}, {" | j/k scroll", 2}, {" | space expand", 1},
    {" | +/- resize", 0},          {" | h help", 5},     {" | q quit", 4},
};
constexpr int kHintCount = sizeof(kHints) / sizeof(kHints[0]);

} // namespace

std::vector<std::string> headerFields(const SysMetrics &m, const std::string &host,
                                      const std::string &clock, bool utilisation) {
    // A remote's uptime can be anything a double holds (1e99999 reads as
    // infinity, NaN): bounded before it becomes an integer.
    const long long secs = static_cast<long long>(clampShown(m.uptime, 0, 1e15));
    std::vector<std::string> fields;
    fields.reserve(5);
    fields.push_back("tarn@" + ui::fitColumns(host, 64));
    ui::TextBuf<160> buf;
    buf.add("Uptime: ")
        .snum(secs / 3600)
        .add(':')
        .num(static_cast<uint64_t>((secs % 3600) / 60), 2, '0');
    buf.add(':').num(static_cast<uint64_t>(secs % 60), 2, '0');
    fields.push_back(buf.str());
    const double l0 = clampShown(m.load[0], -1e6, 1e6), l1 = clampShown(m.load[1], -1e6, 1e6),
                 l2 = clampShown(m.load[2], -1e6, 1e6);
    buf.clear();
    if (utilisation)
        buf.add("CPU average: ")
            .fixed(l0, 1)
            .add("% ")
            .fixed(l1, 1)
            .add("% ")
            .fixed(l2, 1)
            .add('%');
    else
        buf.add("Load average: ").fixed(l0, 2).add(' ').fixed(l1, 2).add(' ').fixed(l2, 2);
    fields.push_back(buf.str());
    buf.clear();
    buf.add("Tasks: ").snum(m.procsRunning).add(" running, ").snum(m.procsTotal).add(" total");
    fields.push_back(buf.str());
    if (!clock.empty()) fields.push_back(clock);
    return fields;
}

std::vector<std::string> waitingHeaderFields(const std::string &host) {
    return {"tarn@" + host, "no data received yet"};
}

std::string fitHeader(const std::vector<std::string> &fields, const std::string &themeName, int W) {
    if (W < 1) return "";
    const std::string tag = "[" + themeName + "]";
    const bool withTag = static_cast<int>(tag.size()) + 2 < W - 1;
    const size_t room =
        static_cast<size_t>(withTag ? W - 1 - (static_cast<int>(tag.size()) + 2) : W - 1);
    // Fields are measured in screen columns: the host can be a remote's name.
    // Safe texts are whole characters, so their columns add up.
    std::string header;
    header.reserve(static_cast<size_t>(W) + 8);
    size_t have = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i == 0) {
            header = ui::fitColumns(fields[0], static_cast<int>(room));
            have = static_cast<size_t>(ui::textColumns(header));
            continue;
        }
        // Figures and the clock are ASCII, which needs no safe copy.
        std::string copy;
        const bool ascii = ui::printableAscii(fields[i]);
        if (!ascii) copy = ui::safeText(fields[i]);
        const std::string &safe = ascii ? fields[i] : copy;
        const size_t grown = have + 3 + static_cast<size_t>(ui::textColumns(safe));
        if (grown > room) break;
        header += kFieldGap;
        header += safe;
        have = grown;
    }
    if (have < room) header.append(room - have, ' ');
    if (withTag) header += "  " + tag;
    return header;
}

std::string headerText(const SysMetrics &m, const std::string &host, const std::string &clock,
                       const std::string &themeName, int W) {
    return fitHeader(headerFields(m, host, clock), themeName, W);
}

std::string footerText(Focus focus, bool remote, const std::string &remoteHost,
                       const FooterStatus &st, int W) {
    std::string t = "  tarn | focus: ";
    t += panelInfo(focus).title;
    if (st.serving) t += " | serving :" + std::to_string(st.port);
    if (remote) t += " | remote " + remoteHost;
    if (st.pushing) {
        t += " | push";
        if (!st.pushOk) {
            t += " !";
            if (!st.pushError.empty()) t += " " + st.pushError;
        }
    }
    // Leave out the least useful hints until the rest fits in W - 1 bytes.
    bool shown[kHintCount];
    size_t total = t.size();
    for (int i = 0; i < kHintCount; ++i) {
        shown[i] = true;
        total += std::char_traits<char>::length(kHints[i].text);
    }
    for (int keep = 0; W >= 1 && total >= static_cast<size_t>(W) && keep <= 5; ++keep) {
        for (int i = 0; i < kHintCount; ++i) {
            if (shown[i] && kHints[i].keep == keep) {
                shown[i] = false;
                total -= std::char_traits<char>::length(kHints[i].text);
            }
        }
    }
    for (int i = 0; i < kHintCount; ++i)
        if (shown[i]) t += kHints[i].text;
    return cutTo(t, W);
}
