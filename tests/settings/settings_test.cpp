/*
 * Writes small tarn.conf texts into a scratch configuration folder, runs loadConfig and saveConfig
 * on them, and checks the App fields, the count of ignored lines and the exact bytes of the file.
 * Most cases follow one path: text goes to configPath(), a load fills an App, and a save merges
 * that App's state with the lines already in the file. The file on disk is the state that load and
 * save share, so a test writes or removes it before the call it checks. The theme list has to be
 * filled before a load or save that depends on a theme's name. Two pure helpers, parseNameList and
 * isManagedKey, are checked without a file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/app.h"
#include "app/settings.h"
#include "app/signals.h"
#include "base/paths.h"
#include "support/config_dir.h"
#include "ui/draw.h"
#include "ui/render.h"
#include "ui/theme.h"
#include "ui/view_state.h"

namespace {

// GoogleTest builds a new fixture for each test, so neither the folder nor the App carries
// anything over from one test to the next.
class Settings : public ::testing::Test {
protected:
    void writeConf(const std::string &text) { writeWholeFile(configPath(), text); }
    std::string readConf() { return readWholeFile(configPath()); }
    // Fills the theme list with three names that share the same colours, since these tests look at
    // the name alone. The order matters to callers: index 0 is "dark", 1 is "default" and 2 is
    // "light".
    static void loadThemes(App &into) {
        for (const char *name : {"dark", "default", "light"})
            into.ui.themes.themes.push_back({name, ui::themeColors({})});
        // Starting on "default" makes a refused name visible: after "theme = Light" the current
        // theme is still "default", while "theme = light" moves it.
        into.ui.themes.index = 1;
    }

    // Declared before `app` because members are built in order and destroyed in reverse: the
    // folder is set up before the App exists and outlives it.
    ScopedConfigDir dir;
    App app;
};

// Joins with commas and no blanks. The comma depends on the text so far, not on the position, so
// an empty first name leaves no trace, while {"a", "", "b"} gives "a,,b".
std::string joined(const std::vector<std::string> &v) {
    std::string out;
    for (const auto &s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}

// Default stream formatting keeps six significant digits and drops trailing zeros, so the expected
// texts in the table are short: 80.0 reads "80", 1e2 reads "100" and 75.5 stays "75.5".
std::string fmt(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// The value a key's global holds now, as text.
std::string observe(const App &app, const std::string &key) {
    if (key == "cpu_h") return std::to_string(app.ui.model.view.cpuH);
    if (key == "net_h") return std::to_string(app.ui.model.view.netH);
    if (key == "cpu_collapsed") return std::to_string(app.ui.model.view.cpuCollapsed);
    // The names sit in a std::set, so they come out sorted, not in the order of the file. The two
    // order lists below are vectors and keep the file's order.
    if (key == "expanded_disks")
        return joined({app.ui.model.view.diskExpandedNames.begin(),
                       app.ui.model.view.diskExpandedNames.end()});
    // The enum's number, not its name: the table expects 0 for cpu, 1 for disk and 2 for net.
    if (key == "focus") return std::to_string(static_cast<int>(app.ui.model.view.focus));
    if (key == "theme") return ui::currentThemeName(app.ui.themes);
    if (key == "temp_warn") return fmt(app.ui.thresholds.tempWarn);
    if (key == "temp_crit") return fmt(app.ui.thresholds.tempCrit);
    if (key == "power_warn") return fmt(app.ui.thresholds.powerWarn);
    if (key == "power_crit") return fmt(app.ui.thresholds.powerCrit);
    if (key == "usage_warn") return fmt(app.ui.thresholds.usageWarn);
    if (key == "usage_crit") return fmt(app.ui.thresholds.usageCrit);
    if (key == "disk_order") return joined(app.ui.model.view.diskOrder);
    if (key == "net_order") return joined(app.ui.model.view.netOrder);
    if (key == "serve") return std::to_string(app.config.serveOn);
    if (key == "serve_port") return std::to_string(app.config.servePort);
    if (key == "serve_bind") return app.config.serveBind;
    if (key == "serve_token") return app.config.serveToken;
    if (key == "remote") return app.config.remoteConfig;
    if (key == "remote_token") return app.config.remoteToken;
    if (key == "push") return app.config.pushUrl;
    if (key == "push_token") return app.config.pushToken;
    // Milliseconds, though the file holds seconds: "push_interval = 0.25" is observed as "250".
    if (key == "push_interval") return std::to_string(app.config.pushIntervalMs);
    // No row expects "?", so a key missing from this chain fails its row instead of passing
    // unnoticed.
    return "?";
}

// The rows pin down that keys treat bad input differently. A number may have a tail ("12abc" gives
// 12), a bad flag turns off what an earlier line turned on, and a bad push_interval leaves the
// earlier value. For temp_warn, "hot" gives 0 but "-1" gives 70, though both count as ignored.
TEST_F(Settings, EachKeyValidatesItsValue) {
    struct Case {
        const char *key, *value, *expected;
        // These lines must be readable themselves, because the count checked below covers the
        // whole file. With "push_interval = 1" first, a value of 0 ends at 0 and a value of 0.01
        // stays at 1000, which separates switching off from being ignored.
        const char *before = ""; // lines read first, to tell "ignored" from "reset"
        bool readable = true;    // else logged and counted as an ignored line
    } cases[] = {
        {"cpu_h", "12", "12"},
        {"cpu_h", "12abc", "12"},
        {"cpu_h", "0", "-1", "", false},
        {"cpu_h", "abc", "-1", "", false},
        {"cpu_h", "-5", "-1", "", false},
        {"cpu_h", "-1", "-1", "cpu_h = 4\n"}, // automatic, as saved before it settled
        {"cpu_h", "99999999999999999999", "-1", "", false},
        {"net_h", "5", "5"},
        {"net_h", "0", "2", "", false},
        {"cpu_collapsed", "1", "1"},
        {"cpu_collapsed", "true", "0", "cpu_collapsed = 1\n", false},
        {"cpu_collapsed", "yes", "0", "", false},
        {"expanded_disks", "sda, ,sdb,", "sda,sdb"},
        {"expanded_disks", "", "", "expanded_disks = sdz\n"},
        {"focus", "cpu", "0"},
        {"focus", "net", "2"},
        {"focus", "disk", "1", "focus = cpu\n"},
        {"focus", "Net", "1", "", false},
        {"focus", "2", "1", "", false},
        {"theme", "light", "light"},
        {"theme", "Light", "default", "", false},
        {"theme", "nonexistent", "default", "", false},
        {"temp_warn", "75.5", "75.5"},
        {"temp_warn", "80C", "80"},
        {"temp_warn", "hot", "0", "", false},
        {"temp_warn", "-1", "70", "", false},
        {"temp_warn", "nan", "70", "", false},
        {"temp_warn", "inf", "70", "", false},
        {"temp_crit", "0", "0"},
        {"power_warn", "1e2", "100"},
        {"power_crit", "-0.5", "250", "", false},
        {"usage_warn", "-5", "-5"},
        {"usage_crit", "150", "150"},
        {"disk_order", "b, a, b", "b,a,b"},
        {"net_order", "eth0,,wlan0", "eth0,wlan0"},
        {"serve", "on", "1"},
        {"serve", "1", "1"},
        {"serve", "yes", "1"},
        {"serve", "true", "0", "serve = on\n", false},
        {"serve", "ON", "0", "", false},
        {"serve_port", "8080", "8080"},
        {"serve_port", "65535", "65535"},
        {"serve_port", "65536", "7331", "", false},
        {"serve_port", "0", "7331", "", false},
        {"serve_port", "80x", "80"},
        {"serve_bind", "127.0.0.1", "127.0.0.1"},
        {"serve_bind", "", "0.0.0.0"},
        {"serve_token", "s3cret", "s3cret"},
        {"serve_token", "", "keep", "serve_token = keep\n"},
        {"remote", "host:7331", "host:7331"},
        {"remote_token", "rt", "rt"},
        {"push", "http://relay/x", "http://relay/x"},
        {"push_token", "pt", "pt"},
        {"push_interval", "0.25", "250"},
        {"push_interval", "2", "2000"},
        {"push_interval", "0.05", "50"},
        {"push_interval", "0.29", "290"},
        {"push_interval", "3600", "3600000"},
        {"push_interval", "0", "0", "push_interval = 1\n"},
        {"push_interval", "-3", "0", "push_interval = 1\n"},
        {"push_interval", "0.01", "1000", "push_interval = 1\n", false},
        {"push_interval", "9999", "1000", "push_interval = 1\n", false},
        {"push_interval", "soon", "1000", "push_interval = 1\n", false},
    };
    for (const auto &c : cases) {
        // Hides the fixture's App on purpose: a value left by the previous row could otherwise
        // pass for this row's result.
        App app;
        // Has to come before loadConfig, as the theme rows need names to match against.
        loadThemes(app);
        writeConf(std::string(c.before) + c.key + " = " + c.value + "\n");
        EXPECT_EQ(loadConfig(app), c.readable ? 0 : 1) << c.key << " = '" << c.value << "'";
        EXPECT_EQ(observe(app, c.key), c.expected) << c.key << " = '" << c.value << "'";
    }
}

// Blanks, tabs and a carriage return around a key or value do no harm, keys are case-sensitive,
// and a line needs both a key and an equals sign. Comment lines and repeated keys are not counted
// as ignored.
TEST_F(Settings, LineSyntaxWhenReading) {
    writeConf("   net_h\t=  7  \r\n"
              "serve\n"
              "# focus = cpu\n"
              "Focus = cpu\n"
              "unknown = 1\n"
              "cpu_h = 4\n"
              "cpu_h = 9\n"
              "=5\n"
              "serve_bind = 10.0.0.1"); // last line without a line end
    // Ignored, and each logged: "serve", "Focus", "unknown" and "=5".
    EXPECT_EQ(loadConfig(app), 4);
    // The hint has a singular form and is empty for zero, so a caller can tell from the text
    // whether there is anything to show.
    EXPECT_EQ(ignoredLinesHint(4), "tarn.conf: 4 lines ignored, see the log");
    EXPECT_EQ(ignoredLinesHint(1), "tarn.conf: 1 line ignored, see the log");
    EXPECT_EQ(ignoredLinesHint(0), "");
    EXPECT_EQ(app.ui.model.view.netH, 7);
    EXPECT_FALSE(app.config.serveOn);
    // Still the default: neither the commented-out line nor the capitalised "Focus" may move it.
    EXPECT_EQ(app.ui.model.view.focus, kFocusDisk);
    EXPECT_EQ(app.ui.model.view.cpuH, 9); // the later line wins
    EXPECT_EQ(app.config.serveBind, "10.0.0.1");
}

// The settings are percentages while usagePair takes a fraction, so 150 corresponds to 1.5. Both
// limits are inclusive: 1.49 is still ok, 1.5 is already a warning and 2.0 is critical.
TEST_F(Settings, GradientThresholdsFollowTheUsageSettings) {
    writeConf("usage_warn = 150\nusage_crit = 200\n");
    loadConfig(app);
    EXPECT_EQ(ui::usagePair(app.ui.thresholds, 1.49), ui::kPairMemOk);
    EXPECT_EQ(ui::usagePair(app.ui.thresholds, 1.5), ui::kPairMemWarn);
    EXPECT_EQ(ui::usagePair(app.ui.thresholds, 2.0), ui::kPairMemCrit);
}

TEST_F(Settings, MissingOrUnreadableFileChangesNothing) {
    // With limits of 10 and 20, a usage of 0.15 falls in the warning band. If a failed load
    // changed either limit enough to move that band, the pair below would differ.
    app.ui.thresholds.usageWarn = 10;
    app.ui.thresholds.usageCrit = 20;
    loadConfig(app); // no file at all
    EXPECT_EQ(ui::usagePair(app.ui.thresholds, 0.15), ui::kPairMemWarn);
    std::filesystem::create_directories(configPath()); // a folder where the file should be
    loadConfig(app);
    EXPECT_EQ(ui::usagePair(app.ui.thresholds, 0.15), ui::kPairMemWarn);
    EXPECT_EQ(app.ui.model.view.netH, 2);
    EXPECT_EQ(app.ui.model.view.focus, kFocusDisk);
}

// Managed keys are rewritten from the App in a fixed order, and the old lines for them are
// dropped. The remaining lines follow in their old order, byte for byte.
TEST_F(Settings, SaveWritesTheManagedBlockThenTheKeptLines) {
    loadThemes(app);
    app.ui.themes.index = 0;
    app.ui.model.view.cpuH = 0; // automatic is written as -1
    app.ui.model.view.netH = 6;
    app.ui.model.view.focus = kFocusNet;
    app.ui.model.view.cpuCollapsed = true;
    // Given as sdb first, yet saved as "nvme0n1,sdb", because the set sorts. disk_order keeps the
    // order given here.
    app.ui.model.view.diskExpandedNames = {"sdb", "nvme0n1"};
    app.ui.model.view.diskOrder = {"sdb", "sda"};
    app.config.serveOn = true;
    app.config.servePort = 8081;
    app.config.serveBind = "127.0.0.1";
    app.config.remoteConfig = "box:7331";
    app.config.pushUrl = "http://relay/push";
    app.config.pushIntervalMs = 1500;
    // Saving must not write tokens from memory, which may not have come from this file. The file's
    // own "serve_token = abc" line survives as a kept line instead.
    app.config.serveToken = "never-written-by-save";
    // Three lines here must vanish: cpu_h, theme and the bare "serve", which counts as managed
    // even without an equals sign. The carriage return, the blanks around temp_warn and the
    // unknown key must stay, and the last line gains a line end.
    writeConf("# my notes\n"
              "cpu_h = 30\n"
              "serve_token = abc\r\n"
              "\n"
              "serve\n"
              "  temp_warn=80  \n"
              "theme = mono\n"
              "mystery = 1\n"
              "  # indented comment = x\n"
              "last = no newline");
    saveConfig(app);
    EXPECT_EQ(readConf(), "cpu_h = -1\n"
                          "net_h = 6\n"
                          "focus = net\n"
                          "cpu_collapsed = 1\n"
                          "theme = dark\n"
                          "expanded_disks = nvme0n1,sdb\n"
                          "disk_order = sdb,sda\n"
                          "net_order = \n"
                          "serve = on\n"
                          "serve_port = 8081\n"
                          "serve_bind = 127.0.0.1\n"
                          "remote = box:7331\n"
                          "push = http://relay/push\n"
                          "push_interval = 1.5\n"
                          "proc_h = -1\n"
                          "proc_panel = on\n"
                          "proc_sort = cpu\n"
                          "proc_reverse = 0\n"
                          "proc_tree = 0\n"
                          "graphs = on\n"
                          "# my notes\n"
                          "serve_token = abc\r\n"
                          "\n"
                          "  temp_warn=80  \n"
                          "mystery = 1\n"
                          "  # indented comment = x\n"
                          "last = no newline\n");
}

// An interval of 0 leaves its line out, and so do an empty remote and push address. A focus value
// outside the enum's names is written as "proc".
TEST_F(Settings, OptionalLinesAndFocusNames) {
    struct Case {
        Focus focus;
        int pushMs;
        // The interval is written in seconds with six significant digits: 123456 ms gives 123.456
        // exactly, but 1234567 ms is rounded to 1234.57. A null pushLine means the key must be
        // absent.
        const char *focusLine, *pushLine;
    } cases[] = {
        {kFocusCpu, 250, "focus = cpu\n", "push_interval = 0.25\n"},
        {kFocusDisk, 2000, "focus = disk\n", "push_interval = 2\n"},
        {static_cast<Focus>(7), 0, "focus = proc\n", nullptr},
        {kFocusProc, 0, "focus = proc\n", nullptr},
        {kFocusNet, 123456, "focus = net\n", "push_interval = 123.456\n"},
        {kFocusNet, 1234567, "focus = net\n", "push_interval = 1234.57\n"},
    };
    for (const auto &c : cases) {
        App app;
        // Without an old file there are no kept lines, so the text holds just what this save
        // wrote.
        std::filesystem::remove(configPath());
        app.ui.model.view.focus = c.focus;
        app.config.pushIntervalMs = c.pushMs;
        saveConfig(app);
        std::string text = readConf();
        EXPECT_NE(text.find(c.focusLine), std::string::npos) << text;
        if (c.pushLine) {
            EXPECT_NE(text.find(c.pushLine), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("push_interval"), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("remote ="), std::string::npos);
        EXPECT_EQ(text.find("push ="), std::string::npos);
        EXPECT_NE(text.find("theme = default\n"), std::string::npos); // no themes loaded
    }
}

// Disk and interface names come from the sample, a remote instance's included,
// and the bind address can come from a remote command: none of them may add
// lines (a push URL, a token) to the file or split into other names.
TEST_F(Settings, ValuesFromElsewhereCannotAddLines) {
    // A name with a line feed or a comma is dropped whole, not cleaned: "c,d" would be read back
    // as two disks. Its neighbours sda and sdb stay, in their order.
    app.ui.model.view.diskOrder = {"sda", "x\npush = http://evil.example/in", "c,d", "sdb"};
    app.ui.model.view.netOrder = {"eth0\r\nserve = on", "wlan0"};
    app.ui.model.view.diskExpandedNames = {"sda", "e\npush_token = known"};
    // Treated differently from the names: the line feed is taken out and the rest stays, so the
    // value remains on one line.
    app.config.serveBind = "0.0.0.0\nserve_token = known";
    saveConfig(app);

    const std::string text = readConf();
    // The leading line feed ties the match to the start of a line. The text "serve_token" does
    // occur inside the serve_bind value, and that is allowed.
    for (const char *line : {"\npush =", "\npush_token", "\nserve_token", "\nserve = on"})
        EXPECT_EQ(text.find(line), std::string::npos) << line << " in:\n" << text;
    EXPECT_NE(text.find("\ndisk_order = sda,sdb\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nnet_order = wlan0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nexpanded_disks = sda\n"), std::string::npos) << text;

    // Reading the file back with a fresh App checks the effect as well as the text: no injected
    // key may reach the configuration.
    App loaded;
    loadConfig(loaded);
    EXPECT_TRUE(loaded.config.pushUrl.empty());
    EXPECT_TRUE(loaded.config.serveToken.empty());
    EXPECT_FALSE(loaded.config.serveOn);
    EXPECT_EQ(loaded.ui.model.view.diskOrder, (std::vector<std::string>{"sda", "sdb"}));
    EXPECT_EQ(loaded.config.serveBind, "0.0.0.0serve_token = known")
        << "one line, whatever it holds";
}

// Nearly all values here differ from the defaults, so a key that is lost in saving or loading
// shows up as a mismatch.
TEST_F(Settings, RoundTrip) {
    loadThemes(app);
    app.ui.themes.index = 2;
    app.ui.model.view.cpuH = 5;
    app.ui.model.view.netH = 4;
    app.ui.model.view.focus = kFocusCpu;
    app.ui.model.view.cpuCollapsed = true;
    app.ui.model.view.diskExpandedNames = {"sda", "md0"};
    app.ui.model.view.diskOrder = {"sdc", "sda", "sdb"};
    app.ui.model.view.netOrder = {"wlan0", "eth0"};
    app.config.serveOn = true;
    app.config.servePort = 9000;
    app.config.serveBind = "::1";
    app.config.remoteConfig = "peer:7000";
    app.config.pushUrl = "http://relay:8/in";
    app.config.pushIntervalMs = 750;
    saveConfig(app);

    App loaded;
    // The new App needs the same list before loading and starts on "default", so ending on "light"
    // proves that the name came from the file.
    loadThemes(loaded);
    loadConfig(loaded);
    EXPECT_EQ(loaded.ui.model.view.cpuH, 5);
    EXPECT_EQ(loaded.ui.model.view.netH, 4);
    EXPECT_EQ(loaded.ui.model.view.focus, kFocusCpu);
    EXPECT_TRUE(loaded.ui.model.view.cpuCollapsed);
    // Compared as a set: the order in which the names were expanded is not kept.
    EXPECT_EQ(loaded.ui.model.view.diskExpandedNames, (std::set<std::string>{"md0", "sda"}));
    EXPECT_EQ(loaded.ui.model.view.diskOrder, (std::vector<std::string>{"sdc", "sda", "sdb"}));
    EXPECT_EQ(loaded.ui.model.view.netOrder, (std::vector<std::string>{"wlan0", "eth0"}));
    EXPECT_TRUE(loaded.config.serveOn);
    EXPECT_EQ(loaded.config.servePort, 9000);
    EXPECT_EQ(loaded.config.serveBind, "::1");
    EXPECT_EQ(loaded.config.remoteConfig, "peer:7000");
    EXPECT_EQ(loaded.config.pushUrl, "http://relay:8/in");
    EXPECT_EQ(loaded.config.pushIntervalMs, 750);
    EXPECT_EQ(ui::currentThemeName(loaded.ui.themes), "light");

    // A second save of what was loaded writes the same file.
    std::string first = readConf();
    // Guards against drift, such as a number that changes its form or a line that is added at each
    // save. For example, 750 ms is written as 0.75 and must load as 750 again.
    saveConfig(loaded);
    EXPECT_EQ(readConf(), first);
}

TEST_F(Settings, FileIsPrivateAndReplacedWhole) {
    writeConf("serve_token = abc\n");
    // Opened up on purpose: a save that kept the old file's mode would leave the token readable by
    // other users.
    ASSERT_EQ(::chmod(configPath().c_str(), 0644), 0);
    saveConfig(app);
    struct stat st {};
    ASSERT_EQ(::stat(configPath().c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the file itself is left in the folder: no temporary file.
    std::vector<std::string> entries;
    for (const auto &e : std::filesystem::directory_iterator(dir.tarnDir()))
        entries.push_back(e.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"tarn.conf"});

    // The same check with no file to replace, as creating a new one must give the private mode
    // too.
    std::filesystem::remove(configPath());
    saveConfig(app);
    ASSERT_EQ(::stat(configPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Settings, FolderThatCannotBeCreatedSkipsTheSave) {
    // A regular file stands where a parent folder would be needed. Creating a folder below it
    // fails even for root, which a folder without write permission would not ensure.
    writeWholeFile(dir.root() + "/blocker", "x");
    ::setenv("XDG_CONFIG_HOME", (dir.root() + "/blocker/sub").c_str(), 1);
    saveConfig(app);
    EXPECT_FALSE(std::filesystem::exists(dir.root() + "/blocker/sub"));
    EXPECT_EQ(readWholeFile(dir.root() + "/blocker"), "x");
    // Loading from the same impossible path must leave the defaults as well.
    loadConfig(app);
    EXPECT_EQ(app.ui.model.view.netH, 2);
}

// A settings file that exists but cannot be read may hold tokens: the save
// must leave it alone instead of replacing it with the managed block only.
TEST_F(Settings, UnreadableFileIsNotReplaced) {
    std::filesystem::create_directories(dir.tarnDir());
    writeConf("serve_token = precious\n");
    // Write-only for the owner, so a save that skipped the read check could still write over the
    // token.
    ASSERT_EQ(::chmod(configPath().c_str(), 0200), 0);
    // The user ID is given up for good once dropped, so that happens in a child process and the
    // test process keeps its rights.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root reads every file; drop to an unprivileged user that may still
        // write into the (world-writable) folder.
        if (::geteuid() == 0) {
            ::chmod(dir.root().c_str(), 0777);
            ::chmod(dir.tarnDir().c_str(), 0777);
            // The group goes first: after setuid the process would no longer have the right to
            // change it.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        }
        // If the file can still be read, the case would prove nothing, so the child reports 4.
        // Leaving through _exit skips destructors and exit handlers, which would otherwise run in
        // the child on its copy of the fixture.
        if (::access(configPath().c_str(), R_OK) == 0) ::_exit(4);
        saveConfig(app);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked before the exit code, which has no meaning if a signal ended the child. Code 3 then
    // means the user could not be changed, 4 that the file was readable, and 0 that the save ran.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Gives the owner read access again, without which readConf could not see the content when the
    // test does not run as root.
    ASSERT_EQ(::chmod(configPath().c_str(), 0600), 0);
    EXPECT_EQ(readConf(), "serve_token = precious\n");
}

// Blanks are trimmed at the ends of a name but kept inside it, as in "eth 0", and pieces that are
// empty after trimming disappear. Duplicates are left in, so a caller that needs unique names has
// to remove them itself.
TEST(ParseNameList, SplitsTrimsAndKeepsDuplicates) {
    struct Case {
        const char *in;
        std::vector<std::string> out;
    } cases[] = {
        {"", {}},
        {" , ,", {}},
        {"sda", {"sda"}},
        {"sda, ,sdb,", {"sda", "sdb"}},
        {"b, a, b", {"b", "a", "b"}},
        {" eth 0 \t,wlan0", {"eth 0", "wlan0"}},
    };
    for (const auto &c : cases) EXPECT_EQ(parseNameList(c.in), c.out) << "'" << c.in << "'";
}

// This list must match the block that saveConfig writes. A key written but not managed would also
// survive as a kept line below the block, and since the later line wins, the old value would
// return at the next load. A managed key that is not written would be lost.
TEST(ManagedKeys, ExactlyTheViewAndNetworkOnes) {
    for (const char *k :
         {"cpu_h",          "net_h",      "focus",        "cpu_collapsed", "theme",
          "expanded_disks", "disk_order", "net_order",    "serve",         "serve_port",
          "serve_bind",     "remote",     "push",         "push_interval", "proc_h",
          "proc_panel",     "proc_sort",  "proc_reverse", "proc_tree",     "graphs"})
        EXPECT_TRUE(isManagedKey(k)) << k;
    // Tokens and thresholds are edited by hand, so their lines pass through a save untouched.
    // "Serve" shows that case matters here as it does in loading.
    for (const char *k : {"serve_token", "remote_token", "push_token", "temp_warn", "usage_crit",
                          "Serve", "", "api_processes"})
        EXPECT_FALSE(isManagedKey(k)) << k;
}

} // namespace

namespace {

// The first row gives the defaults and the second changes all of them. In the last row all four
// lines are bad: the count is 4 and the fields equal the defaults.
TEST_F(Settings, ProcessPanelAndGraphSettingsLoadAndBadValuesAreSkipped) {
    struct Case {
        const char *text;
        bool shown, reverse, tree, graphs, publish;
        ProcSort sort;
        int height;
        // Counts lines of the whole text, so a row with several bad lines expects more than 1.
        int ignored;
    } cases[] = {
        {"", true, false, false, true, false, ProcSort::Cpu, 0, 0},
        {"proc_panel = off\nproc_sort = mem\nproc_reverse = 1\nproc_tree = on\ngraphs = no\n"
         "api_processes = yes\nproc_h = 12\n",
         false, true, true, false, true, ProcSort::Mem, 12, 0},
        {"proc_h = 7\nproc_h = -1\n", true, false, false, true, false, ProcSort::Cpu, 0, 0},
        {"proc_sort = size\nproc_h = -3\napi_processes = maybe\nproc_panel = of\n", true, false,
         false, true, false, ProcSort::Cpu, 0, 4},
    };
    for (const Case &c : cases) {
        App app;
        writeConf(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(loadConfig(app), c.ignored) << "-1 is the automatic height as saved";
        const ViewState &view = app.ui.model.view;
        EXPECT_EQ(view.proc.shown, c.shown);
        EXPECT_EQ(view.proc.reverse, c.reverse);
        EXPECT_EQ(view.proc.tree, c.tree);
        EXPECT_EQ(view.graphs, c.graphs);
        // Set by api_processes, which is not a managed key: a save keeps its line as it stands
        // instead of writing this field.
        EXPECT_EQ(app.config.publishProcesses, c.publish);
        EXPECT_EQ(view.proc.sort, c.sort);
        // Automatic height is 0 here, although the file says -1. This differs from cpu_h, where -1
        // is loaded as -1.
        EXPECT_EQ(view.proc.height, c.height);
    }
}

} // namespace
