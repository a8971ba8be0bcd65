// A fixture for tests that run a relay's commands: a fresh application
// object, every other subsystem a command can touch at its defaults, and
// run() executes one command as it arrives from a relay.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/app.h"
#include "app/net_control.h"
#include "app/signals.h"
#include "metrics/sys_monitor.h"
#include "ui/theme.h"
#include "ui/view_state.h"

inline void resetRemoteCommandState() {
    g_quit = 0;
    resetViewState();
    ui::resetThemes();
}

class RemoteCommandTest : public ::testing::Test {
protected:
    void SetUp() override { resetRemoteCommandState(); }
    void TearDown() override { resetRemoteCommandState(); }

    void run(const std::string &cmd, std::map<std::string, std::string> args = {}) {
        execRemoteCommand(app, Command{cmd, std::move(args)}, monitor, sys);
    }

    App app;
    SysMonitor monitor;
    SysMetrics sys;
};
