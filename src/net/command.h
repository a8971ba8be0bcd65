// Remote commands carried in a relay's sealed reply, and the queue that hands
// them from the push thread to the main thread.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/wake_event.h"

struct Command {
    std::string cmd;                         // never empty in a queued command
    std::map<std::string, std::string> args; // every other member, as text
};

class CommandQueue {
public:
    // Appends at the end and wakes a waitForWork.
    void push(Command &&command);
    // Moves the oldest command into `out`; false when the queue is empty.
    bool pop(Command &out);
    // Drops every queued command.
    void clear();
    // Sleeps until a command is pushed, wake() is called, a signal arrives or
    // timeoutMs passes (negative: no limit). A push made after the last pop
    // that found the queue empty ends the wait at once, so none is missed.
    void waitForWork(int timeoutMs);
    // Ends a waitForWork early (the quit signal's handler calls it).
    // Async-signal-safe.
    void wake() { wake_.notify(); }

private:
    WakeEvent wake_;
    std::mutex mutex_;
    std::deque<Command> pending_;
};

// Reads the commands of a reply document {"commands":[{"cmd":...,...},...]}
// in array order. Elements that are not objects or lack a non-empty string
// "cmd" are skipped; a text that is not such a document gives no commands.
std::vector<Command> commandsFromJson(const std::string &json);
