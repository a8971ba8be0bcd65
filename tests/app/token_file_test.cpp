// --gen-token --write-config: the serve_token line and the settings file.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "app/startup.h"
#include "app/token_file.h"
#include "process_runner.h"
#include "support/test_files.h"

namespace {

using testfiles::fileText;

// Each row passes a whole settings text and the token T, and compares the whole result. The first
// line whose key is serve_token is rewritten as "serve_token = T", dropping its old spacing;
// without such a line the new one goes to the end, after a newline if the last line lacked one.
TEST(WithServeToken, ReplacesTheFirstKeyOrAppends) {
    struct Case {
        const char *what, *in, *out;
    } cases[] = {
        {"empty file", "", "serve_token = T\n"},
        {"no final newline", "theme = nord", "theme = nord\nserve_token = T\n"},
        {"replaces in place", "# c\nserve_token = old\nfocus = 1\n",
         "# c\nserve_token = T\nfocus = 1\n"},
        {"spaces around key and =", "  serve_token\t =  old  \nx=1\n", "serve_token = T\nx=1\n"},
        {"no spaces", "serve_token=old", "serve_token = T\n"},
        {"only the first", "serve_token=a\nserve_token=b\n", "serve_token = T\nserve_token=b\n"},
        {"CRLF normalised", "a=1\r\nserve_token=o\r\n# end\r\n", "a=1\nserve_token = T\n# end\n"},
        {"similar keys stay", "serve_token_old=1\n#serve_token=2\nserve=1\n",
         "serve_token_old=1\n#serve_token=2\nserve=1\nserve_token = T\n"},
        {"key without =", "serve_token\n", "serve_token = T\n"},
        {"blank lines kept", "\n\nx=1\n\n", "\n\nx=1\n\nserve_token = T\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(withServeToken(c.in, "T"), c.out) << c.what;
}

// generateToken runs with the settings folder moved into a temporary one.
class GenerateToken : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so the previous value is kept for TearDown. The
    // "cfg" folder is only named here, not created, which lets tests check for its absence.
    void SetUp() override {
        const char *old = std::getenv("XDG_CONFIG_HOME");
        // Kept apart from the text, because a variable set to an empty string must be restored as
        // empty, not unset.
        hadOld_ = old != nullptr;
        // Copied, since the pointer from getenv may not outlive the setenv below.
        if (old) old_ = old;
        ::setenv("XDG_CONFIG_HOME", dir_.file("cfg").c_str(), 1);
    }
    // Runs even after a failed ASSERT, and also undoes a value that a test body set itself.
    void TearDown() override {
        if (hadOld_)
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    TempDir dir_;
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(GenerateToken, PrintsOnlyWithoutWriteConfig) {
    CliOptions o;
    o.genToken = true;
    std::string out, err;
    EXPECT_EQ(generateToken(
                  o, [] { return std::string("TOKEN1"); }, out, err),
              0);
    EXPECT_EQ(out, "token: TOKEN1\n");
    EXPECT_EQ(err, "");
    struct stat st {};
    EXPECT_NE(::stat(dir_.file("cfg").c_str(), &st), 0) << "nothing written";
}

TEST_F(GenerateToken, WritesTheSettingsFileKeepingOtherLines) {
    std::string path = dir_.file("cfg/tarn/tarn.conf");
    // An ofstream does not create folders, so the path must exist first.
    std::filesystem::create_directories(dir_.file("cfg/tarn"));
    { std::ofstream(path) << "# mine\nserve_token = old\ntheme = nord"; }
    CliOptions o;
    o.genToken = o.writeConfig = true;
    std::string out, err;
    EXPECT_EQ(generateToken(
                  o, [] { return std::string("NEWTOKEN"); }, out, err),
              0);
    EXPECT_EQ(out, "token: NEWTOKEN\nwritten to " + path + "\n");
    EXPECT_EQ(err, "");
    // The old line was replaced where it stood, and the last line gained its missing newline.
    EXPECT_EQ(fileText(path), "# mine\nserve_token = NEWTOKEN\ntheme = nord\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(GenerateToken, CreatesTheFolderAndFile) {
    CliOptions o;
    o.genToken = o.writeConfig = true;
    std::string out, err;
    EXPECT_EQ(generateToken(
                  o, [] { return std::string("T"); }, out, err),
              0);
    EXPECT_EQ(fileText(dir_.file("cfg/tarn/tarn.conf")), "serve_token = T\n");
}

TEST_F(GenerateToken, UnwritableFolderFailsWithStatusOne) {
    // A settings folder below /proc cannot be created, not even by root.
    ::setenv("XDG_CONFIG_HOME", "/proc/no-such-dir", 1);
    CliOptions o;
    o.genToken = o.writeConfig = true;
    std::string out, err;
    EXPECT_EQ(generateToken(
                  o, [] { return std::string("T"); }, out, err),
              1);
    // The token is not printed when saving it failed.
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "tarn: could not write /proc/no-such-dir/tarn/tarn.conf\n");
}

// An empty string from the generator is its failure signal.
TEST_F(GenerateToken, NoTokenFromTheRandomSourceWritesNothing) {
    CliOptions o;
    o.genToken = o.writeConfig = true;
    std::string out, err;
    EXPECT_EQ(generateToken(
                  o, [] { return std::string(); }, out, err),
              1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "tarn: could not generate a token: no working random source\n");
    struct stat st {};
    // Not even the folder appears, so the token is checked before anything is created.
    EXPECT_NE(::stat(dir_.file("cfg").c_str(), &st), 0) << "nothing written";
}

} // namespace
