/*
 * Pins down the JSON text that snapshotToJson makes of a MetricsSnapshot and what snapshotFromJson
 * makes of such text, well formed or not. The layout tests compare whole documents byte for byte
 * with text written out by hand, so a change to a fixture or to the member order has to be made in
 * both places. Other tests check how single numbers and strings are formed, send documents through
 * the writer and back, or feed the reader odd input over a snapshot that already holds values. The
 * locale test changes process-wide state and puts the numeric locale back before it judges its
 * results, since other tests rely on a decimal point.
 */
#include <gtest/gtest.h>

#include <array>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>

#include "json_test_snapshots.h"
#include "net/json_document.h"
#include "net/json_writer.h"

namespace {

// Fixture whose full text is spelled out in LayoutOfAFilledSnapshot; a value changed here must be
// changed there too. Fields left unset show up in that text with their defaults, such as 0 or
// false.
MetricsSnapshot smallSnapshot() {
    MetricsSnapshot s;
    s.host = "box";
    s.version = "0.10.2";
    // The fraction is as large as it can be: the text must say 1700000000, where rounding to the
    // nearest second would give 1700000001.
    s.time = 1700000000999999999;
    s.sys.uptime = 123.4;
    // Seven digits before the point are one more than the writer keeps, so the last load comes out
    // as 1.23457e+06, next to a plain 0.5 and a bare 0.
    s.sys.load = {0.5, 0, 1234567.0};
    s.sys.procsRunning = 2;
    s.sys.procsTotal = 300;
    s.sys.agg.user = 12.5;
    CpuUsage c;
    c.user = 10;
    c.idle = 90;
    s.sys.cpus = {c};
    s.sys.groups = {{"", {0, 1}}};
    s.sys.mem.total = 16000;
    s.sys.sensors.hasTemp = true;
    s.sys.sensors.tempC = 41.5;
    // The writer puts a negative speed out as it stands, and does so although hasFan is false.
    // Cutting such figures to 0 is the work of the reader.
    s.sys.sensors.fanRpm = -1;
    s.sys.net = {{"eth0", 1.0, 2.0, 0, 0}};
    // The same mount is used twice, under the partition sda1 and in the flat list of file systems,
    // and the document repeats it in full in both places.
    FsMount m{"/dev/sda1", "/", "ext4", 100, 1000};
    s.sys.disks = {{"sda", "ssd", "", 0, 0.5, 10, 0, 0, {{"sda1", "", 0, 0, 5, {m}}}}};
    s.sys.fs = {m};
    // The aux pairs are given as b, a but the expected text has a before b: the output goes by
    // key, not by the order of insertion.
    s.sys.zfs = {{"tank", {"sdb"}, {{"b", "2"}, {"a", "1"}}, 7, 8}};
    GpuInfo g;
    g.name = "GPU0";
    g.util = 50;
    g.memTotal = 8000;
    g.tempC = 60;
    g.hasTemp = true;
    // The expected text has no member for this flag. It does not travel in the document; the
    // reader sets it itself on the GPUs it reads.
    g.valid = true;
    s.gpus = {g};
    return s;
}

// Text piles up in out from call to call, so each number gets a fresh object and the result holds
// that one number and nothing else.
std::string jwNum(double v) {
    JW w;
    w.num(v);
    return w.out;
}

std::string jwStr(const std::string &s) {
    JW w;
    w.str(s);
    return w.out;
}

// Wall-clock time, because it is compared with the time the reader stamps on a snapshot. The round
// trip test takes one reading before and one after, which holds as long as the system clock is not
// set back in between.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// A default snapshot still writes its basic members: lists as [], strings as \"\" and numbers as
// 0, so a consumer need not test for missing keys among them. The process list is different and is
// left out when empty. The closing newline, brace and newline matter as well, since
// appendPushStamp looks for that ending.
TEST(JsonDocument, LayoutOfAnEmptySnapshot) {
    const char *want = "{\n"
                       " \"tarn\":\"\",\n"
                       " \"host\":\"\",\n"
                       " \"time\":0,\n"
                       " \"uptime\":0,\n"
                       " \"load\":[0,0,0],\n"
                       " \"procs\":{\"running\":0,\"total\":0},\n"
                       " \"cpu\":{\"agg\":{\"user\":0,\"nice\":0,\"system\":0,\"idle\":0,"
                       "\"iowait\":0,\"irq\":0,\"softirq\":0,\"steal\":0},\"cpus\":[],"
                       "\"groups\":[]},\n"
                       " \"mem\":{\"total\":0,\"used\":0,\"avail\":0,\"swapTotal\":0,"
                       "\"swapFree\":0,\"buffers\":0,\"cached\":0},\n"
                       " \"sensors\":{\"hasTemp\":false,\"tempC\":0,\"hasPower\":false,"
                       "\"powerW\":0,\"hasFan\":false,\"fanRpm\":0},\n"
                       " \"net\":[],\n"
                       " \"disks\":[],\n"
                       " \"zfs\":[],\n"
                       " \"fs\":[],\n"
                       " \"gpus\":[],\n"
                       " \"ok\":true,\n"
                       " \"error\":\"\"\n"
                       "}\n";
    EXPECT_EQ(snapshotToJson(MetricsSnapshot()), want);
}

// Top-level members stand on lines of their own with one leading space, while whatever is nested
// inside them is written without any blanks. Comparing the whole string catches a moved member or
// a stray separator that a search for single values would miss.
TEST(JsonDocument, LayoutOfAFilledSnapshot) {
    const char *want =
        "{\n"
        " \"tarn\":\"0.10.2\",\n"
        " \"host\":\"box\",\n"
        " \"time\":1700000000,\n"
        " \"uptime\":123.4,\n"
        " \"load\":[0.5,0,1.23457e+06],\n"
        " \"procs\":{\"running\":2,\"total\":300},\n"
        " \"cpu\":{\"agg\":{\"user\":12.5,\"nice\":0,\"system\":0,\"idle\":0,\"iowait\":0,"
        "\"irq\":0,\"softirq\":0,\"steal\":0},\"cpus\":[{\"user\":10,\"nice\":0,\"system\":0,"
        "\"idle\":90,\"iowait\":0,\"irq\":0,\"softirq\":0,\"steal\":0}],"
        "\"groups\":[{\"label\":\"\",\"cpus\":[0,1]}]},\n"
        " \"mem\":{\"total\":16000,\"used\":0,\"avail\":0,\"swapTotal\":0,\"swapFree\":0,"
        "\"buffers\":0,\"cached\":0},\n"
        " \"sensors\":{\"hasTemp\":true,\"tempC\":41.5,\"hasPower\":false,\"powerW\":0,"
        "\"hasFan\":false,\"fanRpm\":-1},\n"
        " \"net\":[{\"name\":\"eth0\",\"rxRate\":1,\"txRate\":2,\"rxTotal\":0,\"txTotal\":0}],\n"
        " \"disks\":[{\"name\":\"sda\",\"type\":\"ssd\",\"role\":\"\",\"readRate\":0,"
        "\"writeRate\":0.5,\"size\":10,\"used\":0,\"total\":0,\"parts\":[{\"name\":\"sda1\","
        "\"role\":\"\",\"readRate\":0,\"writeRate\":0,\"size\":5,\"mounts\":[{\"device\":"
        "\"/dev/sda1\",\"mount\":\"/\",\"type\":\"ext4\",\"used\":100,\"total\":1000}]}]}],\n"
        " \"zfs\":[{\"name\":\"tank\",\"alloc\":7,\"free\":8,\"members\":[\"sdb\"],"
        "\"aux\":{\"a\":\"1\",\"b\":\"2\"}}],\n"
        " \"fs\":[{\"device\":\"/dev/sda1\",\"mount\":\"/\",\"type\":\"ext4\",\"used\":100,"
        "\"total\":1000}],\n"
        " \"gpus\":[{\"name\":\"GPU0\",\"util\":50,\"memUtil\":0,\"memUsed\":0,"
        "\"memTotal\":8000,\"tempC\":60,\"powerMw\":0,\"fanPct\":0,\"hasFan\":false,"
        "\"hasTemp\":true,\"hasPower\":false,\"smClockMHz\":0,\"memClockMHz\":0}],\n"
        " \"ok\":true,\n"
        " \"error\":\"\"\n"
        "}\n";
    EXPECT_EQ(snapshotToJson(smallSnapshot()), want);
}

// Integer division by 1000000000 gives these results: -1500000000 becomes -1 where rounding down
// would give -2, and -999999999 becomes a plain 0 without a sign. The smallest int64 is included
// because negating it first would overflow.
TEST(JsonDocument, TimeIsWholeSecondsTruncatedTowardZero) {
    struct Case {
        int64_t ns;
        const char *line;
    };
    const Case cases[] = {
        {1700000000999999999, "\"time\":1700000000,"},
        {-1500000000, "\"time\":-1,"},
        {-999999999, "\"time\":0,"},
        {999999999, "\"time\":0,"},
        {std::numeric_limits<int64_t>::min(), "\"time\":-9223372036,"},
    };
    for (const Case &c : cases) {
        MetricsSnapshot s;
        s.time = c.ns;
        // The sought text includes the key and the trailing comma, so a longer number that merely
        // starts with the same digits does not match.
        EXPECT_NE(snapshotToJson(s).find(c.line), std::string::npos) << c.ns;
    }
}

// Six significant digits, trailing zeros dropped. 123456 just fits, while 1234567 needs an
// exponent; 0.0001 is the smallest power of ten still written plainly. 99.99999 rounds up to 100,
// gaining a digit before the point, and negative zero keeps its sign.
TEST(JsonWriter, RealsMatchPrintfG6) {
    struct Case {
        double v;
        const char *text;
    };
    const Case cases[] = {
        {1.0, "1"},
        {0.5, "0.5"},
        {1234567.0, "1.23457e+06"},
        {123456.0, "123456"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-2.5, "-2.5"},
        {1e100, "1e+100"},
        {-0.0, "-0"},
        {99.99999, "100"},
        {5e-324, "4.94066e-324"},
    };
    for (const Case &c : cases) EXPECT_EQ(jwNum(c.v), c.text) << c.v;

    // Against the C library's own "%.6g" over a spread of magnitudes.
    std::mt19937_64 rng(7);
    // The generator has a fixed seed, so a failing value turns up again on the next run with the
    // same library. Mantissa and exponent are drawn apart to spread the values over some 80 powers
    // of ten; one uniform range would give almost nothing but large numbers.
    std::uniform_real_distribution<double> mant(-10, 10);
    std::uniform_int_distribution<int> exp(-40, 40);
    for (int k = 0; k < 2000; ++k) {
        const double v = mant(rng) * std::pow(10.0, exp(rng));
        char buf[64];
        // The reference text follows the numeric locale of the process, so this comparison needs a
        // decimal point to be in force. The longest result, such as -1.23457e-324, has 13
        // characters and fits the buffer easily.
        std::snprintf(buf, sizeof buf, "%.6g", v);
        // An ASSERT, so that one wrong rule ends the test at the first bad value and does not
        // report up to 2000 of them.
        ASSERT_EQ(jwNum(v), buf) << v;
    }
}

// JSON has no way to write NaN or an infinity, and a bare nan would make the whole document
// unreadable to a strict parser, so null stands in for them.
TEST(JsonWriter, NonFiniteRealsAreNull) {
    EXPECT_EQ(jwNum(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(jwNum(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(jwNum(-std::numeric_limits<double>::infinity()), "null");

    MetricsSnapshot s;
    s.sys.uptime = std::numeric_limits<double>::quiet_NaN();
    s.sys.load = {std::numeric_limits<double>::infinity(), 1, 2};
    const std::string doc = snapshotToJson(s);
    EXPECT_NE(doc.find("\"uptime\":null,"), std::string::npos);
    EXPECT_NE(doc.find("\"load\":[null,1,2],"), std::string::npos);
    MetricsSnapshot back;
    ASSERT_TRUE(snapshotFromJson(doc, back));
    // Null reads as 0, so a non-finite figure does not survive the round trip: NaN goes out as
    // null and comes back as 0.0. In the load list the null still takes up its place, which keeps
    // the 2 at index 2.
    EXPECT_EQ(back.sys.uptime, 0.0);
    EXPECT_EQ(back.sys.load[0], 0.0);
    EXPECT_EQ(back.sys.load[2], 2.0);
}

// Uses values that break when handled in too narrow or the wrong type. The smallest int32 has no
// positive counterpart in 32 bits, the largest uint64 needs 20 digits, and 4000000000 would turn
// into -294967296 if it passed through a signed 32-bit integer.
TEST(JsonWriter, Integers) {
    JW w;
    w.i(std::numeric_limits<int32_t>::min());
    w.ch(' ');
    w.i(42);
    w.ch(' ');
    w.ull(std::numeric_limits<uint64_t>::max());
    w.ch(' ');
    w.u(4000000000u);
    EXPECT_EQ(w.out, "-2147483648 42 18446744073709551615 4000000000");
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        // Held as std::string with its own length, because one case has a zero byte in the middle:
        // as a C string, a\\0b would end after the a.
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\tb", "\"a\\tb\""},
        {"\n\r", "\"\\n\\r\""},
        {"\"q\"", "\"\\\"q\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {std::string("\x01", 1), "\"\\u0001\""},
        {"\x1b", "\"\\u001b\""},
        {"\b\f", "\"\\u0008\\u000c\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\x1f \x7f", "\"\\u001f \x7f\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"\xFF\xFE", "\"\xFF\xFE\""}, // not UTF-8: passes through unchanged
        {"", "\"\""},
    };
    for (const Case &c : cases) EXPECT_EQ(jwStr(c.in), c.out) << c.in;
}

// Compares text with text, so a field needs no line of its own here to be covered. A mistake made
// alike by writer and reader would cancel out in that comparison, and the direct checks at the end
// are there for that.
TEST(JsonDocument, RoundTripOfEveryField) {
    MetricsSnapshot rich = richSnapshot();
    // Figures no machine can have do not come back (a load, a task count
    // below 0): those of the rich snapshot are made possible ones here.
    rich.sys.load[1] = 1.5;
    rich.sys.procsTotal = 4;
    const std::string doc = snapshotToJson(rich);
    MetricsSnapshot back;
    const int64_t before = nowNs();
    ASSERT_TRUE(snapshotFromJson(doc, back));
    // The reader stamps its own time and marks every GPU valid.
    EXPECT_GE(back.time, before);
    // Both bounds are needed: the document says -1 second for the time, so a value between the two
    // clock readings can only be the reader's own stamp.
    EXPECT_LE(back.time, nowNs());
    ASSERT_EQ(back.gpus.size(), 2u);
    EXPECT_TRUE(back.gpus[0].valid);
    EXPECT_TRUE(back.gpus[1].valid);
    // With every field distinct, writing what was read gives the same text
    // only if every field came back into its own place.
    back.time = rich.time;
    // The time had to be put back first, since the reader does not take it from the document and
    // the two texts would differ in that member.
    EXPECT_EQ(snapshotToJson(back), doc);
    // Spot checks that do not go through the writer.
    EXPECT_EQ(back.host, rich.host);
    EXPECT_EQ(back.error, rich.error);
    EXPECT_FALSE(back.ok);
    // More than 32 bits can hold, so a counter cut to an int on the way would show here. The cpu
    // number checked next is likewise above the signed 32-bit limit.
    EXPECT_EQ(back.sys.net.at(0).rxTotal, 123456789012u);
    EXPECT_EQ(back.sys.groups.at(1).cpus.at(1), 4000000000u);
    EXPECT_EQ(back.sys.procsTotal, 4);
    // Temperatures are not cut off at 0, unlike the load and the task count that had to be changed
    // above.
    EXPECT_EQ(back.gpus[0].tempC, -5);
    EXPECT_EQ(back.sys.zfs.at(0).aux.at("log"), "nv\\me2");
    EXPECT_EQ(back.sys.disks.at(0).parts.at(1).mounts.at(0).mount, "/mnt/with space\\");
    EXPECT_DOUBLE_EQ(back.sys.load[2], 3e-07);
}

// Precision is lost once, in the writer: 1234567.89 goes out as 1.23457e+06 and comes back as
// 1234570. Writing that again gives the same text, so repeated trips do not drift. Exact
// comparison works because the literals here denote the very numbers in the text.
TEST(JsonDocument, RealsComeBackAtSixDigits) {
    MetricsSnapshot s;
    s.sys.uptime = 1234567.89;
    s.sys.agg.user = 33.333333333;
    MetricsSnapshot back;
    ASSERT_TRUE(snapshotFromJson(snapshotToJson(s), back));
    EXPECT_EQ(back.sys.uptime, 1234570.0);
    EXPECT_EQ(back.sys.agg.user, 33.3333);
}

TEST(JsonDocument, StrictReaderAcceptsTheDocument) {
    // An independent parser is the point of this test, so without the interpreter it is skipped
    // and not counted as a failure.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    MetricsSnapshot rich = richSnapshot();
    // Puts a null into an otherwise full document. Had the writer let NaN through, parse_constant
    // in the script would raise an error.
    rich.sys.cpus[0].steal = std::numeric_limits<double>::quiet_NaN();
    // A writable array and not a pointer to a literal, since mkstemp replaces the X characters in
    // place with the name it chose.
    char path[] = "/tmp/tarn-json-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is wanted from mkstemp; the stream below opens the file again by path.
    close(fd);
    {
        // The inner block closes the stream, which flushes it, before the interpreter is started.
        // Without it the script could read a file that is still partly in the buffer.
        std::ofstream out(path, std::ios::binary);
        out << snapshotToJson(rich);
    }
    // Strict: UTF-8 only, no raw control bytes in strings, no NaN or Infinity,
    // nothing after the document. Prints a few values back as ASCII JSON.
    const std::string script =
        "import json,sys\n"
        "def bad(c): raise ValueError('constant ' + c)\n"
        "keys = []\n"
        "def pairs(p):\n"
        "    keys.append([k for k, _ in p])\n"
        "    return dict(p)\n"
        "text = open(sys.argv[1], encoding='utf-8', errors='strict').read()\n"
        "d = json.loads(text, strict=True, parse_constant=bad, object_pairs_hook=pairs)\n"
        "print(json.dumps([keys[-1], d['host'], d['time'], d['error'], d['cpu']['cpus'][0]"
        "['steal'], d['gpus'][0]['name'], d['zfs'][0]['aux'], len(d['disks'][0]['parts'])]))\n";
    // The script is handed to the shell between double quotes, where these four characters keep a
    // special meaning and need a backslash. Single quotes and newlines need none, and for that
    // reason the Python code uses single quotes for its own strings.
    std::string quoted;
    for (char c : script) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') quoted.push_back('\\');
        quoted.push_back(c);
    }
    // Error output is joined to standard output, so a Python traceback ends up in the text shown
    // when the status check fails.
    const std::string full = "/usr/bin/python3 -c \"" + quoted + "\" " + path + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    // Waits for the child and returns its wait status, which is 0 only after a normal exit with
    // code 0. The file is removed before the checks, so a failed one does not leave it behind.
    const int status = pclose(p);
    unlink(path);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output,
              "[[\"tarn\", \"host\", \"time\", \"uptime\", \"load\", \"procs\", \"cpu\", \"mem\", "
              "\"sensors\", \"net\", \"disks\", \"zfs\", \"fs\", \"gpus\", \"ok\", \"error\"], "
              "\"h\\to\\u0001st \\\"q\\\" \\\\ \\n\\r \\u001b\\u007f caf\\u00e9 \\u65e5\", -1, "
              "\"bad \\\"thing\\\"\\b\\f\", null, \"GPU \\\"0\\\"\", "
              "{\"cache\": \"nvme1\", \"log\": \"nv\\\\me2\"}, 2]\n");
}

// Each case reads its document over a snapshot that already holds values, because the reader
// treats wrong input in two ways, keeping the old value or resetting it, and only a preset value
// tells the two apart.
TEST(JsonDocument, ReaderTolerance) {
    struct Case {
        const char *name;
        std::string doc;
        std::function<void(const MetricsSnapshot &)> check;
    };
    const Case cases[] = {
        {"load of two numbers keeps the old load and sets ok", R"({"load":[1,2]})",
         [](const MetricsSnapshot &s) {
             // A list that is too short is dropped as a whole, so even its first element does not
             // get through and the preset 9 stays.
             EXPECT_EQ(s.sys.load[0], 9.0);
             EXPECT_TRUE(s.ok);
         }},
        {"load elements that are not numbers read as 0", R"({"load":[1,"x",null,4]})",
         [](const MetricsSnapshot &s) {
             // With enough elements the list is taken, and a wrong one costs only its own place:
             // it becomes 0, not the preset 9. The fourth element has no slot and is passed over.
             EXPECT_EQ(s.sys.load[0], 1.0);
             EXPECT_EQ(s.sys.load[1], 0.0);
             EXPECT_EQ(s.sys.load[2], 0.0);
         }},
        {"ok as a string is true", R"({"ok":"no"})",
         [](const MetricsSnapshot &s) { EXPECT_TRUE(s.ok); }},
        {"ok false", R"({"ok":false})", [](const MetricsSnapshot &s) { EXPECT_FALSE(s.ok); }},
        {"negative count reads as 0", R"({"mem":{"total":-5,"used":7}})",
         [](const MetricsSnapshot &s) {
             // Guards against wrap-around: -5 converted straight to an unsigned 64-bit number
             // would be 18446744073709551611.
             EXPECT_EQ(s.sys.mem.total, 0u);
             EXPECT_EQ(s.sys.mem.used, 7u);
         }},
        {"fractional int truncates", R"({"gpus":[{"util":1.9,"tempC":-2.7}]})",
         [](const MetricsSnapshot &s) {
             ASSERT_EQ(s.gpus.size(), 1u);
             EXPECT_EQ(s.gpus[0].util, 1);
             // Toward zero, so -2.7 gives -2 where rounding down would give -3.
             EXPECT_EQ(s.gpus[0].tempC, -2);
             EXPECT_TRUE(s.gpus[0].valid);
         }},
        {"int keeps the low 32 bits", R"({"procs":{"running":4294967297,"total":"x"}})",
         [](const MetricsSnapshot &s) {
             // 4294967297 is 2 to the power of 32 plus 1, so its low 32 bits hold 1.
             EXPECT_EQ(s.sys.procsRunning, 1);
             EXPECT_EQ(s.sys.procsTotal, 0);
         }},
        {"figures that cannot be negative read as 0, percentages stay within 0..100",
         R"({"load":[-1000000,1.5,-2],"uptime":-3,"procs":{"running":-5,"total":-7},
            "cpu":{"agg":{"user":-5,"system":150}},"net":[{"rxRate":-1,"txRate":2}],
            "disks":[{"readRate":-4}],"sensors":{"powerW":-9,"fanRpm":-100,"tempC":-4},
            "gpus":[{"util":-3,"memUtil":250,"fanPct":300,"powerMw":-1,"smClockMHz":-2}]})",
         [](const MetricsSnapshot &s) {
             // Each load is judged alone: the two negative ones become 0 and the 1.5 between them
             // stays.
             EXPECT_EQ(s.sys.load, (std::array<double, 3>{0, 1.5, 0}));
             EXPECT_EQ(s.sys.uptime, 0.0);
             EXPECT_EQ(s.sys.procsRunning, 0);
             EXPECT_EQ(s.sys.procsTotal, 0);
             EXPECT_EQ(s.sys.agg.user, 0.0);
             // Cpu shares are held within both ends of the range: 150 is cut to 100 just as the -5
             // for user was raised to 0.
             EXPECT_EQ(s.sys.agg.system, 100.0);
             ASSERT_EQ(s.sys.net.size(), 1u);
             EXPECT_EQ(s.sys.net[0].rxRate, 0.0);
             EXPECT_EQ(s.sys.net[0].txRate, 2.0);
             ASSERT_EQ(s.sys.disks.size(), 1u);
             EXPECT_EQ(s.sys.disks[0].readRate, 0.0);
             EXPECT_EQ(s.sys.sensors.powerW, 0.0);
             EXPECT_EQ(s.sys.sensors.fanRpm, 0);
             EXPECT_EQ(s.sys.sensors.tempC, -4.0) << "a temperature can be below 0";
             ASSERT_EQ(s.gpus.size(), 1u);
             EXPECT_EQ(s.gpus[0].util, 0);
             EXPECT_EQ(s.gpus[0].memUtil, 100);
             EXPECT_EQ(s.gpus[0].fanPct, 100);
             EXPECT_EQ(s.gpus[0].powerMw, 0);
             EXPECT_EQ(s.gpus[0].smClockMHz, 0);
         }},
        {"group cpus take integral numbers only",
         R"({"cpu":{"groups":[{"label":"G","cpus":[1.5,3,"x"]},7]}})",
         [](const MetricsSnapshot &s) {
             ASSERT_EQ(s.sys.groups.size(), 2u);
             EXPECT_EQ(s.sys.groups[0].label, "G");
             // Stricter than the GPU figures, where 1.9 truncates to 1: here 1.5 gives 0, not cpu
             // 1. Bad elements still take up a slot, so the list keeps its length of three.
             EXPECT_EQ(s.sys.groups[0].cpus, (std::vector<uint32_t>{0, 3, 0}));
             // The stray 7 is not an object but still produces a group, an empty one, so the
             // groups after such an entry would keep their positions.
             EXPECT_TRUE(s.sys.groups[1].cpus.empty());
         }},
        {"usage that is not an object reads as zeros",
         R"({"cpu":{"agg":5,"cpus":[{"user":5},"x"]}})",
         [](const MetricsSnapshot &s) {
             EXPECT_EQ(s.sys.agg.user, 0.0);
             // The string entry counts as a cpu with zero usage. Dropping it would shift the cpus
             // behind it to the wrong numbers.
             ASSERT_EQ(s.sys.cpus.size(), 2u);
             EXPECT_EQ(s.sys.cpus[0].user, 5.0);
             EXPECT_EQ(s.sys.cpus[1].user, 0.0);
         }},
        {"lists that are not arrays keep the old lists", R"({"net":{},"disks":"x","cpu":[]})",
         [](const MetricsSnapshot &s) {
             // The one entry preset by the loop below is still there. Compare the next case, where
             // a real but empty array does clear the list.
             EXPECT_EQ(s.sys.net.size(), 1u);
             EXPECT_EQ(s.sys.disks.size(), 1u);
             EXPECT_EQ(s.sys.cpus.size(), 1u);
         }},
        {"an empty array clears a list", R"({"net":[],"gpus":[]})",
         [](const MetricsSnapshot &s) {
             EXPECT_TRUE(s.sys.net.empty());
             EXPECT_TRUE(s.gpus.empty());
         }},
        {"sub-objects that are not objects read as absent keys",
         R"({"mem":[1],"sensors":true,"procs":3})",
         [](const MetricsSnapshot &s) {
             EXPECT_EQ(s.sys.mem.total, 0u);
             EXPECT_FALSE(s.sys.sensors.hasTemp);
             EXPECT_EQ(s.sys.procsTotal, 0);
         }},
        {"mistyped strings and members", R"({"host":5,"tarn":null,"zfs":[{"members":[1,"a"],
            "aux":{"k":2,"j":"v"}}]})",
         [](const MetricsSnapshot &s) {
             EXPECT_EQ(s.host, "");
             EXPECT_EQ(s.version, "");
             ASSERT_EQ(s.sys.zfs.size(), 1u);
             // A member of the wrong type becomes an empty string in its place, and the aux key
             // with a number for its value is likewise kept with empty text.
             EXPECT_EQ(s.sys.zfs[0].members, (std::vector<std::string>{"", "a"}));
             EXPECT_EQ(s.sys.zfs[0].aux.at("k"), "");
             EXPECT_EQ(s.sys.zfs[0].aux.at("j"), "v");
         }},
        {"numbers outside the 64-bit range read as 0",
         R"({"mem":{"total":1e30,"used":18446744073709551615}})",
         [](const MetricsSnapshot &s) {
             // Too large a number gives 0 and not the largest value that fits. This holds even for
             // 18446744073709551615, which an unsigned 64-bit field could hold.
             EXPECT_EQ(s.sys.mem.total, 0u);
             EXPECT_EQ(s.sys.mem.used, 0u);
         }},
        {"the last duplicate wins", R"({"host":"a","host":"b"})",
         [](const MetricsSnapshot &s) { EXPECT_EQ(s.host, "b"); }},
        {"text after the object is ignored", R"({"host":"a"} {"host":"b"} junk)",
         [](const MetricsSnapshot &s) { EXPECT_EQ(s.host, "a"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MetricsSnapshot s;
        // Presets that differ from what a reset would leave: 9 is neither 0 nor a value used in
        // the documents, and each list has one entry, so that kept, cleared and replaced can be
        // told apart. A fresh snapshot per case keeps the cases independent.
        s.sys.load = {9, 9, 9};
        s.sys.net = {NetIface{}};
        s.sys.disks = {DiskTree{}};
        s.sys.cpus = {CpuUsage{}};
        s.gpus = {GpuInfo{}};
        s.ok = false;
        ASSERT_TRUE(snapshotFromJson(c.doc, s));
        // A failed ASSERT inside the lambda leaves only the lambda, so later cases still run. The
        // one on snapshotFromJson ends the whole test.
        c.check(s);
    }
}

// Reading is all or nothing. The object with the trailing comma has a complete host member ahead
// of the error, so a reader that stored values while parsing would already have changed the host
// by the time it gave up. Valid JSON whose top level is not an object is refused as well.
TEST(JsonDocument, RefusedTextsLeaveTheSnapshotAlone) {
    for (const char *doc :
         {"[1,2,3]", "{\"host\":\"x\",}", "", "\"str\"", "{\"a\":", "nan", "null"}) {
        SCOPED_TRACE(doc);
        MetricsSnapshot s = richSnapshot();
        const std::string before = snapshotToJson(s);
        EXPECT_FALSE(snapshotFromJson(doc, s));
        EXPECT_EQ(snapshotToJson(s), before);
        // Checked apart from the text, because the document holds whole seconds only and a change
        // of a few nanoseconds would not show in it.
        EXPECT_EQ(s.time, richSnapshot().time);
    }
}

TEST(JsonDocument, DecimalCommaLocaleChangesNothing) {
    // Build a German locale (decimal comma) in a scratch folder and make it
    // the numeric locale, as a user's LANG would through setlocale.
    namespace fs = std::filesystem;
    char dirTemplate[] = "/tmp/tarn-locale-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    // Compiles the locale from the system's sources into the scratch folder, so the test needs
    // neither an installed German locale nor root rights.
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 -c " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef (package locales) is needed";
    // Has to come before setlocale, which looks in this folder for compiled locales.
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[16];
    // Without this check the test could pass for the wrong reason, with a decimal point still in
    // force throughout.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5"); // the locale is in force

    MetricsSnapshot s;
    s.sys.uptime = 0.5;
    s.sys.load = {1.25, 2.5, 1e-05};
    // Both directions run while the comma is active. A writer following the locale would put 0,5
    // into the text, where the comma would also split one array element into two; a reader
    // following it would stop at the point and see 0.
    const std::string doc = snapshotToJson(s);
    MetricsSnapshot back;
    const bool ok = snapshotFromJson(doc, back);
    // A form that only the strtod path reads.
    MetricsSnapshot plus;
    const bool plusOk = snapshotFromJson("{\"uptime\": +0.75}", plus);

    // Results are only judged after this clean-up. A failed ASSERT returns from the test at once,
    // and a decimal comma left behind would upset other tests in the same process, such as the
    // comparison with snprintf.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    fs::remove_all(dir);

    EXPECT_NE(doc.find("\"uptime\":0.5,"), std::string::npos);
    EXPECT_NE(doc.find("\"load\":[1.25,2.5,1e-05],"), std::string::npos);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.sys.uptime, 0.5);
    EXPECT_EQ(back.sys.load[1], 2.5);
    EXPECT_EQ(back.sys.load[2], 1e-05);
    ASSERT_TRUE(plusOk);
    EXPECT_EQ(plus.sys.uptime, 0.75);
}

