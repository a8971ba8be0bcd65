// Process facts on Linux: getenv, getcwd, getpid and strerror_r.
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/process.h"

bool environmentHas(const char *name) {
    return std::getenv(name) != nullptr;
}

std::string currentFolder() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

std::string errorText(int errnum) {
    char buf[256];
    // The GNU form: returns either buf or a static text.
    return ::strerror_r(errnum, buf, sizeof buf);
}

void yieldThisThreadToOthers() {
    // A nice value is per thread on Linux: PRIO_PROCESS with a thread id
    // lowers only the caller. Four steps give the others about three times
    // its share of a contended core, and it keeps whatever is left over.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 4);
}
