/*
 * Loads the settings file into the application state and writes it back. Loading splits each line
 * at its first '=', looks the key up in a table of setters and counts the lines it could not use.
 * Saving puts one line per present managed value first, then copies the old file's comments, blank
 * lines and unmanaged keys, so tokens and thresholds stay as the user wrote them. The setter
 * table, the managed key set and managedValues have to agree: a managed key needs a setter that
 * reads the text written for it. Values a relay changed are swapped for the user's before they are
 * written.
 */
#include "app/settings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>

#include "app/app.h"
#include "app/cli.h"
#include "app/remote_changes.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/text_file.h"
#include "ui/theme.h"
#include "ui/view_state.h"

namespace {

// None also covers a number too large for a double, such as 1e999, because from_chars reports that
// as an error.
enum class NumberKind { None, Finite, NonFinite };

// Leading decimal number, independent of the locale (the terminal start-up
// sets the locale from the environment).
NumberKind leadingNumber(const std::string &text, double &value) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    // from_chars does not accept a leading plus sign, so +5 would otherwise read as no number.
    if (begin != end && *begin == '+') ++begin;
    double parsed = 0;
    // Parsing stops at the first character that does not fit, so 70C reads as 70.
    auto res = std::from_chars(begin, end, parsed, std::chars_format::general);
    if (res.ec != std::errc()) return NumberKind::None;
    if (!std::isfinite(parsed)) return NumberKind::NonFinite;
    value = parsed;
    return NumberKind::Finite;
}

// Each setter applies a value and says whether it could read it; one it
// could not is reported (with its line) and changes what the table says.
bool setPositive(const std::string &value, int &target) {
    // Held in 64 bits so that the range test comes before the narrowing to int; a value above
    // INT32_MAX is refused instead of wrapping. On refusal target keeps its value.
    int64_t v = leadingInt(value);
    if (v > 0 && v <= INT32_MAX) target = static_cast<int>(v);
    return v > 0 && v <= INT32_MAX;
}

bool setThreshold(const std::string &value, double &target, bool nonNegative) {
    // Text without a number reads as 0; "inf" and "nan" mean no threshold at
    // all and are rejected.
    double v = 0;
    const NumberKind kind = leadingNumber(value, v);
    if (kind == NumberKind::NonFinite) return false;
    // The usage thresholds pass nonNegative as false and may be negative; for the others a
    // negative number is refused and the old target stays.
    if (nonNegative && v < 0) return false;
    // Reached without a number too: for the text abc, v is still 0, so target becomes 0 and the
    // line is reported as well.
    target = v;
    return kind == NumberKind::Finite;
}

bool setText(const std::string &value, std::string &target) {
    // An empty value keeps the current text and still counts as read, so a line such as "push ="
    // neither clears the setting nor is reported.
    if (!value.empty()) target = value;
    return true;
}

bool setPushInterval(NetConfig &config, const std::string &value) {
    double seconds = 0;
    if (leadingNumber(value, seconds) != NumberKind::Finite) return false;
    // Zero or less is stored as 0, which managedValues treats as not set. Other values must lie
    // between 0.05 and 3600 seconds: 1.5 gives 1500 ms, while 0.01 is refused and leaves the
    // interval alone.
    if (seconds <= 0) {
        config.pushIntervalMs = 0;
    } else if (seconds >= 0.05 && seconds <= 3600) {
        // The tiny bias keeps values such as 0.29 s from truncating to 289 ms
        // through binary rounding.
        config.pushIntervalMs = static_cast<int>(seconds * 1000 + 1e-6);
    } else {
        return false;
    }
    return true;
}

bool isOneOf(const std::string &v, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (v == w) return true;
    return false;
}

// An on/off setting: 1, on or yes; 0, off or no. False (unchanged) for
// anything else.
bool setSwitch(const std::string &v, bool &out) {
    if (isOneOf(v, {"1", "on", "yes"})) {
        out = true;
        return true;
    }
    if (isOneOf(v, {"0", "off", "no"})) {
        out = false;
        return true;
    }
    return false;
}

using Setter = std::function<bool(App &, const std::string &)>;

