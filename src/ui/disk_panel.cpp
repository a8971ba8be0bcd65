// Disk panel: one row per disk, partition rows under expanded disks.
#include <algorithm>
#include <string_view>

#include "metrics/model.h"
#include "ui/draw.h"
#include "ui/format.h"
#include "ui/panels.h"
#include "ui/row_model.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

namespace {

// The rates field "R 999.9K/s W 999.9K/s", placed from the right edge.
constexpr int kRatesColumns = 22;
constexpr int kMinBarW = 6;

// "used / total  pct%" in a 48-byte buffer (cut there).
using UsageText = ui::TextBuf<48>;
UsageText usageText(uint64_t used, uint64_t total) {
    UsageText buf;
    buf.add(fmtMem(used)).add(" / ").add(fmtMem(total)).add("  ");
    buf.fixed(static_cast<double>(used) / total * 100, 0, 3).add('%');
    return buf;
}

// Everything one row shows, per the row kind; `usage` is its usage text
// when total is not 0.
struct DiskRowView {
    std::string marker, name, kind, label;
    uint64_t used = 0, total = 0, size = 0;
    double readRate = 0, writeRate = 0;
    UsageText usage;
};

void partUsage(const DiskPartition &p, uint64_t &used, uint64_t &total) {
    used = total = 0;
    for (const FsMount &fs : p.mounts) {
        used += fs.used;
        total += fs.total;
    }
}

// The label, usage, size and rates of a partition (its name and the row's
// marker and kind are the caller's).
void partFigures(const DiskPartition &p, DiskRowView &v) {
    v.label = partLabel(p);
    partUsage(p, v.used, v.total);
    v.size = p.size;
    v.readRate = p.readRate;
    v.writeRate = p.writeRate;
}

DiskRowView rowView(const ViewState &view, const SysMetrics &m, uint64_t di, uint64_t pi,
                    bool isPart) {
    const DiskTree &d = m.disks[di];
    DiskRowView v;
    if (isPart) {
        v.name = d.parts[pi].name;
        partFigures(d.parts[pi], v);
        return v;
    }
    v.name = d.name;
    v.kind = d.type;
    v.label = roleLabel(d.role);
    v.used = d.used;
    v.total = d.total;
    v.size = d.size;
    v.readRate = d.readRate;
    v.writeRate = d.writeRate;
    if (d.parts.size() >= 2) {
        v.marker.assign(1, diskShowsParts(view, m, di) ? '-' : '+');
        if (d.total == 0) {
            v.used = v.total = 0;
            for (const DiskPartition &p : d.parts) {
                uint64_t u, t;
                partUsage(p, u, t);
                v.used += u;
                v.total += t;
            }
        }
    } else if (d.parts.size() == 1 && d.total == 0) {
        partFigures(d.parts[0], v); // a disk of one partition shows its filesystem
    }
    return v;
}

// The bits are by disk index and the names are what the user expanded: each
// disk's bit is taken from its name, also clearing it, so that a disk that
// moves onto an expanded disk's old index (user order, a new disk listed in
// front) does not show partitions it was never expanded to show.
void syncExpansion(ViewState &view, const SysMetrics &m) {
    if (view.diskExpanded.size() < m.disks.size()) view.diskExpanded.resize(m.disks.size(), false);
    for (size_t i = 0; i < m.disks.size(); ++i)
        view.diskExpanded[i] = view.diskExpandedNames.count(m.disks[i].name) != 0;
}

// Finds the selected row again from the selected disk's name and partition.
void syncSelection(ViewState &view, const SysMetrics &m) {
    if (view.diskSelName.empty()) return;
    uint64_t di = kNoRow;
    for (uint64_t i = 0; i < m.disks.size(); ++i) {
        if (m.disks[i].name == view.diskSelName) {
            di = i;
            break;
        }
    }
    const uint64_t r = di == kNoRow ? 0 : diskFirstRow(view, m, di);
    if (r >= diskRowCount(view, m)) return;
    view.diskSel = r;
    if (view.diskSelPart != -1 && di != kNoRow && diskShowsParts(view, m, di) &&
        view.diskSelPart >= 0 && static_cast<uint64_t>(view.diskSelPart) < m.disks[di].parts.size())
        view.diskSel = r + 1 + static_cast<uint64_t>(view.diskSelPart);
    else
        view.diskSelPart = -1;
}

// A name, kind or label as the row shows it, and the columns it takes there.
std::string shownName(const std::string &text) {
    return ui::fitColumns(text, kNameColumns);
}
int shownColumns(const std::string &text) {
    return ui::textColumns(shownName(text));
}

int nameWidth(const std::string &name, const std::string &kind) {
    const int n = std::max(shownColumns(name), 6);
    return kind.empty() ? n + 3 : n + 6 + shownColumns(kind);
}

// The text followed by blanks up to `cols` columns.
std::string padColumns(const std::string &text, int cols) {
    const int have = ui::textColumns(text);
    return have >= cols ? text : text + std::string(static_cast<size_t>(cols - have), ' ');
}

} // namespace

