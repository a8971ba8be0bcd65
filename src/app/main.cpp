// Entry point: runs the program and turns anything that escapes it into a
// logged error with exit status 1. Curses mode has ended by the time the
// message is written (the application object's terminal closes as the
// exception leaves runTarn), so the alternate screen does not swallow it.
#include <cstdio>
#include <exception>

#include "app/startup.h"
#include "base/log.h"

int main(int argc, char **argv) {
    try {
        return runTarn(argc, argv);
    } catch (const std::exception &e) {
        diag("main: exception: %s\n", e.what());
        std::fprintf(stderr, "\ntarn error: %s\n", e.what());
        diagClose();
        return 1;
    } catch (...) {
        diag("main: unknown exception\n");
        std::fputs("\ntarn error: unknown exception\n", stderr);
        diagClose();
        return 1;
    }
}
