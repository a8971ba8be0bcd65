// The application object: everything one run of the program keeps, owned
// by runTarn and passed by reference to whatever needs a part of it.
// Touched by the main thread only; the role threads see only their own
// objects inside `roles`, which are built first and destroyed last.
#pragma once

#include "app/fleet_mode.h"
#include "app/net_control.h"
#include "app/net_settings.h"
#include "app/remote_changes.h"
#include "base/log.h"
#include "net/roles.h"
#include "ui/render.h"
#include "ui/terminal.h"

struct App {
    NetRoles roles;
    NetConfig config;
    NetStatus status;
    // The view model, thresholds, themes and frame status of the screen.
    UiState ui;
    // The screen drawn on in terminal mode (not opened in headless mode).
    ui::Terminal terminal;
    RemoteChanges remoteChanges;
    // The fleet table (tarn -r relay:port/, or f on a serving tarn).
    FleetMode fleet;
    // The remote target the user gave (settings file, command line or the
    // "c" prompt): the one target a relay's connect may send the remote
    // token to.
    UserTarget userTarget;
    // How many of a relay's commands the log has taken.
    int loggedCommands = 0;
    // The log lines a relay's commands may cause.
    LogBudget relayLog;
    RoleStarters starters = realStarters(roles);
};
