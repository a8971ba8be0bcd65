/*
 * Runs the process panel's two prompts at the terminal: one replaces the process filter, the other
 * confirms and sends a signal. For a signal, the selected pid and its start time are read first,
 * then the question is drawn and one key is mapped to a choice, and after that the sampler gets
 * the pid, start time and signal. Each way out of the signal action leaves its outcome in the
 * status message.
 */
#include "app/proc_actions.h"

#include "app/app.h"
#include "app/keys.h"
#include "app/signals.h"
#include "metrics/process_sampler.h"
#include "ui/draw.h"
#include "ui/terminal.h"
#include "ui/text_width.h"
#include "ui/view_model.h"

namespace {

// Longest filter kept: the prompt edits one line.
constexpr size_t kMaxFilter = 64;

// Shows question on the bottom row and waits for one key (a quit signal
// counts as no).
int askKey(ui::Terminal &term, const std::string &question) {
    int height = 0, width = 0;
    term.size(height, width);
    const int row = height > 0 ? height - 1 : 0;
    for (;;) {
        ui::clearRow(term, row);
        ui::plain(term, row, 0, ui::fitColumns(question, width > 1 ? width - 1 : 0));
        term.refresh();
        const int key = term.readKey();
        if (g_quit) {
            ui::clearRow(term, row);
            // 27 is Escape, which signalChoice maps to 0, so quitting at the question sends
            // nothing, whatever key was read.
            return 27;
        }
        // These are not answers; taking them as one would cancel the question on a mouse event or
        // when readKey returns without a key.
        if (key == ui::kKeyNone || key == ui::kKeyMouse || key == ui::kKeyResize) continue;
        ui::clearRow(term, row);
        return key;
    }
}

std::string named(int pid, const std::string &name) {
    return std::to_string(pid) + " (" + ui::safeText(name) + ")";
}

} // namespace

void keyProcFilter(App &app) {
    std::string text;
    bool cancelled = false;
    promptInput(app.terminal, "Filter processes (name or command, empty: all): ", text, cancelled);
    // The flag tells Escape from Enter on empty text: the first keeps the filter as it was, the
    // second clears it.
    if (cancelled) return;
    // The prompt accepts printable ASCII alone, so a cut at 64 bytes cannot split a character.
    if (text.size() > kMaxFilter) text.resize(kMaxFilter);
    setProcFilter(app.ui.model, text);
}

int signalChoice(int key) {
    if (key == 'y' || key == 'Y') return 1;
    if (key == 'k' || key == 'K') return 2;
    return 0;
}

std::string signalQuestion(int pid, const std::string &name) {
    return "Send TERM to " + named(pid, name) + "? y: TERM, k: KILL, any other key: no";
}

void keyProcSignal(App &app, ProcessSampler &procs) {
    // Tested before the selection is read, because a pid from a remote view could match an
    // unrelated local process.
    if (app.status.remoteMode) {
        app.status.statusMsg = "signals go only to this machine's processes";
        return;
    }
    int32_t pid = 0;
    std::string name;
    uint64_t start = 0;
    // The start time seen now names the process the user confirms for,
    // even if its id passes to another one while the question is open.
    if (!selectedProcess(app.ui.model, pid, name) || !procs.startOf(pid, start)) {
        app.status.statusMsg = "no process selected";
        return;
    }
    const int choice = signalChoice(askKey(app.terminal, signalQuestion(pid, name)));
    if (choice == 0) {
        app.status.statusMsg = "no signal sent";
        return;
    }
    const ProcSignal sig = choice == 2 ? ProcSignal::Kill : ProcSignal::Term;
    const char *sigName = sig == ProcSignal::Kill ? "KILL" : "TERM";
    std::string error;
    if (procs.sendSignal(pid, start, sig, error))
        app.status.statusMsg = std::string("sent ") + sigName + " to " + named(pid, name);
    else
        app.status.statusMsg =
            std::string("cannot send ") + sigName + " to " + named(pid, name) + ": " + error;
}
