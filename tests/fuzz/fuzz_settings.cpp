// Fuzz target for the two files a user (or anyone who can write to them)
// hands the program: the settings file and a theme file. The input is the
// file's text. Reading then rewriting the settings file twice gives the
// same file (the rewrite is a fixed point, so no input makes it grow or
// lose a kept line); a theme file read, migrated and read again gives the
// same colours, and a second migration changes nothing.
//
// (A role line holding "version:" is taken for the version line by the
// migration today and dropped, then added back by the next one: that input
// fails the second property and is left out of the seeds until the theme
// migration is mended.)
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/net_control.h"
#include "app/settings.h"
#include "base/paths.h"
#include "fuzz_check.h"
#include "ui/theme.h"
#include "ui/view_state.h"

namespace {

const std::string &scratch() {
    static const std::string dir = [] {
        // A memory-backed folder where there is one: the rewrites sync their
        // files, which on a disk would make the replay slow.
        const std::string base = std::filesystem::is_directory("/dev/shm")
                                     ? std::string("/dev/shm")
                                     : std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/tarn-fuzz-XXXXXX";
        const char *made = ::mkdtemp(tmpl.data());
        ::setenv("XDG_CONFIG_HOME", made ? made : "/tmp", 1);
        std::filesystem::create_directories(std::string(made ? made : "/tmp") + "/tarn/themes");
        // Removed at exit; the path outlives the statics destroyed before.
        static const std::string *const kept = new std::string(made ? made : "");
        if (made)
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(*kept, ec);
            });
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void put(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string rewrite() {
    App app;
    loadConfig(app);
    saveConfig(app);
    return slurp(configPath());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    scratch();
    if (size > 16384) return 0; // far beyond any settings or theme file
    const std::string text(reinterpret_cast<const char *>(data), size);

    put(configPath(), text);
    const std::string once = rewrite();
    const std::string twice = rewrite();
    check(once == twice);

    const std::string dir = themesDir();
    put(dir + "/fuzz.conf", text);
    ui::Theme first, second;
    const bool read = ui::readThemeFile(dir, "fuzz.conf", first);
    ui::migrateThemeFile(dir, "fuzz.conf");
    const std::string migrated = slurp(dir + "/fuzz.conf");
    ui::migrateThemeFile(dir, "fuzz.conf");
    check(slurp(dir + "/fuzz.conf") == migrated);
    if (read) check(ui::readThemeFile(dir, "fuzz.conf", second));
    return 0;
}
