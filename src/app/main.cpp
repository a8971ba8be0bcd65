// Entry point: runs the program and turns anything that escapes it into a
// logged error with exit status 1. Curses mode ends before the message is
// written, so that the terminal's alternate screen does not swallow it.
#include <cstdio>
#include <exception>

#include "app/startup.h"
#include "base/log.h"

int main(int argc, char **argv) {
    try {
        return runTarn(argc, argv);
    } catch (const std::exception &e) {
        diag("main: exception: %s\n", e.what());
        onExit();
        std::fprintf(stderr, "\ntarn error: %s\n", e.what());
        diagClose();
        return 1;
    } catch (...) {
        diag("main: unknown exception\n");
        onExit();
        std::fputs("\ntarn error: unknown exception\n", stderr);
        diagClose();
        return 1;
    }
}
