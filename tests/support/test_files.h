// Reading files in tests: the data files shipped with the tests
// (tests/vectors/), where a missing or unreadable file fails the test with
// its path, and the files a program under test writes.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testfiles {

// The path of `name` under tests/vectors/.
std::string vectorPath(const std::string &name);

// Reads the whole file at `path` into `out`; the failure names the file.
testing::AssertionResult readFile(const std::string &path, std::string &out);

// The whole file at `path`; empty when it is missing or unreadable (a file
// the program under test may not have written).
std::string fileText(const std::string &path);

// readFile of vectorPath(name).
testing::AssertionResult readVector(const std::string &name, std::string &out);

} // namespace testfiles
