// What the GPU monitor needs from the platform, with one implementation per
// platform under gpu/platform/<os>/: loading the vendor's management library
// (NVML), the graphics-adapter list (the second source), and running the
// vendor's command-line tool (the third).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/model.h"

// NVML library names tried in order until one loads: "libnvidia-ml.so.1"
// and "libnvidia-ml.so" on Linux, "nvml.dll" on Windows.
extern const char *const kKnownLibs[];
extern const size_t kKnownLibCount;

// Shared libraries. openLibrary returns null on failure and puts the
// loader's reason into error; librarySymbol returns null for a missing name.
void *openLibrary(const std::string &name, std::string &error);
void *librarySymbol(void *lib, const char *name);
void closeLibrary(void *lib);

// Graphics adapters. The status text of the monitor when this source is
// chosen ("DRM sysfs" on Linux).
extern const char *const kAdapterSourceName;
// root: where the listing looks, empty for the platform's own (on Linux the
// DRM class folder; tests point it at a fixture tree; unused on Windows).
// The name of every adapter found, software ones included: any adapter makes
// this the source, even when none of them publishes a GPU.
std::vector<std::string> scanAdapters(const std::string &root);
// One record per adapter that is not a software one.
std::vector<GpuInfo> readAdapters(const std::string &root);

// The vendor's tool. programExists: whether the program named by the
// command's first word can be run (a path as it stands, a bare name along
// the search path). toolSearchPath: the search path in force, so a caller
// can notice a change (a view of the environment, valid until it changes;
// taken every update, so it copies nothing). runTool: runs the command through the shell and
// collects its standard output; false when it could not be started.
bool programExists(const std::string &command);
std::string_view toolSearchPath();
bool runTool(const std::string &command, std::string &output);