// Built on the first call and shared after that. A setter returns false to have loadConfig report
// its line; some of them still store a fallback in that case, so false does not mean that nothing
// changed.
const std::unordered_map<std::string, Setter> &setters() {
    static const std::unordered_map<std::string, Setter> kSetters = {
        {"cpu_h",
         [](App &app, const std::string &v) {
             // -1, as saved before an automatic height settled.
             if (v == "-1") {
                 app.ui.model.view.cpuH = -1;
                 return true;
             }
             return setPositive(v, app.ui.model.view.cpuH);
         }},
        {"net_h", [](App &app, const std::string &v) { return setPositive(v, app.ui.model.view.netH); }},
        {"cpu_collapsed",
         [](App &app, const std::string &v) {
             // Stored before the check, so a word such as yes is reported and also leaves the
             // setting off.
             app.ui.model.view.cpuCollapsed = v == "1";
             return isOneOf(v, {"0", "1"});
         }},
        {"proc_h",
         [](App &app, const std::string &v) {
             // -1, as saved: every row the panels above leave.
             if (v == "-1") {
                 // 0 is the running form of -1: managedValues writes any height below 1 as -1, so
                 // the choice survives a save and a load.
                 app.ui.model.view.proc.height = 0;
                 return true;
             }
             return setPositive(v, app.ui.model.view.proc.height);
         }},
        {"proc_panel",
         [](App &app, const std::string &v) { return setSwitch(v, app.ui.model.view.proc.shown); }},
        {"proc_sort",
         [](App &app, const std::string &v) {
             // The position in kProcSorts is the enum value; managedValues indexes the same table
             // to write the word, so the table and ProcSort must keep the same order.
             for (int i = 0; i < kProcSortCount; ++i) {
                 if (v == kProcSorts[i]) {
                     app.ui.model.view.proc.sort = static_cast<ProcSort>(i);
                     return true;
                 }
             }
             return false;
         }},
        {"proc_reverse",
         [](App &app, const std::string &v) {
             return setSwitch(v, app.ui.model.view.proc.reverse);
         }},
        {"proc_tree",
         [](App &app, const std::string &v) { return setSwitch(v, app.ui.model.view.proc.tree); }},
        {"graphs",
         [](App &app, const std::string &v) { return setSwitch(v, app.ui.model.view.graphs); }},
        {"api_processes",
         [](App &app, const std::string &v) { return setSwitch(v, app.config.publishProcesses); }},
        {"expanded_disks",
         [](App &app, const std::string &v) {
             auto names = parseNameList(v);
             app.ui.model.view.diskExpandedNames = std::set<std::string>(names.begin(), names.end());
             return true;
         }},
        {"focus",
         [](App &app, const std::string &v) {
             // Worked on a copy, so an unknown name leaves the focus as it was, whatever
             // focusByName does to its argument.
             Focus focus = app.ui.model.view.focus;
             if (!focusByName(v, focus)) return false;
             app.ui.model.view.focus = focus;
             return true;
         }},
        {"theme",
         [](App &app, const std::string &v) {
             ui::selectTheme(app.ui.themes, v);
             // Without themes loaded (a headless run) no name can be checked.
             return app.ui.themes.themes.empty() || ui::currentThemeName(app.ui.themes) == v;
         }},
        {"temp_warn",
         [](App &app, const std::string &v) { return setThreshold(v, app.ui.thresholds.tempWarn, true); }},
        {"temp_crit",
         [](App &app, const std::string &v) { return setThreshold(v, app.ui.thresholds.tempCrit, true); }},
        {"power_warn",
         [](App &app, const std::string &v) { return setThreshold(v, app.ui.thresholds.powerWarn, true); }},
        {"power_crit",
         [](App &app, const std::string &v) { return setThreshold(v, app.ui.thresholds.powerCrit, true); }},
        {"usage_warn",
         [](App &app, const std::string &v) {
             return setThreshold(v, app.ui.thresholds.usageWarn, false);
         }},
        {"usage_crit",
         [](App &app, const std::string &v) {
             return setThreshold(v, app.ui.thresholds.usageCrit, false);
         }},
        {"disk_order",
         [](App &app, const std::string &v) {
             app.ui.model.view.diskOrder = parseNameList(v);
             return true;
         }},
        {"net_order",
         [](App &app, const std::string &v) {
             app.ui.model.view.netOrder = parseNameList(v);
             return true;
         }},
        {"serve",
         [](App &app, const std::string &v) {
             // Any other word turns serving off, even one that is then reported: "serve = true"
             // ends up off. setSwitch would keep the old value instead. serve_public works the
             // same way.
             app.config.serveOn = isOneOf(v, {"on", "1", "yes"});
             return isOneOf(v, {"on", "1", "yes", "off", "0", "no"});
         }},
        {"serve_port",
         [](App &app, const std::string &v) {
             int64_t port = leadingInt(v);
             if (port < 1 || port > 65535) return false;
             app.config.servePort = static_cast<int>(port);
             return true;
         }},
        {"serve_bind",
         [](App &app, const std::string &v) { return setText(v, app.config.serveBind); }},
        {"serve_token",
         [](App &app, const std::string &v) { return setText(v, app.config.serveToken); }},
        {"remote",
         [](App &app, const std::string &v) { return setText(v, app.config.remoteConfig); }},
        {"remote_token",
         [](App &app, const std::string &v) { return setText(v, app.config.remoteToken); }},
        {"push", [](App &app, const std::string &v) { return setText(v, app.config.pushUrl); }},
        {"push_token",
         [](App &app, const std::string &v) { return setText(v, app.config.pushToken); }},
        {"push_interval",
         [](App &app, const std::string &v) { return setPushInterval(app.config, v); }},
        {"serve_public",
         [](App &app, const std::string &v) {
             app.config.servePublic = isOneOf(v, {"on", "1", "yes"});
             return isOneOf(v, {"on", "1", "yes", "off", "0", "no"});
         }},
        {"relay_connect",
         [](App &app, const std::string &v) { return setText(v, app.config.relayConnect); }},
        {"host_name",
         [](App &app, const std::string &v) {
             if (!validHostName(v)) return false;
             app.config.hostName = v;
             return true;
         }},
        {"push_accept_unbound",
         [](App &app, const std::string &v) {
             using P = DataPusher::UnboundReplies;
             if (isOneOf(v, {"1", "on", "yes"}))
                 app.roles.pusher.unboundPolicy = P::Accept;
             else if (isOneOf(v, {"0", "off", "no"}))
                 app.roles.pusher.unboundPolicy = P::Refuse;
             else
                 return false;
             return true;
         }},
    };
    return kSetters;
}

