// Offline check that the snapshot document survives gzip and that the reader
// understands what the writer produces.
#pragma once

// True when every step passes. Prints nothing, touches no global state.
bool apiSelftest();
