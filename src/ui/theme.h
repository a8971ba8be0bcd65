// Colour roles, the built-in themes, the theme list and theme files, and
// turning the current theme into curses colour pairs 1-25.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class Terminal;

inline constexpr int kRoleCount = 25;

// Role names in pair order: pair n is kRoles[n - 1].
extern const std::array<const char *, kRoleCount> kRoles;
// The colour spec each role uses when the current theme does not set it.
extern const std::array<const char *, kRoleCount> kDefaults;

// The format version written into theme files.
inline constexpr int kThemeVersion = 5;

struct Theme {
    std::string name;
    std::map<std::string, std::string> colors; // role/"background"/"foreground" -> spec
};

struct BuiltinDef {
    const char *name;
    std::map<std::string, std::string> colors; // all 25 roles, plus background/foreground if set
};

// One part of a colour spec: -1 for "not set", else a colour number 0..255.
int parseColor(const std::string &part);

// Red, green and blue content of a colour (0..1000 each), false when unknown.
using ColorContentFn = std::function<bool(int color, short &r, short &g, short &b)>;

// Replacement for a colour the terminal lacks: the nearest of the first eight
// colours by content, or color % 8 when its content is unknown.
int resolveColor(int color, int colors, const ColorContentFn &content);

// The 25 role defaults with each pair written over them in order.
std::map<std::string, std::string>
themeColors(const std::vector<std::pair<std::string, std::string>> &pairs);

// The twelve built-in definitions, built once.
const std::vector<BuiltinDef> &builtinThemes();
// The built-in definition of that name, or nullptr.
const BuiltinDef *findBuiltin(const std::string &name);

struct ThemePair {
    int fg = -1;
    int bg = -1;
};
// Foreground and background of pairs 1..25 (index 0 is pair 1) for a theme on
// a terminal with the given colour count.
std::array<ThemePair, kRoleCount> themePairs(const Theme &theme, int colors,
                                             const ColorContentFn &content);

// The theme list in load order and the index of the current theme.
struct ThemeList {
    std::vector<Theme> themes;
    uint64_t index = 0;
    // An action (nextTheme, chooseTheme) made another theme current since
    // the last takeThemeChange: whoever ran it owns the saved theme.
    bool changed = false;
};

// Defines pairs 1..25 of the terminal from the current theme and sets the
// window background.
void applyTheme(Terminal &term, const ThemeList &list);
// Next theme (wrapping) becomes current; does not apply it. Nothing without
// themes.
void cycleTheme(ThemeList &list);
// Makes the first theme with exactly that name current; does not apply it.
void selectTheme(ThemeList &list, const std::string &name);
// The actions on the theme: the theme key's (the next theme) and a
// relay's choice by name (nothing without such a theme). Both apply the
// theme to the terminal and mark a change when another theme became current.
void nextTheme(Terminal &term, ThemeList &list);
void chooseTheme(Terminal &term, ThemeList &list, const std::string &name);
// Whether an action changed the theme since the last call; clears the mark.
bool takeThemeChange(ThemeList &list);
// Name of the current theme, "default" without themes.
std::string currentThemeName(const ThemeList &list);

// Theme files: one "<name>.conf" per theme in the themes folder.
// Creates the folder, writes missing built-in files, migrates every file and
// loads them all in ascending name order into `list`; "default" becomes
// current.
void initThemes(ThemeList &list);
// Writes one built-in theme's file, replacing any old one (silently does
// nothing when it cannot be written).
void writeThemeFile(const std::string &dir, const BuiltinDef &def);
// Regular files of dir ending in ".conf", ascending byte-wise.
std::vector<std::string> listThemeFiles(const std::string &dir);
// Appends missing role lines and normalises the version line.
void migrateThemeFile(const std::string &dir, const std::string &file);
// Reads one theme file into a theme (legacy "accent" applied); false when
// it cannot be opened.
bool readThemeFile(const std::string &dir, const std::string &file, Theme &out);

} // namespace ui
