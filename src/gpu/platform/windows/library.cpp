// Shared libraries on Windows: LoadLibraryA, GetProcAddress, FreeLibrary.
#include <windows.h>

#include <string>

#include "gpu/gpu_platform.h"

const char *const kKnownLibs[] = {"nvml.dll"};
const size_t kKnownLibCount = sizeof kKnownLibs / sizeof kKnownLibs[0];

void *openLibrary(const std::string &name, std::string &error) {
    HMODULE lib = LoadLibraryA(name.c_str());
    // The loader's reason is the last-error number.
    if (!lib) error = std::to_string(GetLastError());
    return reinterpret_cast<void *>(lib);
}

void *librarySymbol(void *lib, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void closeLibrary(void *lib) {
    if (lib) FreeLibrary(static_cast<HMODULE>(lib));
}