// saveConfig drops old lines with these keys and managedValues supplies the new ones, so both must
// name the same keys. A key listed only here would vanish from the file at the next save; one only
// in managedValues would keep its old line as well, and that line, being later in the file, would
// win on the next load.
const std::set<std::string> &managedKeys() {
    static const std::set<std::string> kManaged = {
        "cpu_h",          "net_h",      "focus",        "cpu_collapsed", "theme",
        "expanded_disks", "disk_order", "net_order",    "serve",         "serve_port",
        "serve_bind",     "remote",     "push",         "push_interval", "proc_h",
        "proc_panel",     "proc_sort",  "proc_reverse", "proc_tree",     "graphs",
    };
    return kManaged;
}

// Names come from the sample, and a remote instance's sample is outside
// input: a name holding a line break would add lines (a push URL, a token)
// to the file, and one holding a comma would read back as two names. Such
// names cannot be stored in the list and are left out.
bool storableName(const std::string &name) {
    return name.find_first_of(",\r\n") == std::string::npos;
}

// Skipping a name also skips its comma, so the list a, "x,y", b comes out as a,b. The result is
// read back by parseNameList.
std::string joinNames(const std::vector<std::string> &names) {
    std::string out;
    for (const std::string &name : names) {
        if (!storableName(name)) continue;
        if (!out.empty()) out += ",";
        out += name;
    }
    return out;
}

// A text value written as one line: line breaks (which a remote command's
// bind address could carry) are dropped, so the value cannot start new lines.
std::string oneLine(const std::string &text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// Shortest general form with up to 6 significant digits ("0.25", "2", "1.5").
std::string shortNumber(double value) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

} // namespace

// Gives each value in the form its setter reads back. The optional third member is the present
// flag: while remote, push or push_interval is unset it is false, and then saveConfig writes no
// line for the key and drops the old one.
std::vector<ManagedValue> managedValues(const App &app) {
    const ViewState &view = app.ui.model.view;
    std::vector<std::string> expanded(view.diskExpandedNames.begin(), view.diskExpandedNames.end());
    return {
        {"cpu_h", std::to_string(view.cpuH < 1 ? -1 : view.cpuH)},
        {"net_h", std::to_string(view.netH)},
        {"focus", panelInfo(view.focus).name},
        {"cpu_collapsed", view.cpuCollapsed ? "1" : "0"},
        {"theme", ui::currentThemeName(app.ui.themes)},
        {"expanded_disks", joinNames(expanded)},
        {"disk_order", joinNames(view.diskOrder)},
        {"net_order", joinNames(view.netOrder)},
        {"serve", app.config.serveOn ? "on" : "off"},
        {"serve_port", std::to_string(app.config.servePort)},
        {"serve_bind", oneLine(app.config.serveBind)},
        {"remote", oneLine(app.config.remoteConfig), !app.config.remoteConfig.empty()},
        {"push", oneLine(app.config.pushUrl), !app.config.pushUrl.empty()},
        {"push_interval", shortNumber(app.config.pushIntervalMs / 1000.0),
         app.config.pushIntervalMs > 0},
        {"proc_h", std::to_string(view.proc.height < 1 ? -1 : view.proc.height)},
        {"proc_panel", view.proc.shown ? "on" : "off"},
        {"proc_sort", kProcSorts[static_cast<int>(view.proc.sort)]},
        {"proc_reverse", view.proc.reverse ? "1" : "0"},
        {"proc_tree", view.proc.tree ? "1" : "0"},
        {"graphs", view.graphs ? "on" : "off"},
    };
}

