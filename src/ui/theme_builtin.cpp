// The twelve built-in theme definitions. They only seed the theme files;
// at run time the themes come from those files.
#include "ui/theme.h"

namespace ui {

namespace {

// A built-in theme in short form, holding just its differences from kDefaults. builtinThemes
// expands each one into a BuiltinDef with every role filled in, which is what the theme files are
// written from.
struct BuiltinSource {
    // Also the stem of the theme's file: writeThemeFile adds ".conf" to it, and migrateThemeFile
    // strips that again to find the definition. It must therefore work as a file name and be
    // unique, since findBuiltin stops at the first match. The pointer itself is carried over into
    // BuiltinDef, so it has to point to text that lasts, such as a string literal.
    const char *name;
    // Keys must be spelled as in kRoles, or be "background" or "foreground". Nothing checks this:
    // themeColors would store a misspelt key beside the real role, which keeps its default, and
    // writeThemeFile would not write the stray key. If a key is given twice, the later pair wins.
    std::vector<std::pair<std::string, std::string>> keys; // only what the theme sets
};

// The order of the entries sets the order in which missing files are written, not the order in
// which themes cycle; that comes from the sorted file names.
const std::vector<BuiltinSource> &builtinSources() {
    // What an entry leaves out comes from kDefaults, so "default" with no keys is exactly that
    // table, and "ocean" gets "blue" for "mem_buf". The defaults of the five "sel_" roles have a
    // white background, which suits a "sel" of "black:white"; a theme with another selection
    // background, such as "dark" with 236, has to set those roles too. A spec without a colon
    // takes the theme's background, so "cpu_idle" as "234" in "solarized" is drawn in the
    // background colour itself.
    static const std::vector<BuiltinSource> kSources = {
        {"default", {}},
        {"dark",
         {{"background", "black"},
          {"header", "white:236"},
          {"dim", "cyan"},
          {"active", "cyan"},
          {"cpu_user", "cyan"},
          {"cpu_nice", "green"},
          {"cpu_sys", "magenta"},
          {"cpu_irq", "cyan"},
          {"cpu_soft", "yellow"},
          {"cpu_steal", "magenta"},
          {"cpu_idle", "black"},
          {"gpu_label", "cyan"},
          {"gpu_bar", "cyan"},
          {"sel", "white:236"},
          {"sel_rx", "cyan:236"},
          {"sel_tx", "yellow:236"},
          {"sel_ok", "green:236"},
          {"sel_warn", "yellow:236"},
          {"sel_crit", "red:236"}}},
        {"light", {{"background", "white"},   {"foreground", "black"}, {"text", "black"},
                   {"dim", "blue"},           {"active", "magenta"},   {"header", "white:25"},
                   {"cpu_user", "22"},        {"cpu_nice", "25"},      {"cpu_sys", "124"},
                   {"cpu_irq", "90"},         {"cpu_soft", "30"},      {"cpu_steal", "90"},
                   {"cpu_idle", "white"},     {"mem_ok", "22"},        {"mem_warn", "178"},
                   {"mem_crit", "124"},       {"mem_buf", "25"},       {"mem_cache", "178"},
                   {"gpu_label", "90"},       {"gpu_bar", "22"},       {"sel", "white:69"},
                   {"sel_rx", "cyan:69"},     {"sel_tx", "yellow:69"}, {"sel_ok", "cyan:69"},
                   {"sel_warn", "yellow:69"}, {"sel_crit", "red:69"}}},
        {"solarized",
         {{"background", "234"}, {"text", "245"},      {"dim", "241"},      {"active", "136"},
          {"header", "230:33"},  {"cpu_user", "64"},   {"cpu_nice", "33"},  {"cpu_sys", "160"},
          {"cpu_irq", "125"},    {"cpu_soft", "37"},   {"cpu_steal", "61"}, {"cpu_idle", "234"},
          {"mem_ok", "64"},      {"mem_warn", "136"},  {"mem_crit", "160"}, {"mem_buf", "33"},
          {"mem_cache", "136"},  {"gpu_label", "125"}, {"gpu_bar", "64"},   {"sel", "254:33"},
          {"sel_rx", "64:33"},   {"sel_tx", "136:33"}, {"sel_ok", "64:33"}, {"sel_warn", "136:33"},
          {"sel_crit", "160:33"}}},
        {"nord",
         {{"background", "237"}, {"text", "254"},      {"dim", "109"},       {"active", "110"},
          {"header", "254:67"},  {"cpu_user", "109"},  {"cpu_nice", "110"},  {"cpu_sys", "167"},
          {"cpu_irq", "175"},    {"cpu_soft", "143"},  {"cpu_steal", "175"}, {"cpu_idle", "237"},
          {"mem_ok", "108"},     {"mem_warn", "179"},  {"mem_crit", "167"},  {"mem_buf", "110"},
          {"mem_cache", "143"},  {"gpu_label", "109"}, {"gpu_bar", "110"},   {"sel", "254:67"}}},
        {"gruvbox",
         {{"background", "235"}, {"text", "223"},      {"dim", "138"},       {"active", "214"},
          {"header", "223:238"}, {"cpu_user", "142"},  {"cpu_nice", "108"},  {"cpu_sys", "167"},
          {"cpu_irq", "175"},    {"cpu_soft", "214"},  {"cpu_steal", "208"}, {"cpu_idle", "235"},
          {"mem_ok", "142"},     {"mem_warn", "214"},  {"mem_crit", "167"},  {"mem_buf", "108"},
          {"mem_cache", "214"},  {"gpu_label", "175"}, {"gpu_bar", "108"},   {"sel", "223:238"}}},
        {"monokai",
         {{"background", "235"}, {"text", "231"},      {"dim", "242"},       {"active", "148"},
          {"header", "231:236"}, {"cpu_user", "148"},  {"cpu_nice", "81"},   {"cpu_sys", "197"},
          {"cpu_irq", "141"},    {"cpu_soft", "81"},   {"cpu_steal", "208"}, {"cpu_idle", "235"},
          {"mem_ok", "148"},     {"mem_warn", "228"},  {"mem_crit", "197"},  {"mem_buf", "81"},
          {"mem_cache", "228"},  {"gpu_label", "141"}, {"gpu_bar", "81"},    {"sel", "231:236"}}},
        {"ocean",
         {{"background", "17"},
          {"text", "white"},
          {"dim", "cyan"},
          {"active", "yellow"},
          {"header", "white:33"},
          {"cpu_user", "green"},
          {"cpu_nice", "cyan"},
          {"cpu_sys", "red"},
          {"cpu_irq", "magenta"},
          {"cpu_soft", "cyan"},
          {"cpu_steal", "magenta"},
          {"cpu_idle", "17"},
          {"mem_ok", "green"},
          {"mem_warn", "yellow"},
          {"mem_crit", "red"},
          {"gpu_label", "cyan"},
          {"gpu_bar", "green"},
          {"sel", "black:white"}}},
        {"forest", {{"background", "234"},    {"header", "white:22"},  {"dim", "green"},
                    {"active", "green:235"},  {"cpu_user", "green"},   {"cpu_nice", "cyan"},
                    {"cpu_sys", "yellow"},    {"cpu_irq", "201"},      {"cpu_soft", "blue"},
                    {"cpu_steal", "magenta"}, {"cpu_idle", "235"},     {"mem_ok", "green"},
                    {"mem_warn", "yellow"},   {"mem_crit", "red"},     {"gpu_label", "cyan"},
                    {"gpu_bar", "cyan"},      {"sel", "118:235"},      {"sel_rx", "cyan:235"},
                    {"sel_tx", "yellow:235"}, {"sel_ok", "green:235"}, {"sel_warn", "yellow:235"},
                    {"sel_crit", "red:235"}}},
        {"midnight",
         {{"background", "61"},
          {"text", "white"},
          {"dim", "magenta"},
          {"active", "magenta"},
          {"header", "white:126"},
          {"cpu_user", "green"},
          {"cpu_nice", "cyan"},
          {"cpu_sys", "red"},
          {"cpu_irq", "magenta"},
          {"cpu_soft", "cyan"},
          {"cpu_steal", "magenta"},
          {"cpu_idle", "61"},
          {"mem_ok", "green"},
          {"mem_warn", "yellow"},
          {"mem_crit", "red"},
          {"gpu_label", "magenta"},
          {"gpu_bar", "cyan"},
          {"sel", "black:white"}}},
        {"mono",
         {{"background", "black"},    {"text", "white"},         {"dim", "white"},
          {"active", "white"},        {"header", "white:black"}, {"cpu_user", "white"},
          {"cpu_nice", "white"},      {"cpu_sys", "white"},      {"cpu_irq", "white"},
          {"cpu_soft", "white"},      {"cpu_steal", "white"},    {"cpu_idle", "black"},
          {"mem_ok", "white"},        {"mem_warn", "white"},     {"mem_crit", "white"},
          {"mem_buf", "white"},       {"mem_cache", "white"},    {"gpu_label", "white"},
          {"gpu_bar", "white"},       {"sel", "black:white"},    {"sel_rx", "white:black"},
          {"sel_tx", "white:black"},  {"sel_ok", "white:black"}, {"sel_warn", "white:black"},
          {"sel_crit", "white:black"}}},
        {"matrix",
         {{"background", "black"},    {"text", "green"},         {"dim", "green"},
          {"active", "green"},        {"header", "black:green"}, {"cpu_user", "green"},
          {"cpu_nice", "green"},      {"cpu_sys", "green"},      {"cpu_irq", "green"},
          {"cpu_soft", "green"},      {"cpu_steal", "green"},    {"cpu_idle", "black"},
          {"mem_ok", "green"},        {"mem_warn", "green"},     {"mem_crit", "green"},
          {"mem_buf", "green"},       {"mem_cache", "green"},    {"gpu_label", "green"},
          {"gpu_bar", "green"},       {"sel", "green:black"},    {"sel_rx", "green:black"},
          {"sel_tx", "green:black"},  {"sel_ok", "green:black"}, {"sel_warn", "green:black"},
          {"sel_crit", "green:black"}}},
    };
    return kSources;
}

} // namespace

// Guarantees that each definition holds all the roles, whatever its source sets. migrateThemeFile
// relies on this when it looks roles up with at(), which throws on a missing key.
const std::vector<BuiltinDef> &builtinThemes() {
    // A function-local static: constructed once, thread-safely, on first use.
    static const std::vector<BuiltinDef> kBuiltins = [] {
        std::vector<BuiltinDef> defs;
        // For "dark", themeColors starts with the 25 defaults and writes 19 pairs over them.
        // Eighteen replace a role and "background" is added, giving 26 entries; "screen", "text"
        // and the five "mem_" roles keep their defaults.
        for (const BuiltinSource &src : builtinSources())
            defs.push_back({src.name, themeColors(src.keys)});
        return defs;
    }();
    // The vector is const and lives until the program ends, so references to it and pointers to
    // its elements stay valid for callers to keep while the program runs.
    return kBuiltins;
}

// A plain scan in source order, exact and case-sensitive. The name comes without ".conf", as
// themeNameOf returns it.
const BuiltinDef *findBuiltin(const std::string &name) {
    // The loop variable must stay a reference: its address is returned, and a copy would be gone
    // once the loop ends. The comparison is by text, because one side is a std::string.
    for (const BuiltinDef &def : builtinThemes())
        if (name == def.name) return &def;
    // An ordinary result, not an error: a theme file the user added has no built-in definition,
    // and migrateThemeFile then fills its missing roles from kDefaults.
    return nullptr;
}

} // namespace ui
