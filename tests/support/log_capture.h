// The debug log captured by a test.
#pragma once

#include <cstdio>
#include <string>

#include "base/log.h"

// Sends diag() lines to a temporary file for the lifetime of the object.
class LogCapture {
public:
    LogCapture() : saved(g_diag), file(std::tmpfile()) { g_diag = file; }
    ~LogCapture() {
        g_diag = saved;
        if (file) std::fclose(file);
    }
    std::string text() const {
        std::string out;
        if (!file) return out;
        std::fflush(file);
        std::rewind(file);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
        return out;
    }

private:
    FILE *saved;
    FILE *file;
};
