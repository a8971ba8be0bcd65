// One frame of the interactive monitor: header, status row, CPU, memory and
// GPU sections, the Disk and Net panels, dividers and the footer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/model.h"

// What the footer reports about the serving and pushing roles.
struct FooterStatus {
    bool serving = false;
    int port = 0;
    bool pushing = false;
    bool pushOk = true;
    std::string pushError;
};

// What the status row and the footer report about the network roles; the
// terminal loop fills it from the role objects and the network settings
// before each frame.
struct FrameStatus {
    FooterStatus footer;
    bool remote = false;        // remote view: the frame shows another machine
    std::string remoteHost;     // the remote target's host
    bool remoteGotData = false; // a good remote snapshot has arrived
    std::string statusMsg;      // status row text
};

// Row budget of one frame for a screen H rows by W columns. Computing it
// settles view().cpuH (chosen when automatic, else clamped) and view().netH.
struct LayoutPlan {
    int sensorRows = 0;
    int gpuRows = 1;
    int avail = 0;
    int cpuRows = 1;
    int ncols = 1;
    int colW = 1;
    uint64_t contentLines = 0;
    int diskRows = 1;
    int netH = 1;
};

LayoutPlan planLayout(const SysMetrics &m, size_t gpuCount, int H, int W);

// Header row text for a screen W wide, ending in the bracketed theme name
// when it fits. clock is the local time text.
std::string headerText(const SysMetrics &m, const std::string &host, const std::string &clock,
                       const std::string &themeName, int W);
// Footer text for a screen W wide (at most W - 1 bytes).
std::string footerText(int focus, bool remote, const std::string &remoteHost,
                       const FooterStatus &st, int W);

// Draws one complete frame and refreshes the screen.
void render(const SysMetrics &m, const std::vector<GpuInfo> &gpus, const std::string &host, bool ok,
            const std::string &error);
// Title row of the Disk and Net panels, with "[a-b/n]" when scrolled.
void panelHeader(int row, const std::string &title, bool focused, uint64_t scroll, uint64_t total,
                 uint64_t visible);
void drawFooter(int H, int W);

void setFrameStatus(const FrameStatus &st);
// Restores the frame state (frame status) and the primitives' state.
void resetRenderState();
