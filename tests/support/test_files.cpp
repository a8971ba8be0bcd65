/*
 * Loads whole files in binary mode, so their bytes reach the test unchanged. Shipped vectors go
 * through readFile, whose assertion result carries the path when opening fails, while fileText
 * reports nothing and returns an empty string, leaving the caller to judge what that means.
 */
#include "support/test_files.h"

#include <fstream>
#include <iterator>

namespace testfiles {

std::string vectorPath(const std::string &name) {
    return std::string(TARN_VECTORS_DIR) + "/" + name;
}

testing::AssertionResult readFile(const std::string &path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return testing::AssertionFailure() << "test data file missing or unreadable: " << path;
    out.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return testing::AssertionFailure() << "error reading test data file: " << path;
    return testing::AssertionSuccess();
}

std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

testing::AssertionResult readVector(const std::string &name, std::string &out) {
    return readFile(vectorPath(name), out);
}

} // namespace testfiles
