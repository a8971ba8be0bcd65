// Net panel body: one row per interface with rates and totals.
#include <algorithm>

#include "metrics/model.h"
#include "ui/draw.h"
#include "ui/format.h"
#include "ui/panels.h"
#include "ui/row_model.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

// Keeps the Net panel's selection on one interface and paints the panel. The selection is held as
// a name and as an index into the list from netDisplayList; the first function refreshes the index
// from the name, and the drawer, which only reads the view, uses that index. So reconciling has to
// come before drawing.
void reconcileNetSelection(ViewState &view, const SysMetrics &m, int rows) {
    if (rows <= 0) return;
    const std::vector<const NetIface *> list = netDisplayList(view, m);
    const uint64_t n = list.size();
    if (n == 0) return;
    // Follow the selected interface by name when the order changes.
    if (view.netSelName.empty()) {
        view.netSel = 0;
        view.netSelName = list[0]->name;
    } else {
        // When no interface has the name, index and name both stay, so the selection returns if
        // the interface does.
        for (uint64_t i = 0; i < n; ++i) {
            if (list[i]->name == view.netSelName) {
                view.netSel = i;
                break;
            }
        }
    }
}

void drawNetPanel(ui::Terminal &term, const ViewState &view, int y, int W, int H,
                  const SysMetrics &m, int rows) {
    (void)W;
    if (rows <= 0) return;
    // Clears the whole body first, so a shorter list leaves no old rows below it.
    for (int r = y; r < y + rows && r < H - 1; ++r) ui::clearRow(term, r);
    const std::vector<const NetIface *> list = netDisplayList(view, m);
    const uint64_t n = list.size();
    if (n == 0) {
        if (y < H - 1) {
            ui::clearRow(term, y);
            ui::dim(term, y, 0, "no interfaces");
        }
        return;
    }
    // A scroll at or past the end gives n, and the loop then draws nothing.
    const uint64_t first = std::min(view.netScroll, n);
    // A stale index falls on the last interface: 5 with three interfaces marks 2.
    const uint64_t sel = std::min(view.netSel, n - 1);
    int row = y;
    for (uint64_t i = first; i < n && row < y + rows && row < H - 1; ++i, ++row) {
        const NetIface &ni = *list[i];
        const bool selected = i == sel;
        if (selected) {
            ui::selRow(term, row);
            ui::plain(term, row, 0, ">", true);
        } else {
            ui::clearRow(term, row);
        }
        const std::string name = ui::fitColumns(ni.name, kNameColumns);
        const int L = ui::textColumns(name);
        ui::plain(term, row, 1, name, selected);
        ui::cplain(term, row, L + 3, "RX", ui::kPairMemOk, selected);
        const std::string rx = fmtRate(ni.rxRate) + "/s";
        ui::plain(term, row, L + 6, rx, selected);
        // Four blank columns follow the rate: with L = 4 and an 8-character rate, RX is at 7, the
        // rate at 10 to 17 and TX at 22.
        int x = L + 10 + static_cast<int>(rx.size());
        ui::cplain(term, row, x, "TX", ui::kPairMemWarn, selected);
        const std::string tx = fmtRate(ni.txRate) + "/s";
        ui::plain(term, row, x + 3, tx, selected);
        x = x + 7 + static_cast<int>(tx.size());
        ui::cplain(term, row, x, "Tot RX", ui::kPairMemOk, selected);
        const std::string rxTot = fmtMem(ni.rxTotal);
        ui::plain(term, row, x + 7, rxTot, selected);
        x = x + 11 + static_cast<int>(rxTot.size());
        ui::cplain(term, row, x, "Tot TX", ui::kPairMemWarn, selected);
        ui::plain(term, row, x + 7, fmtMem(ni.txTotal), selected);
    }
}
