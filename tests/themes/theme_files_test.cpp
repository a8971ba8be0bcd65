/*
 * Runs the theme file functions against a per-test config folder and compares file text, loaded
 * colors and file metadata. Some tests call one step directly, such as migrateThemeFile or
 * readThemeFile. Others call initThemes, which acts as a program start: absent built-in files are
 * written, files that lack roles get them appended, and the result is loaded into the list in file
 * order. A prepared file must be written before that call, because migration runs ahead of
 * reading. The fixture holds the folder and the list, and its helpers look up themes and paths in
 * them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "support/config_dir.h"
#include "ui/theme.h"

namespace {

class ThemeFiles : public ::testing::Test {
protected:
    std::string file(const std::string &name) const { return dir.themeDir() + "/" + name; }
    // The pointer refers into list.themes, so it must not be kept across another initThemes call,
    // which fills that list again. Null means that no loaded theme has this name.
    const ui::Theme *loaded(const std::string &name) const {
        for (const ui::Theme &t : list.themes)
            if (t.name == name) return &t;
        return nullptr;
    }
    // Names come in list order with duplicates kept, so comparing them with a sorted vector checks
    // the order and the absence of extra themes at once.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const ui::Theme &t : list.themes) out.push_back(t.name);
        return out;
    }

    ScopedConfigDir dir;
    ui::ThemeList list;
};

TEST_F(ThemeFiles, FirstStartWritesTwelveFilesAndLoadsThemInNameOrder) {
    ui::initThemes(list);
    std::vector<std::string> expected = {"dark",    "default", "forest",   "gruvbox",
                                         "light",   "matrix",  "midnight", "mono",
                                         "monokai", "nord",    "ocean",    "solarized"};
    EXPECT_EQ(names(), expected);
    // In name order "default" sits at index 1, right after "dark", so the current theme is not
    // simply the first one.
    EXPECT_EQ(list.index, 1u);
    EXPECT_EQ(ui::currentThemeName(list), "default");
    EXPECT_EQ(ui::listThemeFiles(dir.themeDir()).size(), 12u);
    // What is loaded is what the built-in definitions say.
    for (const ui::BuiltinDef &def : ui::builtinThemes()) {
        const ui::Theme *t = loaded(def.name);
        ASSERT_NE(t, nullptr) << def.name;
        // The whole maps are compared, so a missing or additional key fails just like a wrong
        // value.
        EXPECT_EQ(t->colors, def.colors) << def.name;
    }
}

TEST_F(ThemeFiles, BuiltinFileLayout) {
    // initThemes does not run in this test, so the folder is made by hand before a file is written
    // into it.
    std::filesystem::create_directories(dir.themeDir());
    ui::writeThemeFile(dir.themeDir(), *ui::findBuiltin("light"));
    std::string text = readWholeFile(file("light.conf"));
    std::string head =
        "# tarn theme: light\n"
        "# version: 5\n"
        "# Each role is a color spec: \"fg\" or \"fg:bg\".\n"
        "# \"background\" / \"foreground\" set the default background / text\n"
        "# color for every role that does not override it.\n"
        "# Colors: black red green yellow blue magenta cyan white default, or 0-255.\n"
        "background = white\n"
        "foreground = black\n"
        "screen = default\n"
        "header = white:25\n"
        "text = black\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Six comment lines, then background and foreground, then one line for each of the 25 roles
    // make 33 line ends.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6 + 2 + 25);
    const std::string tail = "\nsel_warn = yellow:69\nsel_crit = red:69\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // A theme without background or foreground writes neither line.
    ui::writeThemeFile(dir.themeDir(), *ui::findBuiltin("nord"));
    std::string nord = readWholeFile(file("nord.conf"));
    // nord sets a background but no foreground. The search for the second starts with a line end
    // because the header comment also contains the word foreground, in quotes.
    EXPECT_NE(nord.find("background = 237\n"), std::string::npos);
    EXPECT_EQ(nord.find("\nforeground"), std::string::npos);
}

TEST_F(ThemeFiles, OldBuiltinFileGainsMissingRolesAndVersionLine) {
    std::string old = "# tarn theme: dark\n# version: 3\nbackground = black\nheader = "
                      "white:236\nsel = white:236\n";
    writeWholeFile(file("dark.conf"), old);
    ui::migrateThemeFile(dir.themeDir(), "dark.conf");
    std::string text = readWholeFile(file("dark.conf"));
    EXPECT_EQ(text.find("# version: 3"), std::string::npos);
    EXPECT_EQ(text.substr(0, 33), "# tarn theme: dark\n# version: 5\nb");
    // Missing roles take the built-in theme's values, not the role defaults.
    EXPECT_NE(text.find("\nsel_ok = green:236\n"), std::string::npos);
    EXPECT_NE(text.find("\nsel_warn = yellow:236\n"), std::string::npos);
    EXPECT_NE(text.find("\nsel_crit = red:236\n"), std::string::npos);
    EXPECT_NE(text.find("\ncpu_user = cyan\n"), std::string::npos);
    // The lines already there stay, once.
    EXPECT_EQ(text.find("sel = white:236"), text.rfind("sel = white:236"));
}

struct VersionLineCase {
    const char *line;
    bool isVersion; // rewritten to the current version line
};

// A version line is a "#", optional blanks before and after it, and then "version:" at once. The
// word further along in a comment, in a role's value or without the "#" does not count.
TEST_F(ThemeFiles, OnlyTheVersionCommentIsTheVersionLine) {
    const VersionLineCase cases[] = {
        {"# version: 3", true},
        {"#version: 4", true},
        {"  #  version: 2", true},
        {"text = 196 version:", false},
        {"# the version: field below is ours", false},
        {"version: 3", false},
    };
    for (const VersionLineCase &c : cases) {
        SCOPED_TRACE(c.line);
        // Every role present, so nothing is appended.
        std::string full = "# version: 5\n";
        // The text role is left out here because the line after the tested one supplies it. The
        // tested line thus stands between role lines and not at the top of the file.
        for (int i = 0; i < ui::kRoleCount; ++i)
            if (std::string(ui::kRoles[i]) != "text") full += std::string(ui::kRoles[i]) + " = 1\n";
        const std::string before = full + c.line + "\ntext = 196\n";
        writeWholeFile(file("mine.conf"), before);
        // The second run must find nothing left to do, so a migration that changes its own output
        // would show up here.
        for (int run = 0; run < 2; ++run) ui::migrateThemeFile(dir.themeDir(), "mine.conf");
        const std::string after = readWholeFile(file("mine.conf"));
        // The file already starts with a current version line, so the tested line is a second one.
        // It is rewritten where it stands and is not merged with the first.
        if (c.isVersion)
            EXPECT_EQ(after, full + "# version: 5\ntext = 196\n");
        else
            EXPECT_EQ(after, before) << "the line is kept as it is";
    }
    // The user's role line that mentions "version:" survives two starts.
    std::string withRole = "# version: 5\ntext = 196 version:\n";
    writeWholeFile(file("mine.conf"), withRole);
    ui::migrateThemeFile(dir.themeDir(), "mine.conf");
    ui::migrateThemeFile(dir.themeDir(), "mine.conf");
    const std::string text = readWholeFile(file("mine.conf"));
    // Only the start is compared, because this file lacks the other roles and the migration
    // appends them below.
    EXPECT_EQ(text.substr(0, withRole.size()), withRole);
    EXPECT_EQ(text.find("text = white"), std::string::npos) << "no second text line";
}

TEST_F(ThemeFiles, UserFileGainsRoleDefaultsAndKeepsItsEdits) {
    // The last line has no line end on purpose. The migration has to add one before it appends, or
    // the first new role would be glued to "201".
    writeWholeFile(file("mine.conf"), "background = 17\ntext = 201");
    ui::initThemes(list);
    std::string text = readWholeFile(file("mine.conf"));
    EXPECT_EQ(text.substr(0, 27), "background = 17\ntext = 201\n");
    EXPECT_NE(text.find("\nheader = white:blue\n"), std::string::npos);
    EXPECT_EQ(text.find("version"), std::string::npos); // no version line is invented
    // One of the 25 roles, text, is already there, so 24 lines are added to the two of the user.
    // background is not counted among the roles.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 24);
    const ui::Theme *mine = loaded("mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->colors.at("background"), "17");
    EXPECT_EQ(mine->colors.at("text"), "201");
    EXPECT_EQ(mine->colors.at("sel"), "black:white");
    EXPECT_EQ(names().front(), "dark");
    EXPECT_EQ(names()[7], "mine"); // between midnight and mono
}

TEST_F(ThemeFiles, UpToDateFilesAreNotRewritten) {
    ui::initThemes(list);
    struct stat before {};
    ASSERT_EQ(::stat(file("gruvbox.conf").c_str(), &before), 0);
    // An edit to a built-in theme survives later starts.
    std::string edited = readWholeFile(file("gruvbox.conf")) + "text = 1\n";
    writeWholeFile(file("gruvbox.conf"), edited);
    // The baseline is taken again after the edit, since writing the file may itself change what
    // stat reports.
    ASSERT_EQ(::stat(file("gruvbox.conf").c_str(), &before), 0);
    ui::initThemes(list);
    struct stat after {};
    ASSERT_EQ(::stat(file("gruvbox.conf").c_str(), &after), 0);
    // A rewrite that renames a new file over the old one would change the inode, which the text
    // comparison below could not tell.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(readWholeFile(file("gruvbox.conf")), edited);
    // The file now has two text lines, its own and the appended one.
    EXPECT_EQ(loaded("gruvbox")->colors.at("text"), "1"); // the later line wins
}

TEST_F(ThemeFiles, LineSyntax) {
    // Blanks, tabs and a carriage return around key and value are trimmed. Lines with an empty
    // key, an empty value or no equals sign are skipped. The split is at the first "=", so "sel =
    // a=b" gives "a=b", and an unknown key is kept.
    writeWholeFile(file("x.conf"), "  cpu_user  =\tgreen \r\n"
                                   "=red\n"
                                   "text =\n"
                                   "no equals sign\n"
                                   "sel = a=b\n"
                                   "mystery = 5\n");
    ui::Theme t;
    ASSERT_TRUE(ui::readThemeFile(dir.themeDir(), "x.conf", t));
    EXPECT_EQ(t.name, "x");
    std::map<std::string, std::string> expected = {
        {"cpu_user", "green"}, {"sel", "a=b"}, {"mystery", "5"}};
    // readThemeFile reports just what the file says. Role defaults do not appear here, because no
    // migration has run.
    EXPECT_EQ(t.colors, expected);
    EXPECT_FALSE(ui::readThemeFile(dir.themeDir(), "absent.conf", t));
}

// A lone accent is moved to active: the key accent disappears. If the file has both, active keeps
// its own value and accent stays in the map as an ordinary key.
TEST_F(ThemeFiles, AccentStandsInForActive) {
    struct Case {
        const char *text;
        const char *active; // nullptr: no active key
        bool accentKept;
    } cases[] = {
        {"accent = 214\n", "214", false},
        {"accent = 214\nactive = 5\n", "5", true},
        {"active = 5\n", "5", false},
        {"text = 1\n", nullptr, false},
    };
    for (const auto &c : cases) {
        writeWholeFile(file("legacy.conf"), c.text);
        ui::Theme t;
        ASSERT_TRUE(ui::readThemeFile(dir.themeDir(), "legacy.conf", t));
        if (c.active) {
            EXPECT_EQ(t.colors["active"], c.active) << c.text;
        } else {
            EXPECT_FALSE(t.colors.count("active")) << c.text;
        }
        EXPECT_EQ(t.colors.count("accent") != 0, c.accentKept) << c.text;
    }
    // Through a normal start the migration has appended "active" first, and
    // that line wins over "accent".
    writeWholeFile(file("legacy.conf"), "accent = 214\n");
    // The migration sees no active line and appends the default, yellow. By the time the file is
    // read both keys exist, so 214 is not carried over as it was in the direct reads above.
    ui::initThemes(list);
    EXPECT_EQ(loaded("legacy")->colors.at("active"), "yellow");
}

TEST_F(ThemeFiles, CommentOnlyFileBecomesADefaultsTheme) {
    writeWholeFile(file("blank.conf"), "# nothing here\n");
    writeWholeFile(file("empty.conf"), "");
    // The name ends in .conf, so only a check of the file type can keep this folder out of the
    // list.
    std::filesystem::create_directories(file("dir.conf"));
    ui::initThemes(list);
    ASSERT_NE(loaded("blank"), nullptr);
    // With no colors given, themeColors returns the plain defaults. The migrated file must read
    // back as exactly that map.
    auto colors = ui::themeColors({});
    EXPECT_EQ(loaded("blank")->colors, colors);
    // An empty file gains the role lines too; a folder is never a theme.
    ASSERT_NE(loaded("empty"), nullptr);
    EXPECT_EQ(loaded("dir"), nullptr);
}

TEST_F(ThemeFiles, DeletedDefaultComesBackAndIsCurrent) {
    ui::initThemes(list);
    ASSERT_EQ(::unlink(file("default.conf").c_str()), 0);
    ui::initThemes(list);
    EXPECT_TRUE(std::filesystem::exists(file("default.conf")));
    EXPECT_EQ(ui::currentThemeName(list), "default");
    // Twelve and not 24: a second start replaces the contents of the list instead of adding to
    // them.
    EXPECT_EQ(list.themes.size(), 12u);
}

TEST_F(ThemeFiles, UnwritableFolderStillLeavesADefaultTheme) {
    // The per-user folder sits below a regular file, so nothing can be created.
    writeWholeFile(dir.root() + "/blocker", "x");
    ::setenv("XDG_CONFIG_HOME", (dir.root() + "/blocker").c_str(), 1);
    // Creating a folder below a regular file fails even for root, which permission bits alone
    // would not ensure. The start must then fall back to one theme held in memory.
    ui::initThemes(list);
    ASSERT_EQ(list.themes.size(), 1u);
    EXPECT_EQ(list.themes[0].name, "default");
    EXPECT_EQ(list.themes[0].colors, ui::themeColors({}));
    EXPECT_EQ(ui::currentThemeName(list), "default");
}

TEST_F(ThemeFiles, ListingIsByteOrderedConfFilesOnly) {
    for (const char *n :
         {"b.conf", "B.conf", "a.conf", "a.conf.bak", "notes.txt", "_x.conf", "\xc3\xa9.conf"})
        writeWholeFile(file(n), "text = red\n");
    // Bytes compare as unsigned: "B" is 0x42, "_" 0x5f, "a" 0x61 and the first byte of the last
    // name 0xc3, so it sorts last and not first.
    std::vector<std::string> expected = {"B.conf", "_x.conf", "a.conf", "b.conf", "\xc3\xa9.conf"};
    EXPECT_EQ(ui::listThemeFiles(dir.themeDir()), expected);
    EXPECT_TRUE(ui::listThemeFiles(dir.root() + "/missing").empty());
}

// Returns the permission bits without the file type. A file that cannot be examined gives 0, which
// matches neither mode expected below.
mode_t modeOf(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(ThemeFiles, RewritesKeepTheFileModeAndNewFilesFollowTheUmask) {
    writeWholeFile(file("mine.conf"), "text = red\n");
    ASSERT_EQ(::chmod(file("mine.conf").c_str(), 0640), 0);
    // The umask belongs to the whole process, so it is put back before the checks. Under 077 a
    // replacement file created the usual way would end up as 0600, so keeping 0640 takes an
    // explicit step.
    mode_t old = ::umask(077);
    ui::initThemes(list);
    ::umask(old);
    EXPECT_EQ(modeOf(file("mine.conf")), 0640u); // migrated, mode kept
    EXPECT_EQ(modeOf(file("dark.conf")), 0600u); // new, under umask 077
}

} // namespace
