/*
 * Turns a theme's text colour specs into numbered terminal colour pairs and keeps track of which
 * theme is current. Specs go from the colour map through themePairs, which parses them, fills gaps
 * from the theme's defaults and replaces colours beyond the terminal's count; applyTheme then
 * hands the result to the terminal. Role order ties it together, as one index serves kRoles,
 * kDefaults and the pair number less one. cycleTheme and selectTheme only move the index, while
 * nextTheme and chooseTheme also apply the theme and leave a mark that takeThemeChange reads and
 * clears.
 */
#include "ui/theme.h"

#include "ui/terminal.h"

namespace ui {

const std::array<const char *, kRoleCount> kRoles = {
    "screen",   "header",  "text",      "dim",       "active",   "cpu_user", "cpu_nice",
    "cpu_sys",  "cpu_irq", "cpu_soft",  "cpu_steal", "cpu_idle", "mem_ok",   "mem_warn",
    "mem_crit", "mem_buf", "mem_cache", "gpu_label", "gpu_bar",  "sel",      "sel_rx",
    "sel_tx",   "sel_ok",  "sel_warn",  "sel_crit",
};

// Matched to kRoles by position alone, so a role inserted there needs its spec at the same place
// here: index 19 is "sel" and "black:white".
const std::array<const char *, kRoleCount> kDefaults = {
    "default",     "white:blue",   "white",       "cyan",         "yellow",
    "green",       "blue",         "red",         "magenta",      "cyan",
    "magenta",     "black",        "green",       "yellow",       "red",
    "blue",        "yellow",       "magenta",     "green",        "black:white",
    "green:white", "yellow:white", "green:white", "yellow:white", "red:white",
};

namespace {

struct NamedColor {
    const char *name;
    int value;
};

// The eight basic colours, numbered 0-7 as terminals number them.
const NamedColor kColorNames[] = {
    {"black", 0}, {"red", 1},     {"green", 2}, {"yellow", 3},
    {"blue", 4},  {"magenta", 5}, {"cyan", 6},  {"white", 7},
};

// Splits a spec at its first ":"; the background part is empty without one.
void splitSpec(const std::string &spec, std::string &fg, std::string &bg) {
    // Only the first colon splits, so "red:blue:1" leaves "blue:1" as background, which parseColor
    // turns into -1.
    size_t colon = spec.find(':');
    if (colon == std::string::npos) {
        fg = spec;
        bg.clear();
    } else {
        fg = spec.substr(0, colon);
        bg = spec.substr(colon + 1);
    }
}

} // namespace

int parseColor(const std::string &part) {
    if (part.empty() || part == "default") return -1;
    for (const NamedColor &c : kColorNames)
        if (part == c.name) return c.value;
    // Digits only; leading zeros are allowed ("0255" is 255). The value stops
    // growing once it is past 255, so long texts cannot overflow it.
    int value = 0;
    for (char ch : part) {
        if (ch < '0' || ch > '9') return -1;
        // "99999" stops at 999 and is refused below; the loop still runs on to check the remaining
        // characters.
        if (value <= 255) value = value * 10 + (ch - '0');
    }
    return value <= 255 ? value : -1;
}

int resolveColor(int color, int colors, const ColorContentFn &content) {
    short r = 0, g = 0, b = 0;
    // With unknown content, colour 236 becomes 236 % 8 = 4, blue.
    if (!content(color, r, g, b)) return color % 8;
    int best = 0;
    // Contents run to 1000, so no distance exceeds 3,000,000 and the first readable colour always
    // beats this start value.
    long bestDist = 1L << 30;
    for (int i = 0; i < 8 && i < colors; ++i) {
        short ri = 0, gi = 0, bi = 0;
        if (!content(i, ri, gi, bi)) continue;
        long dr = ri - r, dg = gi - g, db = bi - b;
        long dist = dr * dr + dg * dg + db * db;
        // The strict comparison gives a tie to the lower colour number.
        if (dist < bestDist) {
            bestDist = dist;
            best = i;
        }
    }
    return best;
}

std::map<std::string, std::string>
themeColors(const std::vector<std::pair<std::string, std::string>> &pairs) {
    std::map<std::string, std::string> colors;
    for (int i = 0; i < kRoleCount; ++i) colors[kRoles[i]] = kDefaults[i];
    for (const auto &[key, value] : pairs) colors[key] = value;
    return colors;
}

std::array<ThemePair, kRoleCount> themePairs(const Theme &theme, int colors,
                                             const ColorContentFn &content) {
    std::string fgText, bgText;
    int bgDefault = -1, fgDefault = -1;
    if (auto it = theme.colors.find("background"); it != theme.colors.end()) {
        size_t colon = it->second.find(':');
        // "background" counts by its part after the colon, or whole without one: "white:17" and
        // "17" both give 17. "foreground" below uses the part before it.
        bgDefault =
            parseColor(colon == std::string::npos ? it->second : it->second.substr(colon + 1));
    }
    if (auto it = theme.colors.find("foreground"); it != theme.colors.end()) {
        size_t colon = it->second.find(':');
        fgDefault = parseColor(it->second.substr(0, colon));
    }
    std::array<ThemePair, kRoleCount> pairs;
    for (int i = 0; i < kRoleCount; ++i) {
        auto it = theme.colors.find(kRoles[i]);
        splitSpec(it != theme.colors.end() ? it->second : kDefaults[i], fgText, bgText);
        int fg = parseColor(fgText);
        int bg = parseColor(bgText);
        // A part written as "default" or not understood is -1 too, so it also takes the theme's
        // own default.
        if (fg < 0) fg = fgDefault;
        if (bg < 0) bg = bgDefault;
        // Comes after the defaults are filled in, so those are replaced as well when too high; -1
        // is below the count and passes through.
        if (fg >= colors) fg = resolveColor(fg, colors, content);
        if (bg >= colors) bg = resolveColor(bg, colors, content);
        pairs[i] = {fg, bg};
    }
    return pairs;
}

void applyTheme(Terminal &term, const ThemeList &list) {
    if (list.themes.empty()) return;
    const Theme &theme = list.themes[list.index < list.themes.size() ? list.index : 0];
    const auto content = [&term](int color, short &r, short &g, short &b) {
        return term.colorContent(color, r, g, b);
    };
    auto pairs = themePairs(theme, term.colorCount(), content);
    // Pair numbers start at 1 because curses reserves pair 0.
    for (int i = 0; i < kRoleCount; ++i) term.initPair(i + 1, pairs[i].fg, pairs[i].bg);
    // Pair 1 is the "screen" role, defined by the loop just above.
    term.background(1);
}

void cycleTheme(ThemeList &list) {
    if (list.themes.empty()) return;
    list.index = (list.index + 1) % list.themes.size();
}

void selectTheme(ThemeList &list, const std::string &name) {
    for (size_t i = 0; i < list.themes.size(); ++i) {
        if (list.themes[i].name == name) {
            list.index = i;
            return;
        }
    }
}

void nextTheme(Terminal &term, ThemeList &list) {
    const uint64_t before = list.index;
    cycleTheme(list);
    applyTheme(term, list);
    // With a single theme the index wraps to itself and nothing is marked. An earlier mark not yet
    // taken stays set.
    if (list.index != before) list.changed = true;
}

void chooseTheme(Terminal &term, ThemeList &list, const std::string &name) {
    const uint64_t before = list.index;
    selectTheme(list, name);
    applyTheme(term, list);
    if (list.index != before) list.changed = true;
}

bool takeThemeChange(ThemeList &list) {
    const bool changed = list.changed;
    list.changed = false;
    return changed;
}

std::string currentThemeName(const ThemeList &list) {
    if (list.themes.empty()) return "default";
    // Same fallback as applyTheme, so the name reported is that of the theme drawn.
    if (list.index >= list.themes.size()) return list.themes.front().name;
    return list.themes[list.index].name;
}

} // namespace ui
