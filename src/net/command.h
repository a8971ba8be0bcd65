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

// Bounds on what one relay reply can make the main thread do: commands taken
// from one reply, commands waiting in the queue, and "+"/"-" steps of all the
// resize commands of one reply together.
inline constexpr size_t kMaxCommandsPerReply = 64;
inline constexpr size_t kMaxQueuedCommands = 64;
inline constexpr long long kMaxResizeStepsPerReply = 256;

// The signed step count of a resize command: leading digits of "delta"
// (sign allowed, default 1), saturated far outside any screen.
long long resizeDelta(const Command &command);

class CommandQueue {
public:
    // Appends at the end and wakes a waitForWork; false (and the command
    // dropped) when kMaxQueuedCommands are already waiting.
    bool push(Command &&command);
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
// At most kMaxCommandsPerReply commands are taken, and the resize deltas are
// cut so that together they make at most kMaxResizeStepsPerReply steps (a
// resize left with no steps is dropped).
// `nonce`, when given, gets the reply's "nonce" member (the request it
// answers), or "" when it has none.
std::vector<Command> commandsFromJson(const std::string &json, std::string *nonce = nullptr);
