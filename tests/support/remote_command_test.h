// A fixture for tests that run a relay's commands: a fresh application
// object, and run() executes one command as it arrives from a relay.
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

class RemoteCommandTest : public ::testing::Test {
protected:
    void SetUp() override { g_quit = 0; }
    void TearDown() override { g_quit = 0; }

    void run(const std::string &cmd, std::map<std::string, std::string> args = {}) {
        execRemoteCommand(app, Command{cmd, std::move(args)}, monitor, sys);
    }
    ViewState &view() { return app.ui.model.view; }
    FrameLayout &shownLayout() { return app.ui.model.shown; }

    App app;
    SysMonitor monitor;
    SysMetrics sys;
};
