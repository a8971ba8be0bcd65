// The file seam every platform implements: folders, listing, whole-file
// reads and atomic replacement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/atomic_write.h"
#include "base/files.h"
#include "base/text_file.h"

namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tarn-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Files, MakeDirsCreatesEveryMissingParentOnce) {
    const fs::path deep = dir / "a" / "b" / "c";
    makeDirs(deep.string());
    EXPECT_TRUE(fs::is_directory(deep));
    makeDirs(deep.string()); // already there: nothing changes, nothing fails
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(fileExists(deep.string()));
    EXPECT_FALSE(fileExists((dir / "nothing").string()));
}

TEST_F(Files, ListFilesKeepsRegularFilesWithTheSuffix) {
    makeDirs((dir / "sub.conf").string()); // a folder with the suffix is no file
    for (const char *name : {"a.conf", "b.conf", "c.txt", "conf", ".conf.bak"})
        std::ofstream(dir / name) << "x";
    std::vector<std::string> names = listFiles(dir.string(), ".conf");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.conf", "b.conf"}));
    EXPECT_TRUE(listFiles((dir / "missing").string(), ".conf").empty());
}

TEST_F(Files, ReadTellsMissingFromUnreadable) {
    makeDirs(dir.string());
    std::string text = "stale";
    EXPECT_EQ(readTextFile((dir / "none").string(), text), ReadStatus::Missing);
    std::ofstream(dir / "one") << "line 1\nline 2";
    ASSERT_EQ(readTextFile((dir / "one").string(), text), ReadStatus::Ok);
    EXPECT_EQ(text, "line 1\nline 2");
    EXPECT_EQ(readTextFile(dir.string(), text), ReadStatus::Error)
        << "a folder exists but is no file";
}

TEST_F(Files, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    makeDirs(dir.string());
    const std::string path = (dir / "tarn.conf").string();
    std::string error;
    ASSERT_TRUE(writeFileAtomic(path, "first\n", 0600, error)) << error;
    ASSERT_TRUE(writeFileAtomic(path, "second\n", 0600, error)) << error;
    std::string text;
    ASSERT_EQ(readTextFile(path, text), ReadStatus::Ok);
    EXPECT_EQ(text, "second\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fileModeOrDefault(path), 0600u) << "a rewrite keeps the file's mode";

    EXPECT_FALSE(writeFileAtomic((dir / "no" / "such" / "f").string(), "x", 0600, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
