// Quit signals (on Linux SIGINT, SIGTERM and SIGHUP): each only sets
// g_quit, which both loops poll, and wakes the command queue's waiter. The
// handler is the platform's (app/platform/<os>/).
#pragma once

void installQuitSignals();
