// Texts of the header row and the footer row. Both are made of whole
// fields: when the screen is too narrow, the least important fields are
// left out rather than cut in the middle.
#pragma once

#include <string>
#include <vector>

#include "metrics/model_fwd.h"
#include "ui/view_state.h"

// What the footer reports about the network roles; the terminal loop fills
// it from the role objects before each frame.
struct FooterStatus {
    bool serving = false;
    int port = 0;
    bool pushing = false;
    bool pushOk = true;
    std::string pushError;
};

// Header fields of a sample, most important first: "tarn@host", uptime,
// load averages, tasks, the clock text. utilisation: the load figures are
// CPU utilisation averages in percent and are labelled as such.
std::vector<std::string> headerFields(const SysMetrics &m, const std::string &host,
                                      const std::string &clock, bool utilisation = false);
// Header fields while a remote view has not received any data yet: the host
// and a notice instead of figures.
std::vector<std::string> waitingHeaderFields(const std::string &host);
// Lays the fields out for a screen W wide, three blanks apart, and ends the
// row with "  [themeName]" one column before the edge when that fits. Fields
// are dropped from the end until the rest fits; only the first field is cut
// when it alone is too long. The result is W - 1 bytes (0 when W < 1).
std::string fitHeader(const std::vector<std::string> &fields, const std::string &themeName, int W);
// fitHeader(headerFields(...)).
std::string headerText(const SysMetrics &m, const std::string &host, const std::string &clock,
                       const std::string &themeName, int W);

// Footer text for a screen W wide (at most W - 1 bytes): the focused panel,
// then the network indicators, then as many key hints as still fit (the
// least useful hints go first).
std::string footerText(Focus focus, bool remote, const std::string &remoteHost,
                       const FooterStatus &st, int W);
