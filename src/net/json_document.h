// The JSON document that carries one MetricsSnapshot between instances.
#pragma once

#include <string>

#include "metrics/model.h"

// Writes the document with its fixed member order and number forms.
std::string snapshotToJson(const MetricsSnapshot &snap);

// Fills `snap` from a document of that shape, tolerating absent or mistyped
// members. False (and `snap` untouched) when the text does not parse or its
// top-level value is not an object. `time` is set to the current wall clock.
bool snapshotFromJson(const std::string &text, MetricsSnapshot &snap);