namespace {

TEST(JsonDocument, BusiestProcessesAreTheLastMemberOnlyWhenPresentAndReadBackBounded) {
    // Nothing is in the list yet, so this first document must not mention processes at all, not
    // even as an empty array.
    MetricsSnapshot s;
    EXPECT_EQ(snapshotToJson(s).find("processes"), std::string::npos)
        << "a sender that does not publish them writes no member";
    ProcInfo p;
    p.pid = 4242;
    p.ppid = 1;
    p.user = "alice";
    p.state = 'R';
    p.cpu = 12.5;
    p.rss = 1048576;
    p.mem = 0.5;
    p.threads = 3;
    p.elapsed = 77;
    p.name = "sleep";
    p.cmd = "sleep 99";
    s.procs = {p};
    const std::string doc = snapshotToJson(s);
    // The sought text runs on to the final brace, which proves that the member is the last one and
    // not merely present. The state, a single char in the struct, is written as a string of one
    // character.
    EXPECT_NE(
        doc.find(",\n \"processes\":[{\"pid\":4242,\"ppid\":1,\"user\":\"alice\",\"state\":"
                 "\"R\",\"cpu\":12.5,\"rss\":1048576,\"mem\":0.5,\"threads\":3,\"elapsed\":77,"
                 "\"name\":\"sleep\",\"cmd\":\"sleep 99\"}]\n}\n"),
        std::string::npos)
        << doc;
    MetricsSnapshot back;
    ASSERT_TRUE(snapshotFromJson(doc, back));
    ASSERT_EQ(back.procs.size(), 1u);
    EXPECT_EQ(back.procs[0].cmd, "sleep 99");
    EXPECT_EQ(back.procs[0].state, 'R');
    EXPECT_EQ(back.procs[0].elapsed, 77u);

    // A peer's list is cut to 64 entries, its figures clamped; a document
    // without the member leaves no old list behind.
    std::string many = "{\"processes\":[";
    // A comma goes before each entry but the first, giving 100 valid entries with a memory share
    // of 900 percent.
    for (int i = 0; i < 100; ++i) many += std::string(i ? "," : "") + "{\"pid\":1,\"mem\":900}";
    many += "]}";
    ASSERT_TRUE(snapshotFromJson(many, back));
    // back still held one process from the read before, so exactly 64 also shows that the list is
    // replaced: appending would have given 65 or let an old entry stay in front.
    EXPECT_EQ(back.procs.size(), 64u);
    EXPECT_EQ(back.procs[0].mem, 100.0);
    // The list holds 64 entries at this point, so it is the missing member that empties it.
    ASSERT_TRUE(snapshotFromJson("{}", back));
    EXPECT_TRUE(back.procs.empty());
}

} // namespace

