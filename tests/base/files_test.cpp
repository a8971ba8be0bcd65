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

// A settings file kept by a dotfile manager is a symbolic link into another
// folder: the link stays, and its target is replaced there with its mode.
TEST_F(Files, AtomicWriteThroughASymbolicLinkReplacesItsTarget) {
    const fs::path store = dir / "dotfiles" / "tarn";
    const fs::path conf = dir / "config";
    makeDirs(store.string());
    makeDirs(conf.string());
    const std::string target = (store / "tarn.conf").string();
    std::string error;
    ASSERT_TRUE(writeFileAtomic(target, "old\n", 0640, error)) << error;
    // A chain: config/tarn.conf -> ../dotfiles/link.conf -> tarn/tarn.conf.
    fs::create_symlink("tarn/tarn.conf", dir / "dotfiles" / "link.conf");
    fs::create_symlink("../dotfiles/link.conf", conf / "tarn.conf");
    const std::string path = (conf / "tarn.conf").string();
    ASSERT_TRUE(writeFileAtomic(path, "new\n", 0600, error)) << error;
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(fs::is_symlink(dir / "dotfiles" / "link.conf"));
    std::string text;
    ASSERT_EQ(readTextFile(target, text), ReadStatus::Ok);
    EXPECT_EQ(text, "new\n");
    EXPECT_EQ(fileModeOrDefault(target), 0640u) << "the target keeps its mode";
    // Nothing was left beside the link or the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(conf), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(store), fs::directory_iterator()), 1);

    // A link whose target does not exist yet: the target is created, 0600.
    fs::remove(target);
    ASSERT_TRUE(writeFileAtomic(path, "fresh\n", 0600, error)) << error;
    EXPECT_TRUE(fs::is_symlink(path));
    ASSERT_EQ(readTextFile(target, text), ReadStatus::Ok);
    EXPECT_EQ(text, "fresh\n");
    EXPECT_EQ(fileModeOrDefault(target), 0600u);

    // A loop is refused and changes nothing.
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    EXPECT_FALSE(writeFileAtomic((dir / "a").string(), "x", 0600, error));
    EXPECT_TRUE(fs::is_symlink(dir / "a"));
}

} // namespace