std::vector<std::string> parseNameList(const std::string &text) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        // For "sda,, sdb," the pieces are sda, empty, sdb and empty, which gives two names. After
        // a trailing comma start equals the text's size, which substr accepts.
        size_t comma = text.find(',', start);
        std::string piece = trimStr(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) names.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

bool isManagedKey(const std::string &key) {
    return managedKeys().count(key) != 0;
}

namespace {

// A piece of the user's file for a log line: control bytes as '?', at most
// 64 bytes.
std::string quoted(const std::string &text) {
    std::string out;
    for (char c : text.substr(0, 64)) {
        // Compared as unsigned: where char is signed, bytes from 128 up would be negative, and
        // UTF-8 letters outside ASCII would turn into '?'.
        const unsigned char b = static_cast<unsigned char>(c);
        out += (b < 32 || b == 127) ? '?' : c;
    }
    return "'" + out + (text.size() > 64 ? "...'" : "'");
}

} // namespace

int loadConfig(App &app) {
    std::string text;
    const std::string path = configPath();
    if (readTextFile(path, text) != ReadStatus::Ok) return 0;
    // Without a separator find_last_of returns npos, and npos + 1 is 0, so the whole path is taken
    // as the name.
    const std::string file = path.substr(path.find_last_of("/\\") + 1);
    int ignored = 0;
    int number = 0;
    for (const std::string &line : splitLines(text)) {
        // Counted before any line is skipped, so that blank lines and comments are included in the
        // number shown.
        ++number;
        const std::string trimmed = trimStr(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        // The first '=' separates, so a value may contain more of them, as a URL or a token can.
        const size_t eq = line.find('=');
        const std::string key = trimStr(line.substr(0, eq));
        auto it = eq == std::string::npos ? setters().end() : setters().find(key);
        if (it == setters().end()) {
            // The value could be a secret under a mistyped key: not logged.
            diag("%s:%d: %s %s ignored\n", file.c_str(), number,
                 eq == std::string::npos ? "line without '=':" : "unknown key",
                 quoted(key).c_str());
            ++ignored;
            continue;
        }
        const std::string value = trimStr(line.substr(eq + 1));
        // Lines are applied in file order, so of two readable lines with the same key the later
        // one wins. The token setters go through setText, which returns true for any text, so
        // their values do not reach the log call below.
        if (!it->second(app, value)) {
            diag("%s:%d: %s: unreadable value %s\n", file.c_str(), number, key.c_str(),
                 quoted(value).c_str());
            ++ignored;
        }
    }
    return ignored;
}

std::string ignoredLinesHint(int ignored) {
    if (ignored <= 0) return "";
    const std::string path = configPath();
    return path.substr(path.find_last_of("/\\") + 1) + ": " + std::to_string(ignored) +
           (ignored == 1 ? " line" : " lines") + " ignored, see the log";
}

void saveConfig(const App &app) {
    ensureConfigDir();
    std::string path = configPath();
    std::string old;
    ReadStatus status = readTextFile(path, old);
    // A file that exists but cannot be read may hold tokens and lines the
    // user wrote; rewriting it without them would lose them, so keep it.
    if (status == ReadStatus::Error) return;

    // From a file with "# note", "cpu_h = 8" and "temp_warn = 70" this keeps the first and third
    // lines; cpu_h comes back through the managed block, which now stands above the comment.
    std::vector<std::string> kept;
    for (const std::string &line : splitLines(old)) {
        std::string trimmed = trimStr(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            kept.push_back(line);
            continue;
        }
        if (!isManagedKey(trimStr(trimmed.substr(0, trimmed.find('='))))) kept.push_back(line);
    }

    std::string out;
    for (const ManagedValue &v : userManagedValues(app)) {
        if (!v.present) continue;
        out += v.key;
        out += " = ";
        out += v.text;
        out += '\n';
    }
    for (const std::string &keptLine : kept) {
        out += keptLine;
        out += '\n';
    }

    std::string error;
    // Mode 0600 gives access to the owner alone, as the kept lines may hold tokens.
    writeFileAtomic(path, out, 0600, error);
}
