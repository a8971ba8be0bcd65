// The crash report of the Windows build: a fault in a child process reaches
// the unhandled-exception filter, which names the report on standard error,
// and the report holds the exception code and the x64 registers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/crash.h"

namespace {

// The crash-report files in the current folder.
std::vector<std::string> reportFiles() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA("tarn-crash-*.log", &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    FindClose(h);
    return names;
}

std::string fileText(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

void faultOnNullWrite() {
    installCrashHandler();
    *static_cast<volatile int *>(nullptr) = 1;
}

TEST(CrashReportDeathTest, NullWriteWritesTheReportWithRegisters) {
    for (const std::string &old : reportFiles()) DeleteFileA(old.c_str());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXCEPTION_ACCESS_VIOLATION ends the process with its code.
    EXPECT_EXIT(
        faultOnNullWrite(), [](int status) { return static_cast<unsigned>(status) == 0xC0000005u; },
        // GoogleTest's own regular expressions here: no counts or sets.
        "tarn crashed \\(code 0xC0000005\\)\\. See tarn-crash-\\d+-\\d+\\.log "
        "for details\\.");
    const std::vector<std::string> reports = reportFiles();
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = fileText(reports[0]);
    EXPECT_EQ(text.rfind("tarn crashed\ncode=0xC0000005 addr=0x", 0), 0u) << text;
    for (const char *reg : {"RAX=", "RSP=", "R8 =", "R15=", "RIP="}) {
        EXPECT_NE(text.find(reg), std::string::npos) << reg << " in\n" << text;
    }
    DeleteFileA(reports[0].c_str());
}

} // namespace