namespace {

// richSnapshot with every optional member filled: processes, cut lists and
// the cumulative counters.
MetricsSnapshot everyMemberSnapshot() {
    MetricsSnapshot s = richSnapshot();
    // pid, ppid, user, state, cpu, rss, mem, threads, elapsed, name, cmd
    const ProcInfo p{4242, -1, "al\"ice", 'D', 150.25, 1048576, 0.5, 3, 77, "sl\teep", ""};
    const ProcInfo q{1, 0, "", '?', 0, 0, 0, 0, 0, "init", "/sbin/init splash"};
    s.procs = {p, q};
    // These counts appear under truncated, between the processes and the counters.
    s.sys.cut.cpus = 5000;
    s.sys.cut.disks = 2000;
    s.sys.cut.gpus = 1;
    // One row of eight figures per cpu. The last one is the largest uint64, which must come out
    // with all its digits and not in the six-digit form used for reals.
    s.sys.counters.cpuMs = {{1, 2, 3, 4, 5, 6, 7, 8},
                            {10, 20, 30, 40, 50, 60, 70, 18446744073709551615u}};
    // By position: name, bytes read, bytes written, reads, writes. The first disk has four
    // different figures, so two swapped members would show.
    s.sys.counters.disks = {{"sda", 100, 200, 3, 4}, {"n\"vme", 0, 0, 0, 0}};
    s.sys.counters.net = {{"eth0", 123456789012, 5}};
    return s;
}

} // namespace

