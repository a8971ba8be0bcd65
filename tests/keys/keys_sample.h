// Hand-built samples and layout for the key and mouse tests, and their
// fixture: an application object whose screen records start fresh.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/signals.h"
#include "metrics/model.h"
#include "ui/theme.h"
#include "ui/view_model.h"
#include "ui/view_state.h"

inline DiskTree disk(const std::string &name, int parts) {
    DiskTree d;
    d.name = name;
    d.type = "ssd";
    for (int i = 1; i <= parts; ++i) {
        DiskPartition p;
        p.name = name + std::to_string(i);
        d.parts.push_back(p);
    }
    return d;
}

inline NetIface iface(const std::string &name, uint64_t total) {
    NetIface n;
    n.name = name;
    n.rxTotal = total;
    return n;
}

// sda (3 partitions), sdb (2), sdc (1); eth1 is the busiest interface, so
// the display order without a user order is eth1, eth0, wlan0.
inline SysMetrics sample() {
    SysMetrics m;
    m.disks = {disk("sda", 3), disk("sdb", 2), disk("sdc", 1)};
    m.net = {iface("eth0", 100), iface("eth1", 300), iface("wlan0", 20)};
    return m;
}

class InteractionTest : public ::testing::Test {
protected:
    void SetUp() override { resetInteraction(); }
    void TearDown() override { resetInteraction(); }

    // The screen records as a fresh application object has them.
    void resetInteraction() {
        app.ui = UiState{};
        g_quit = 0;
    }
    ViewModel &vm() { return app.ui.model; }
    ViewState &view() { return app.ui.model.view; }
    FrameLayout &shownLayout() { return app.ui.model.shown; }

    // Rows as a 16-row frame would leave them: CPU grid 3..5 (5 content
    // lines), CPU divider 7, Disk title 8 with body rows 9..11, Disk/Net
    // divider 12, Net title 13 with body rows 14..15.
    void layout() {
        shownLayout().panel(Focus::Cpu).top = 3;
        shownLayout().panel(Focus::Cpu).rows = 3;
        shownLayout().cpuContentLines = 5;
        shownLayout().cpuDividerY = 7;
        shownLayout().panel(Focus::Disk).top = 8;
        shownLayout().panel(Focus::Disk).rows = 4;
        shownLayout().dividerY = 12;
        shownLayout().panel(Focus::Net).top = 13;
        shownLayout().panel(Focus::Net).rows = 3;
        view().cpuH = 3;
        view().netH = 3;
    }

    App app;
};
