// The process panel's actions that only the user at the terminal can take:
// the filter prompt and sending a signal after a confirmation. The keys of
// a relay's "key" command never reach them.
#pragma once

#include <string>

struct App;
class ProcessSampler;

// "/": asks for the filter text; Enter on empty text clears the filter.
void keyProcFilter(App &app);
// Asks "Send TERM to PID (name)?"; y sends TERM, k sends KILL, any other
// key cancels. Reports the outcome (or the system's refusal) in the status
// row. A remote view has no local processes to signal.
void keyProcSignal(App &app, ProcessSampler &procs);
// One key of the confirmation: 1 TERM, 2 KILL, 0 cancel.
int signalChoice(int key);
// The question the confirmation asks.
std::string signalQuestion(int pid, const std::string &name);