// The whole text of a document with every member, the optional ones and a
// push stamp included: the member order, the separators and every value's
// form, byte for byte.
TEST(JsonDocument, LayoutOfADocumentWithEveryMember) {
    // The negative load and task total stand here as the snapshot holds them: the writer passes on
    // figures that the reader would turn into 0.
    const char *want =
        "{\n"
        " \"tarn\":\"0.10.2\",\n"
        " \"host\":\"h\\to\\u0001st \\\"q\\\" \\\\ \\n\\r \\u001b\x7F caf\xC3\xA9 \xE6\x97\xA5\","
        "\n"
        " \"time\":-1,\n"
        " \"uptime\":12345.5,\n"
        " \"load\":[0.25,-1.5,3e-07],\n"
        " \"procs\":{\"running\":3,\"total\":-4},\n"
        " \"cpu\":{\"agg\":{\"user\":1.5,\"nice\":2.5,\"system\":3.5,\"idle\":4.5,"
        "\"iowait\":5.5,\"irq\":6.5,\"softirq\":7.5,\"steal\":8.5},\"cpus\":[{\"user\":10,"
        "\"nice\":0.125,\"system\":20,\"idle\":60,\"iowait\":1,\"irq\":2,\"softirq\":3,"
        "\"steal\":4},{\"user\":11,\"nice\":12,\"system\":13,\"idle\":14,\"iowait\":15,"
        "\"irq\":16,\"softirq\":17,\"steal\":18.75}],\"groups\":[{\"label\":\"CCD0\","
        "\"cpus\":[0]},{\"label\":\"CCD\\t1\",\"cpus\":[1,4000000000]},{\"label\":\"\","
        "\"cpus\":[]}]},\n"
        " \"mem\":{\"total\":16000000,\"used\":1000,\"avail\":2000,\"swapTotal\":3000,"
        "\"swapFree\":4000,\"buffers\":5000,\"cached\":6000},\n"
        " \"sensors\":{\"hasTemp\":true,\"tempC\":45.5,\"hasPower\":true,\"powerW\":12.25,"
        "\"hasFan\":true,\"fanRpm\":1200},\n"
        " \"net\":[{\"name\":\"eth0\",\"rxRate\":1.5,\"txRate\":2.5,\"rxTotal\":123456789012,"
        "\"txTotal\":5},{\"name\":\"w\xC3\xA4n \\\"x\\\"\",\"rxRate\":1e+06,\"txRate\":0,"
        "\"rxTotal\":7,\"txTotal\":8}],\n"
        " \"disks\":[{\"name\":\"sda\",\"type\":\"ssd\",\"role\":\"system\",\"readRate\":50.5,"
        "\"writeRate\":60.5,\"size\":9000000,\"used\":11,\"total\":12,"
        "\"parts\":[{\"name\":\"sda1\",\"role\":\"root\",\"readRate\":10.5,\"writeRate\":20.5,"
        "\"size\":512000,\"mounts\":[{\"device\":\"/dev/sda1\",\"mount\":\"/\","
        "\"type\":\"ext4\",\"used\":100,\"total\":1000}]},{\"name\":\"sda2\",\"role\":\"\","
        "\"readRate\":30.5,\"writeRate\":40.5,\"size\":1024000,"
        "\"mounts\":[{\"device\":\"/dev/sda2\",\"mount\":\"/mnt/with space\\\\\","
        "\"type\":\"btrfs\",\"used\":300,\"total\":4000},{\"device\":\"/dev/sda1\","
        "\"mount\":\"/\",\"type\":\"ext4\",\"used\":100,\"total\":1000}]}]},"
        "{\"name\":\"nvme0n1\",\"type\":\"nvme\",\"role\":\"\",\"readRate\":1,\"writeRate\":2,"
        "\"size\":3,\"used\":4,\"total\":5,\"parts\":[{\"name\":\"nvme0n1p1\",\"role\":\"efi\","
        "\"readRate\":0,\"writeRate\":1,\"size\":2,\"mounts\":[]}]},{\"name\":\"sr0\","
        "\"type\":\"cd\",\"role\":\"\",\"readRate\":0,\"writeRate\":0,\"size\":0,\"used\":0,"
        "\"total\":0,\"parts\":[]}],\n"
        " \"zfs\":[{\"name\":\"tank\",\"alloc\":77,\"free\":88,\"members\":[\"sdb\","
        "\"sd\\\"c\"],\"aux\":{\"cache\":\"nvme1\",\"log\":\"nv\\\\me2\"}},{\"name\":\"empty\","
        "\"alloc\":0,\"free\":0,\"members\":[],\"aux\":{}}],\n"
        " \"fs\":[{\"device\":\"/dev/sda1\",\"mount\":\"/\",\"type\":\"ext4\",\"used\":100,"
        "\"total\":1000},{\"device\":\"/dev/sda2\",\"mount\":\"/mnt/with space\\\\\","
        "\"type\":\"btrfs\",\"used\":300,\"total\":4000}],\n"
        " \"gpus\":[{\"name\":\"GPU \\\"0\\\"\",\"util\":50,\"memUtil\":60,\"memUsed\":7000,"
        "\"memTotal\":8000,\"tempC\":-5,\"powerMw\":150000,\"fanPct\":33,\"hasFan\":true,"
        "\"hasTemp\":false,\"hasPower\":true,\"smClockMHz\":1800,\"memClockMHz\":7000},"
        "{\"name\":\"iGPU\",\"util\":1,\"memUtil\":60,\"memUsed\":7000,\"memTotal\":8000,"
        "\"tempC\":-5,\"powerMw\":150000,\"fanPct\":33,\"hasFan\":false,\"hasTemp\":true,"
        "\"hasPower\":true,\"smClockMHz\":1800,\"memClockMHz\":7000}],\n"
        " \"ok\":false,\n"
        " \"error\":\"bad \\\"thing\\\"\\u0008\\u000c\",\n"
        " \"processes\":[{\"pid\":4242,\"ppid\":-1,\"user\":\"al\\\"ice\",\"state\":\"D\","
        "\"cpu\":150.25,\"rss\":1048576,\"mem\":0.5,\"threads\":3,\"elapsed\":77,"
        "\"name\":\"sl\\teep\",\"cmd\":\"\"},{\"pid\":1,\"ppid\":0,\"user\":\"\","
        "\"state\":\"?\",\"cpu\":0,\"rss\":0,\"mem\":0,\"threads\":0,\"elapsed\":0,"
        "\"name\":\"init\",\"cmd\":\"/sbin/init splash\"}],\n"
        " \"truncated\":{\"cpus\":5000,\"disks\":2000,\"gpus\":1},\n"
        " \"counters\":{\"cpuMs\":[[1,2,3,4,5,6,7,8],[10,20,30,40,50,60,70,"
        "18446744073709551615]],\"disks\":[{\"name\":\"sda\",\"readBytes\":100,"
        "\"writtenBytes\":200,\"reads\":3,\"writes\":4},{\"name\":\"n\\\"vme\",\"readBytes\":0,"
        "\"writtenBytes\":0,\"reads\":0,\"writes\":0}],\"net\":[{\"name\":\"eth0\","
        "\"rxBytes\":123456789012,\"txBytes\":5}]},\n"
        " \"seq\":17,\n"
        " \"sent\":1700000000123,\n"
        " \"instance\":\"i\\\"d\"\n"
        "}\n";
    std::string doc = snapshotToJson(everyMemberSnapshot());
    // Works on the finished text in place, which is why doc is not const. The stamp lands behind
    // the optional members, so adding one does not disturb the order of the rest.
    appendPushStamp(doc, PushStamp{true, 17, 1700000000123, "i\"d"});
    EXPECT_EQ(doc, want);
}

