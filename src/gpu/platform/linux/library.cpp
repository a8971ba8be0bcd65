// Shared libraries on Linux: dlopen, dlsym and dlclose.
#include <dlfcn.h>

#include "gpu/gpu_platform.h"

const char *const kKnownLibs[] = {"libnvidia-ml.so.1", "libnvidia-ml.so"};
const size_t kKnownLibCount = sizeof kKnownLibs / sizeof kKnownLibs[0];

void *openLibrary(const std::string &name, std::string &error) {
    void *lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlopen reports its failure as a text, not as an error number.
        const char *err = dlerror();
        error = err ? err : "unknown";
    }
    return lib;
}

void *librarySymbol(void *lib, const char *name) {
    return dlsym(lib, name);
}

void closeLibrary(void *lib) {
    if (lib) dlclose(lib);
}
