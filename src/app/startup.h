// Process start: the one-shot requests (help, version, self-test, token),
// the start-up shared by both run modes and the start-up of each mode.
#pragma once

#include <functional>
#include <string>

#include "app/cli.h"

struct App;

// The whole program after main's exception guard: parses argv, serves the
// one-shot requests, starts the chosen mode and runs its loop. Returns the
// exit status.
int runTarn(int argc, char **argv);

// --gen-token: a fresh token from `makeToken`, printed, and with
// --write-config also stored as serve_token in the settings file; an empty
// token (no working random source) is an error and nothing is written. Returns
// the exit status; `out` and `err` receive what goes to standard output and
// standard error.
int generateToken(const CliOptions &options, const std::function<std::string()> &makeToken,
                  std::string &out, std::string &err);

// -f/--fallback was given, or the environment has TARN_FORCE_FALLBACK
// (whatever its value, empty included): nvidia-smi is the GPU source.
bool gpuFallbackForced(const CliOptions &options);

// Steps shared by both modes: app.config.intervalMs,
// debug log, crash/abort handlers and start-up trace. Returns the terminal
// period in ms (the interval without the 100 ms floor).
int sharedStartup(App &app, const CliOptions &options);
