// Curses mode on the controlling terminal: start, input set-up and end.
#pragma once

namespace ui {

// Takes the character-type locale from the environment (so UTF-8 text
// renders) and starts curses on standard input and output. False when the
// terminal cannot be used (unknown terminal type, no terminal); nothing is
// written then.
bool openTerminal();
// Character-at-a-time input without echo, invisible cursor, key waits that
// end after timeoutMs, keypad keys translated, then the colours.
void setupTerminal(int timeoutMs);
// Ends curses mode and restores the terminal; harmless when curses mode is
// not active or was already ended.
void closeTerminal();
bool terminalOpen();

} // namespace ui
