// Offline check that the snapshot document survives gzip and that the reader
// understands what the writer produces.
#pragma once

#include <string>

// True when every step passes. Prints nothing, touches no global state.
bool apiSelftest();

// The checks behind apiSelftest on a given document (its gzip round trip and
// what the reader finds in it), so damaged documents can be tried.
bool apiSelftestDocument(const std::string &json);
