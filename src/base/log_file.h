// What the debug log needs from the platform (base/platform/<os>/): where
// the log goes, the log file and the local time.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

// The folder of the log and the crash reports, without a final separator:
// the state folder (stateDir(), created with mode 0700 when missing, and
// used only when it is a folder of this user's), else the temporary folder.
std::string logFolder();

// Opens folder/NAME.log for writing, truncating it, without following a
// symlink (the temporary folder is shared with other users). A previous log
// of this user's is first kept as NAME.log.1, unless another running process
// still writes it: then this run writes folder/NAME-PID.log and leaves that
// one alone. path receives the name opened. Null when it cannot be opened.
FILE *openLogFile(const std::string &folder, const std::string &name, std::string &path);

// Local broken-down time of t and the offset of local time from UTC in
// seconds (east positive). False (tm and offset zero) when it is unknown.
bool localTime(std::time_t t, std::tm &tm, long &utcOffset);
