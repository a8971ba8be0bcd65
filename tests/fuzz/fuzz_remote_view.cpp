// Fuzz target for the road a remote document takes to the screen: the input
// is a snapshot document as a remote instance or a pusher sends it; it is
// read as the poller reads it and drawn as a whole frame on a terminal
// (on /dev/null) at a size taken from the first two bytes. Sanitizers catch
// the conversions of remote figures (an uptime of 1e99999 or NaN) and any
// write outside the screen.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "metrics/model.h"
#include "net/json_document.h"
#include "ui/draw.h"
#include "ui/render.h"
#include "ui/terminal.h"
#include "ui/text_width.h"
#include "ui/view_state.h"

namespace {

// The terminal every input draws on, opened once;
// nullptr when it cannot open.
ui::Terminal *fuzzTerminal() {
    static ui::Terminal *t = [] {
        std::setlocale(LC_ALL, "C.UTF-8");
        FILE *out = std::fopen("/dev/null", "w");
        FILE *in = std::fopen("/dev/null", "r");
        static ui::Terminal made;
        if (!made.openOn("xterm-256color", out, in)) return static_cast<ui::Terminal *>(nullptr);
        ui::initColors(made, ui::ThemeList{});
        return &made;
    }();
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ui::Terminal *terminal = fuzzTerminal();
    if (terminal == nullptr) return 0;
    ui::Terminal &term = *terminal;
    int rows = 24, cols = 80;
    std::string doc(reinterpret_cast<const char *>(data), size);
    if (size >= 2) {
        rows = 2 + data[0] % 60;
        cols = 1 + data[1] % 200;
        doc.erase(0, 2);
    }
    MetricsSnapshot snap;
    if (!snapshotFromJson(doc, snap)) return 0;
    term.resizeTo(rows, cols);
    UiState state;
    state.status.remote = true;
    state.status.remoteHost = "fuzz";
    state.status.remoteGotData = snap.ok;
    state.status.statusMsg = snap.error;
    FrameLayout layout;
    render(term, state, snap.sys, snap.gpus, snap.host, snap.ok, snap.error, layout);

    // The header never runs past its row, whatever the host is made of.
    const std::string header = headerText(snap.sys, snap.host, "clock", "default", cols);
    check(ui::textColumns(header) <= (cols > 0 ? cols - 1 : 0));
    // What is drawn holds no control character.
    for (int c = 0; c < cols; ++c) {
        std::string cell;
        int pair = 0;
        bool bold = false;
        term.cellAt(0, c, cell, pair, bold);
        for (char ch : cell) check(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f);
    }
    return 0;
}
