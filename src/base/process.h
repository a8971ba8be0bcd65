// Facts and settings of the running process that differ per platform
// (base/platform/<os>/).
#pragma once

#include <string>

// True when the environment has the variable, whatever its value (empty
// included).
bool environmentHas(const char *name);
// The current folder; empty when it cannot be read.
std::string currentFolder();
unsigned long processId();
// The system's text for an errno value; unlike strerror, safe on any thread.
std::string errorText(int errnum);
// Lets the other threads of the process run first when they want the CPU:
// for a thread that makes large texts in the background while another
// serves requests on the same core. Best effort.
void yieldThisThreadToOthers();
