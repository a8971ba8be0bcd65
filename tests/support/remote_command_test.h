// A fixture for tests that run a relay's commands: every subsystem a command
// can touch starts and ends at its defaults, and run() executes one command
// as it arrives from a relay.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/globals.h"
#include "app/net_control.h"
#include "metrics/sys_monitor.h"
#include "ui/theme.h"
#include "ui/view_state.h"

inline void resetRemoteCommandState() {
    resetNetState();
    resetAppGlobals();
    resetViewState();
    ui::resetThemes();
}

class RemoteCommandTest : public ::testing::Test {
protected:
    void SetUp() override { resetRemoteCommandState(); }
    void TearDown() override { resetRemoteCommandState(); }

    void run(const std::string &cmd, std::map<std::string, std::string> args = {}) {
        execRemoteCommand(Command{cmd, std::move(args)}, monitor, sys);
    }

    SysMonitor monitor;
    SysMetrics sys;
};
