// One update run as every front end performs it: the status texts around the workflow, the elapsed
// time, the closing log line, the settings file deleted after success, and the port given back
// after a failure. The front end disables its controls before and restores them after.
#pragma once

#include <cstdint>

#include "app/UpdateOutcome.h"

class UpdateWindow;
class DPSession;
class CorvBSLHost;

// Runs the digital-sensor update on the window's remembered port. The outcome's result is 1 on
// success, else the workflow's negative code (the user has been told why); it also says whether the
// settings file was kept.
[[nodiscard]] UpdateOutcome RunOneUpdate(UpdateWindow& window, DPSession& session, CorvBSLHost& host);

// Checks the loader host's construction status. A negative status is told to the user ("Application
// Launch Error") and logged; the front end must then end. True when the host is usable.
bool CheckHostConstruction(UpdateWindow& window, int32_t status);
