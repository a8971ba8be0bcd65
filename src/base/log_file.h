// What the debug log needs from the platform (base/platform/<os>/): the
// log file and the local time.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

// Opens the log for writing, truncating it: "tarn.log" in the current
// folder, else in the temporary folder, there without following a symlink
// (the folder is shared with other users). path receives the name opened.
// Null when neither can be opened.
FILE *openLogFile(std::string &path);

// Local broken-down time of t and the offset of local time from UTC in
// seconds (east positive). False (tm and offset zero) when it is unknown.
bool localTime(std::time_t t, std::tm &tm, long &utcOffset);
