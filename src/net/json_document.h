// The JSON document that carries one MetricsSnapshot between instances.
#pragma once

#include <string>

#include "metrics/model_fwd.h"

// What a pusher adds at the end of the document it seals: a sequence number
// that grows with every push (also across restarts: it starts from the
// wall clock in microseconds) and the time of sending. Readers that do not
// know the two members ignore them.
struct PushStamp {
    bool present = false;
    uint64_t seq = 0;
    int64_t sentMs = 0; // milliseconds since the Unix epoch
    // Random per pushing process ("instance"), so that a relay tells two
    // processes that push under one host name apart; empty from a pusher
    // that sends none.
    std::string instance = {};
};

// Longest instance id kept from a push; the rest is cut off.
inline constexpr size_t kMaxInstanceId = 64;

// Writes the document with its fixed member order and number forms.
std::string snapshotToJson(const MetricsSnapshot &snap);
// The same into `out` (replaced), reusing its buffer.
void snapshotToJson(const MetricsSnapshot &snap, std::string &out);

// Fills `snap` from a document of that shape, tolerating absent or mistyped
// members. False (and `snap` untouched) when the text does not parse or its
// top-level value is not an object. `time` is set to the current wall clock.
bool snapshotFromJson(const std::string &text, MetricsSnapshot &snap);
// The same, also reading the push stamp ("seq" and "sent") into `stamp`.
bool snapshotFromJson(const std::string &text, MetricsSnapshot &snap, PushStamp &stamp);
// Adds "seq", "sent" and (when set) "instance" as the last members of a document from
// snapshotToJson.
void appendPushStamp(std::string &json, const PushStamp &stamp);
