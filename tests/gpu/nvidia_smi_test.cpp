// nvidia-smi source: the number parsers and line rules as tables, and the
// shell with fake nvidia-smi scripts written to a temporary folder.
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "gpu/nvidia_smi.h"
#include "gpu_test_support.h"

namespace {

// Quotes come off only as a pair around the text: a quote at one end alone stays, and a quote
// inside the outer pair stays too. A string that is nothing but one quote gives an empty result.
TEST(SmiNumbers, StripQuotes) {
    const std::pair<const char *, const char *> cases[] = {
        {"\"abc\"", "abc"}, {"\"\"", ""},       {"\"", ""},           {"abc", "abc"},
        {"\"abc", "\"abc"}, {"abc\"", "abc\""}, {"\"a\"b\"", "a\"b"}, {"", ""},
    };
    for (const auto &[in, want] : cases) EXPECT_EQ(stripQuotes(in), want) << in;
}

// Blanks, an opening quote or a plus sign may come before the digits, and reading stops at the
// first character after them, so 1710MHz gives 1710. Text without a leading number gives 0, the
// same as a true zero.
TEST(SmiNumbers, ParseUInt) {
    const std::pair<const char *, int32_t> cases[] = {
        {"45", 45},
        {"  61", 61},
        {"\"12\"", 12},
        {"1710MHz", 1710},
        {"120.50", 120},
        {"+7", 7},
        {"", 0},
        {"N/A", 0},
        {"[Not Supported]", 0},
        {"-5", 0},
        {"2147483647", 2147483647},
        // Beyond the signed 32-bit field: 0 rather than a negative figure.
        {"2147483648", 0},
        {"4294967295", 0},
        {"4294967296", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto &[in, want] : cases) EXPECT_EQ(parseUInt(in), want) << in;
}

// The range is the full unsigned 64 bits: 18446744073709551615 passes, and one more gives 0
// instead of wrapping. A quoted 85.6 gives 85, so the fraction is cut, not rounded. Minus one
// gives 0, where the C function strtoull would return the largest value.
TEST(SmiNumbers, ParseULL) {
    const std::pair<const char *, uint64_t> cases[] = {
        {"10240", 10240ULL},
        {" 4294967296", 4294967296ULL},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", 0},
        {"\"85.6\"", 85},
        {"-1", 0},
        {"x1", 0},
        {"", 0},
    };
    for (const auto &[in, want] : cases) EXPECT_EQ(parseULL(in), want) << in;
}

struct LineCase {
    const char *what;
    const char *line;
    bool accepted;
    GpuInfo want; // compared only when accepted
};

// Expected record of a line that stops at the temperature; the with helpers below add the later
// fields. Memory comes in as MiB and is stored as bytes, so 2048 becomes 2147483648. The memory
// percentage is written by hand, which keeps it independent of the parser's arithmetic.
GpuInfo gpu(const char *name, int32_t util, uint64_t usedMiB, uint64_t totalMiB, int32_t memUtil,
            int32_t temp) {
    GpuInfo g;
    g.name = name;
    g.util = util;
    g.memUsed = usedMiB * 1048576ULL;
    g.memTotal = totalMiB * 1048576ULL;
    g.memUtil = memUtil;
    g.tempC = temp;
    g.hasTemp = true;
    g.valid = true;
    return g;
}

GpuInfo withPower(GpuInfo g, int32_t mw) {
    g.powerMw = mw;
    g.hasPower = true;
    return g;
}

// A fan field of N/A leaves hasFan false, while a number too large for the field still sets it,
// with a speed of 0.
GpuInfo withFan(GpuInfo g, int32_t pct) {
    g.fanPct = pct;
    g.hasFan = true;
    return g;
}

GpuInfo withClocks(GpuInfo g, int32_t sm, int32_t mem) {
    g.smClockMHz = sm;
    g.memClockMHz = mem;
    return g;
}

// Fields run name, load, used and total memory, temperature, power, fan and two clocks; the first
// five are required. The memory percentage is worked out from used and total and cut: 2048 of
// 10240 gives 20, 1 of 16376 gives 0. Power keeps whole watts, so 27.91 becomes 27000 milliwatts.
// Results too large become 0: 3000000 watts would be 3000000000 milliwatts, past signed 32 bits,
// and 2^44 MiB would be 2^64 bytes.
TEST(SmiLine, Rules) {
    const LineCase cases[] = {
        {"nine fields, N/A fan, decimal power",
         "NVIDIA GeForce RTX 3080, 45, 2048, 10240, 61, 120.50, N/A, 1710, 9501", true,
         withClocks(withPower(gpu("NVIDIA GeForce RTX 3080", 45, 2048, 10240, 20, 61), 120000),
                    1710, 9501)},
        {"four fields", "NVIDIA A100, 10, 100, 40960", false, {}},
        {"empty line", "", false, {}},
        {"exactly five fields", "Tesla T4, 3, 0, 15360, 33", true,
         gpu("Tesla T4", 3, 0, 15360, 0, 33)},
        {"six fields", "Tesla T4, 3, 1536, 15360, 33, 27.91", true,
         withPower(gpu("Tesla T4", 3, 1536, 15360, 10, 33), 27000)},
        {"seven fields with a fan", "Tesla T4, 3, 1536, 15360, 33, 27.91, 35", true,
         withFan(withPower(gpu("Tesla T4", 3, 1536, 15360, 10, 33), 27000), 35)},
        {"bracketed N/A fan", "RTX A4000, 1, 1, 16376, 40, 10, [N/A], 210, 405", true,
         withClocks(withPower(gpu("RTX A4000", 1, 1, 16376, 0, 40), 10000), 210, 405)},
        {"quoted fields, tabs and CRLF",
         "\"Quadro RTX 5000\",\t\"12\" , \"8192\",\"16384\", \"40\", \"85.6\", \"50\", \"1200\", "
         "\"6000\"\r",
         true,
         withClocks(withFan(withPower(gpu("Quadro RTX 5000", 12, 8192, 16384, 50, 40), 85000), 50),
                    1200, 6000)},
        {"values that do not fit 32 bits",
         "Big, 4294967296, 4294967296, 8589934592, 2147483648, 3000000, 4294967297, 99999999999, 7",
         true,
         withClocks(withFan(withPower(gpu("Big", 0, 4294967296ULL, 8589934592ULL, 50, 0), 0), 0), 0,
                    7)},
        {"memory that overflows once scaled to bytes", "Huge, 1, 17592186044416, 17592186044416, 1",
         true, gpu("Huge", 1, 0, 0, 0, 1)},
        {"non-numeric readings still mark temperature and power",
         "Odd, [Not Supported], 10, 20, [N/A], [Not Supported]", true,
         withPower(gpu("Odd", 0, 10, 20, 50, 0), 0)},
        {"trailing comma makes an empty fifth field", "Card,1,2,4,", true,
         gpu("Card", 1, 2, 4, 50, 0)},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.what);
        GpuInfo got;
        // The marker shows that a rejected line leaves the caller's record as it was; an empty
        // name could not reveal a cleared record.
        got.name = "untouched";
        ASSERT_EQ(parseSmiLine(c.line, got), c.accepted);
        if (c.accepted)
            expectGpu(got, c.want);
        else
            EXPECT_EQ(got.name, "untouched");
    }
}

// Lines that do not parse are skipped without ending the read, so B still arrives after the
// two-field line and the blank one.
TEST(SmiLine, OutputOfSeveralLines) {
    std::vector<GpuInfo> gpus =
        parseSmiOutput("A, 1, 2, 4, 30\nshort, line\n\nB, 5, 6, 12, 31, 100\n");
    ASSERT_EQ(gpus.size(), 2u);
    EXPECT_EQ(gpus[0].name, "A");
    EXPECT_EQ(gpus[1].name, "B");
    EXPECT_EQ(gpus[1].powerMw, 100000);
    EXPECT_TRUE(parseSmiOutput("").empty());
    // A last line without its newline still counts.
    EXPECT_EQ(parseSmiOutput("C, 1, 2, 4, 30").size(), 1u);
}

// A temporary folder holding fake nvidia-smi scripts.
class FakeTools {
public:
    // mkdtemp rewrites the XXXXXX in place, hence the writable string. On failure dir stays empty,
    // and the destructor then removes nothing.
    FakeTools() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarn-smi-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir = tmpl;
    }
    ~FakeTools() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Writes an executable shell script named name with the given body.
    std::string script(const std::string &name, const std::string &body) {
        std::string path = dir + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string dir;
};

// One space stands between the two options because a fake script compares this text with "$*",
// which joins its arguments with single spaces. The column list fixes the field order that
// parseSmiLine reads.
const char *kQueryArgs = "--query-gpu=name,utilization.gpu,memory.used,memory.total,"
                         "temperature.gpu,power.draw,fan.speed,clocks.sm,clocks.mem "
                         "--format=csv,noheader,nounits";

// The first tool does print a line, but it has a single field and parses to nothing. Moving on to
// the next command therefore depends on usable records, not on whether there was output.
TEST(SmiShell, FirstCommandLineYieldsNothingSecondYieldsTwo) {
    FakeTools tools;
    ToolChecks checks;
    ASSERT_FALSE(tools.dir.empty());
    std::string first = tools.script("first", "echo 'no devices were found'\n");
    std::string second = tools.script("second", "echo 'GPU A, 10, 512, 1024, 50'\n"
                                                "echo 'GPU B, 20, 256, 1024, 51, 70.2'\n");
    std::vector<GpuInfo> gpus = readNvidiaSmi(checks, {first, second});
    ASSERT_EQ(gpus.size(), 2u);
    EXPECT_EQ(gpus[0].name, "GPU A");
    EXPECT_EQ(gpus[0].memUtil, 50);
    EXPECT_EQ(gpus[1].name, "GPU B");
    EXPECT_EQ(gpus[1].powerMw, 70000);
}

// The result alone could not tell whether the second tool ran, as it prints nothing; the marker
// file can.
TEST(SmiShell, SecondCommandLineIsNotRunWhenTheFirstYields) {
    FakeTools tools;
    ToolChecks checks;
    std::string marker = tools.dir + "/second-ran";
    std::string first = tools.script("first", "echo 'GPU A, 10, 512, 1024, 50'\n");
    std::string second = tools.script("second", "touch '" + marker + "'\n");
    EXPECT_EQ(readNvidiaSmi(checks, {first, second}).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(SmiShell, NothingUsableGivesAnEmptyList) {
    FakeTools tools;
    ToolChecks checks;
    std::string silent = tools.script("silent", "exit 1\n");
    EXPECT_TRUE(readNvidiaSmi(checks, {tools.dir + "/missing 2>/dev/null", silent}).empty());
    EXPECT_TRUE(readNvidiaSmi(checks, {}).empty());
}

TEST(SmiShell, AToolThatIsNotThereStartsNoShell) {
    FakeTools tools;
    ToolChecks checks;
    std::string marker = tools.dir + "/shell-ran";
    std::string tool = tools.script("nvidia-smi", "echo 'GPU A, 10, 512, 1024, 50'\n");
    // A command whose program is missing would otherwise still run the shell,
    // which here would leave the marker behind.
    std::string missing = tools.dir + "/absent; touch '" + marker + "'";
    EXPECT_TRUE(readNvidiaSmi(checks, {missing}).empty());
    EXPECT_FALSE(std::filesystem::exists(marker));

    // The value is copied because setenv may change what getenv points to. PATH belongs to the
    // whole process, so the checks up to the restore use EXPECT: an ASSERT would return early and
    // leave later tests with the altered PATH.
    const char *saved = std::getenv("PATH");
    std::string oldPath = saved ? saved : "";
    setenv("PATH", ("/nonexistent:" + tools.dir).c_str(), 1);
    EXPECT_TRUE(programExists("nvidia-smi --query-gpu=name"));
    EXPECT_EQ(readNvidiaSmi(checks, {"nvidia-smi --query-gpu=name"}).size(), 1u);
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(programExists("nvidia-smi --query-gpu=name"));
    setenv("PATH", oldPath.c_str(), 1);
    // A name with a slash is checked as a path; the fake folder is no longer on PATH here.
    EXPECT_TRUE(programExists(tool));
    EXPECT_FALSE(programExists(tools.dir + "/absent"));
    EXPECT_FALSE(programExists(""));
}

// The checks object carries a search result from one call to the next. The failure found under the
// first PATH stays in force after the script appears, so the first two calls must fall within the
// 5 s limit.
TEST(SmiShell, TheSearchForAMissingToolIsNotRepeatedEveryTick) {
    FakeTools tools;
    ToolChecks checks;
    const char *saved = std::getenv("PATH");
    const std::string oldPath = saved ? saved : "";
    const std::string cmd = "nvidia-smi --query-gpu=name";
    setenv("PATH", tools.dir.c_str(), 1);
    EXPECT_TRUE(readNvidiaSmi(checks, {cmd}).empty());
    // Installed a moment later: the last search still stands...
    tools.script("nvidia-smi", "echo 'GPU A, 10, 512, 1024, 50'\n");
    EXPECT_TRUE(readNvidiaSmi(checks, {cmd}).empty());
    // ...until the PATH changes or the search is forgotten (or 5 s pass).
    setenv("PATH", ("/nonexistent:" + tools.dir).c_str(), 1);
    EXPECT_EQ(readNvidiaSmi(checks, {cmd}).size(), 1u);
    // Back to the first PATH: the failure once remembered for it must not return.
    setenv("PATH", tools.dir.c_str(), 1);
    EXPECT_EQ(readNvidiaSmi(checks, {cmd}).size(), 1u);
    checks = ToolChecks{};
    EXPECT_EQ(readNvidiaSmi(checks, {cmd}).size(), 1u);
    setenv("PATH", oldPath.c_str(), 1);
    checks = ToolChecks{};
}

TEST(SmiShell, CommandLinesAreTheFixedQueries) {
    const std::string args = std::string(" ") + kQueryArgs + " 2>/dev/null";
    EXPECT_EQ(kSmiCommands[0], "nvidia-smi" + args);
    EXPECT_EQ(kSmiCommands[1], "/usr/lib/wsl/lib/nvidia-smi" + args);
}

class SmiMonitorTest : public GpuTest {};

// The script uses only shell built-ins, as PATH holds nothing but the fake folder while it runs. A
// false result from init means here that NVML is not in use, not that there is no source: updates
// still publish what the tool prints.
TEST_F(SmiMonitorTest, ForcedFallbackRunsTheToolFoundOnPath) {
    FakeTools tools;
    ASSERT_FALSE(tools.dir.empty());
    // The fake answers only the exact query the monitor must send.
    tools.script("nvidia-smi",
                 std::string("if [ \"$*\" = \"") + kQueryArgs +
                     "\" ]; then\n"
                     "  echo 'Fake RTX, 45, 2048, 10240, 61, 120.50, N/A, 1710, 9501'\n"
                     "  echo 'Fake RTX 2, 5, 1024, 10240, 40, 30.00, 33, 300, 405'\n"
                     "fi\n");
    // Only the fake folder on PATH, so a real tool elsewhere cannot answer.
    EnvOverride path("PATH", tools.dir.c_str());
    monitor.sources().forceFallback = true;

    EXPECT_FALSE(monitor.init());
    EXPECT_EQ(monitor.status(), "nvidia-smi (TARN_FORCE_FALLBACK set)");
    monitor.update();
    ASSERT_EQ(monitor.gpus().size(), 2u);
    EXPECT_EQ(monitor.gpus()[0].name, "Fake RTX");
    EXPECT_EQ(monitor.gpus()[0].memUtil, 20);
    EXPECT_FALSE(monitor.gpus()[0].hasFan);
    EXPECT_TRUE(monitor.gpus()[1].hasFan);
    EXPECT_EQ(monitor.gpus()[1].fanPct, 33);

    // The tool goes away: the list empties at the next update.
    std::filesystem::remove(tools.dir + "/nvidia-smi");
    monitor.update();
    EXPECT_TRUE(monitor.gpus().empty());
}

} // namespace
