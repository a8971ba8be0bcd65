// Theme files: one "<name>.conf" per theme in the themes folder, seeded from
// the built-in definitions, migrated when roles were added, then loaded.
#include <algorithm>
#include <cerrno>
#include <set>

#include "base/atomic_write.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/text_file.h"
#include "ui/theme.h"

namespace ui {

namespace {

// The number repeats kThemeVersion from the header, so the two have to change together. Migration
// compares whole lines with this text.
const char *const kVersionLine = "# version: 5";

// Lines of a text split at "\n"; a last line without "\n" counts, the empty
// rest after a final "\n" does not.
bool readLines(const std::string &path, std::vector<std::string> &lines) {
    std::string text;
    if (readTextFile(path, text) != ReadStatus::Ok) return false;
    std::vector<std::string> got = splitLines(text);
    // Appends to what the caller already has; a failed read returns earlier and leaves the
    // caller's lines as they were.
    lines.insert(lines.end(), std::make_move_iterator(got.begin()),
                 std::make_move_iterator(got.end()));
    return true;
}

std::string themeNameOf(const std::string &file) {
    // Five is the length of ".conf": "nord.conf" gives "nord", while a file called just ".conf"
    // keeps its name.
    return file.size() > 5 ? file.substr(0, file.size() - 5) : file;
}

// Key of a line for the migration: the trimmed text before the first "=",
// or the whole trimmed line.
std::string lineKey(const std::string &line) {
    // A commented-out "#sel = red" has the key "#sel", so it does not count as the role "sel" and
    // migration appends that one.
    return trimStr(line.substr(0, line.find('=')));
}

} // namespace

void writeThemeFile(const std::string &dir, const BuiltinDef &def) {
    std::string out;
    out.append("# tarn theme: ").append(def.name).append("\n");
    out.append(kVersionLine).append("\n");
    out += "# Each role is a color spec: \"fg\" or \"fg:bg\".\n";
    out += "# \"background\" / \"foreground\" set the default background / text\n";
    out += "# color for every role that does not override it.\n";
    out += "# Colors: black red green yellow blue magenta cyan white default, or 0-255.\n";
    // Written only when set, since a missing line already means that the theme has no default of
    // its own.
    if (auto it = def.colors.find("background"); it != def.colors.end())
        out.append("background = ").append(it->second).append("\n");
    if (auto it = def.colors.find("foreground"); it != def.colors.end())
        out.append("foreground = ").append(it->second).append("\n");
    for (int i = 0; i < kRoleCount; ++i) {
        auto it = def.colors.find(kRoles[i]);
        out.append(kRoles[i]).append(" = ");
        if (it != def.colors.end())
            out.append(it->second);
        else
            out.append(kDefaults[i]);
        out.append("\n");
    }
    std::string path = dir + "/" + def.name + ".conf";
    std::string error;
    writeFileAtomic(path, out, fileModeOrDefault(path), error);
}

// This order becomes the order of the theme list, and so the one cycleTheme steps through.
// Capitals come before small letters.
std::vector<std::string> listThemeFiles(const std::string &dir) {
    std::vector<std::string> names = listFiles(dir, ".conf");
    std::sort(names.begin(), names.end()); // char_traits<char> compares bytes as unsigned
    return names;
}

// A comment line that records the format version ("# version: 3"). An
// entry whose value happens to contain "version:" is not one.
static bool isVersionLine(const std::string &line) {
    const std::string t = trimStr(line);
    if (t.empty() || t[0] != '#') return false;
    // Searching backwards from position 0 can match only at the start, so "# my version: 3" is not
    // a version line.
    return trimStr(t.substr(1)).rfind("version:", 0) == 0;
}

// Existing entries are kept and only missing roles are added at the end, so a second run finds
// nothing to do. A file that cannot be read is left alone.
void migrateThemeFile(const std::string &dir, const std::string &file) {
    std::string path = dir + "/" + file;
    std::vector<std::string> lines;
    if (!readLines(path, lines)) return;
    const BuiltinDef *def = findBuiltin(themeNameOf(file));

    std::set<std::string> present;
    bool hasVersion = false;
    for (const std::string &line : lines) {
        std::string key = lineKey(line);
        if (!key.empty()) present.insert(key);
        if (isVersionLine(line)) hasVersion = true;
    }

    bool changed = false;
    for (int i = 0; i < kRoleCount; ++i) {
        if (present.count(kRoles[i])) continue;
        std::string value = kDefaults[i];
        // at() finds every role here because themeColors fills them all in.
        if (def) value = def->colors.at(kRoles[i]);
        lines.push_back(std::string(kRoles[i]) + " = " + value);
        changed = true;
    }
    // A file without a version line is not given one.
    if (hasVersion) {
        for (std::string &line : lines) {
            if (isVersionLine(line) && line != kVersionLine) {
                line = kVersionLine;
                changed = true;
            }
        }
    }
    // A file that is already up to date is not rewritten.
    if (!changed) return;
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    std::string error;
    writeFileAtomic(path, text, fileModeOrDefault(path), error);
}

bool readThemeFile(const std::string &dir, const std::string &file, Theme &out) {
    std::vector<std::string> lines;
    if (!readLines(dir + "/" + file, lines)) return false;
    out.name = themeNameOf(file);
    // Clears first, so a reused Theme keeps nothing from an earlier file.
    out.colors.clear();
    for (const std::string &line : lines) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trimStr(line.substr(0, eq));
        std::string value = trimStr(line.substr(eq + 1));
        // An entry like "sel =" is dropped, and themePairs then uses the role's default. Migration
        // still counts it as present and adds no line.
        if (key.empty() || value.empty()) continue;
        // If a key occurs twice, the later line wins.
        out.colors[key] = value;
    }
    // Files from before "active" existed called the role "accent".
    if (!out.colors.count("active")) {
        if (auto it = out.colors.find("accent"); it != out.colors.end()) {
            out.colors["active"] = it->second;
            out.colors.erase(it);
        }
    }
    return true;
}

// The order matters: missing files are written first, then all are migrated, then loaded, so
// loading sees the completed files.
void initThemes(ThemeList &list) {
    std::string dir = themesDir();
    makeDirs(dir);
    for (const BuiltinDef &def : builtinThemes()) {
        std::string path = dir + "/" + def.name + ".conf";
        // An existing file is never replaced here, so the user's edits survive; a deleted built-in
        // file comes back on the next call.
        if (!fileExists(path)) writeThemeFile(dir, def);
    }
    for (const std::string &file : listThemeFiles(dir)) migrateThemeFile(dir, file);

    list.themes.clear();
    // Starts from an empty list, so calling this again reloads the themes instead of doubling
    // them.
    for (const std::string &file : listThemeFiles(dir)) {
        Theme theme;
        if (!readThemeFile(dir, file, theme) || theme.colors.empty()) continue;
        list.themes.push_back(std::move(theme));
    }
    list.index = 0;
    for (size_t i = 0; i < list.themes.size(); ++i) {
        if (list.themes[i].name == "default") {
            list.index = i;
            return;
        }
    }
    // Reached when no loaded theme is called "default", for instance if the folder cannot be
    // written. The list thus always ends up with a current theme, here one made of the plain role
    // defaults.
    list.themes.push_back({"default", themeColors({})});
    list.index = list.themes.size() - 1;
}

} // namespace ui