// The instance member is written only when the stamp names one, and it is escaped like other
// strings. The extreme cases make sure that seq is handled as unsigned and sent as signed 64-bit,
// with no digits lost.
TEST(JsonDocument, PushStampMembers) {
    const struct Case {
        PushStamp stamp;
        const char *tail;
    } cases[] = {
        {{true, 0, 0}, ",\n \"seq\":0,\n \"sent\":0\n}\n"},
        {{true, std::numeric_limits<uint64_t>::max(), -1},
         ",\n \"seq\":18446744073709551615,\n \"sent\":-1\n}\n"},
        {{true, 1767000000123456ull, std::numeric_limits<int64_t>::min(), "0123456789abcdef"},
         ",\n \"seq\":1767000000123456,\n \"sent\":-9223372036854775808,\n "
         "\"instance\":\"0123456789abcdef\"\n}\n"},
        {{true, 5, 6, "a\nb"}, ",\n \"seq\":5,\n \"sent\":6,\n \"instance\":\"a\\nb\"\n}\n"},
    };
    const std::string doc = snapshotToJson(MetricsSnapshot());
    // Takes off the last three characters, newline, brace and newline. The stamp goes in at that
    // point, so the expected text is this body plus the tail, and anything changed earlier in the
    // document would show.
    const std::string body = doc.substr(0, doc.size() - 3);
    for (const Case &c : cases) {
        std::string stamped = doc;
        appendPushStamp(stamped, c.stamp);
        EXPECT_EQ(stamped, body + c.tail) << c.tail;
    }
    // Text that does not end like a document is left alone.
    for (std::string other : {std::string(""), std::string("}\n"), body}) {
        const std::string before = other;
        appendPushStamp(other, PushStamp{true, 1, 2});
        EXPECT_EQ(other, before);
    }
}
