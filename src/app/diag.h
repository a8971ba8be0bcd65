// Debug log "tarn.log" (current folder, else the temporary folder) and the
// crash and abort handlers.
#pragma once

#include <cstdio>

extern FILE *g_diag;

void diagOpen();
void diagClose();
void diag(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void diagCrashHandler();
void diagAbortHandler();