namespace {

// drawDiskLine with the usage text made (used when total is not 0).
void drawLine(ui::Terminal &term, const Thresholds &th, int row, int W, bool selected,
              const std::string &marker, const std::string &name, const std::string &kind,
              const std::string &label, int nameCol, int labelW, int labelCol, int barW,
              uint64_t used, uint64_t total, uint64_t size, double readRate, double writeRate,
              std::string_view usage) {
    if (selected) {
        ui::selRow(term, row);
    } else {
        ui::clearRow(term, row);
    }
    std::string kindText;
    if (!kind.empty()) {
        kindText.append(1, '[').append(shownName(kind)).append(1, ']');
    }
    // Names are measured and padded in screen columns, so a wide or long
    // name from another machine cannot move the columns behind it.
    std::string head;
    head += selected ? '>' : ' ';
    head += marker.empty() ? ' ' : marker[0];
    head += ' ';
    head += padColumns(shownName(name), 6);
    head += ' ';
    head += kindText;
    ui::plain(term, row, 0, head, selected);
    if (labelW > 0)
        ui::dim(term, row, nameCol, padColumns(ui::fitColumns(label, labelW), labelW), selected);
    // The rates keep the right edge; a text that would run under them is
    // left out rather than overwritten in the middle.
    const int ratesCol = W - kRatesColumns;
    const auto fits = [ratesCol](int col, std::string_view text) {
        return col + static_cast<int>(text.size()) < ratesCol;
    };
    if (total == 0) {
        std::string text = "no data";
        if (kind == "cd")
            text = size == 0 ? "EMPTY" : fmtMem(size);
        else if (size != 0)
            text = fmtMem(size);
        if (fits(labelCol, text)) ui::dim(term, row, labelCol, text, selected);
    } else {
        const double frac = static_cast<double>(used) / total;
        int textCol = labelCol;
        if (barW > 0) {
            ui::BarRuns runs;
            if (frac > 0.001) runs.add(frac * 100, ui::usagePair(th, frac));
            ui::drawBar(term, row, labelCol, barW, runs, selected);
            textCol += barW + 2;
        }
        if (fits(textCol, usage)) ui::plain(term, row, textCol, usage, selected);
    }
    ui::TextBuf<48> read, write; // room for any rate text
    read.add(fmtRate(readRate)).add("/s");
    write.add(fmtRate(writeRate)).add("/s");
    ui::TextBuf<48> rates;
    rates.add("R ").addLeft(read.view(), 8).add(" W ").addLeft(write.view(), 8);
    ui::plain(term, row, W - kRatesColumns, rates.view(), selected);
}

} // namespace

void drawDiskLine(ui::Terminal &term, const Thresholds &th, int row, int W, bool selected,
                  const std::string &marker, const std::string &name, const std::string &kind,
                  const std::string &label, int nameCol, int labelW, int labelCol, int barW,
                  uint64_t used, uint64_t total, uint64_t size, double readRate, double writeRate) {
    const UsageText usage = total != 0 ? usageText(used, total) : UsageText();
    drawLine(term, th, row, W, selected, marker, name, kind, label, nameCol, labelW, labelCol, barW,
             used, total, size, readRate, writeRate, usage.view());
}

void reconcileDiskView(ViewState &view, const SysMetrics &m, int rows) {
    if (rows <= 0) return;
    syncExpansion(view, m);
    syncSelection(view, m);
}

void drawDiskPanel(ui::Terminal &term, const ViewState &view, const Thresholds &th, int y, int W,
                   int H, const SysMetrics &m, int rows, uint64_t scroll, uint64_t sel) {
    (void)sel; // the selection is view.diskSel, found again by name before the frame
    if (rows <= 0) return;
    for (int r = y; r < y + rows && r < H - 1; ++r) ui::clearRow(term, r);
    if (m.disks.empty()) {
        if (y < H - 1) {
            ui::clearRow(term, y);
            ui::dim(term, y, 0, "no block devices");
        }
        return;
    }

    // Every row's texts once: the columns are measured over all rows, and
    // the visible ones are drawn from the same views.
    const uint64_t total = diskRowCount(view, m);
    std::vector<DiskRowView> views;
    views.reserve(total);
    int longestName = 0, labelW = 0, usageW = 0;
    for (uint64_t row = 0; row < total; ++row) {
        uint64_t di, pi;
        const bool isPart = diskRowInfo(view, m, row, di, pi);
        DiskRowView v = rowView(view, m, di, pi, isPart);
        longestName = std::max(longestName, nameWidth(v.name, v.kind));
        labelW = std::max(labelW, shownColumns(v.label));
        if (v.total != 0) {
            v.usage = usageText(v.used, v.total);
            usageW = std::max(usageW, static_cast<int>(v.usage.size()));
        }
        views.push_back(std::move(v));
    }
    // Partitions of a disk whose bit is set but that shows no partition rows
    // still count for the columns.
    for (uint64_t i = 0; i < m.disks.size(); ++i) {
        if (i < view.diskExpanded.size() && view.diskExpanded[i] && !diskShowsParts(view, m, i)) {
            for (const DiskPartition &p : m.disks[i].parts) {
                longestName = std::max(longestName, nameWidth(p.name, ""));
                labelW = std::max(labelW, shownColumns(partLabel(p)));
                uint64_t u, t;
                partUsage(p, u, t);
                if (t != 0) usageW = std::max(usageW, static_cast<int>(usageText(u, t).size()));
            }
        }
    }
    const int nameCol = std::max(longestName + 2, 16);
    const int labelCol = nameCol + labelW + 1;
    // A row too narrow for a bar of kMinBarW cells beside the usage text and
    // the rates shows no bar.
    int barW = W - labelCol - usageW - kRatesColumns - 3;
    if (barW < kMinBarW) barW = 0;

    const uint64_t first = std::min(scroll, total);
    uint64_t selRow = view.diskSel;
    if (selRow >= total) selRow = total - 1;
    int row = y;
    for (uint64_t i = first; i < total && row < y + rows && row < H - 1; ++i, ++row) {
        const DiskRowView &v = views[i];
        drawLine(term, th, row, W, i == selRow, v.marker, v.name, v.kind, v.label, nameCol, labelW,
                 labelCol, barW, v.used, v.total, v.size, v.readRate, v.writeRate, v.usage.view());
    }
}
