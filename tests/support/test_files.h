// Reading the data files shipped with the tests (tests/vectors/). A missing
// or unreadable file fails the test with its path.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testfiles {

// The path of `name` under tests/vectors/.
std::string vectorPath(const std::string &name);

// Reads the whole file at `path` into `out`; the failure names the file.
testing::AssertionResult readFile(const std::string &path, std::string &out);

// readFile of vectorPath(name).
testing::AssertionResult readVector(const std::string &name, std::string &out);

} // namespace testfiles
