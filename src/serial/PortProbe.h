// Tells whether a serial device node can be taken the way the driver takes a port, without keeping it.
#pragma once

#include <string>

// 0 when the port at `path` opens and nobody else holds it; otherwise the errno that stopped it
// (EWOULDBLOCK when another program holds the port's lock, ENOTTY when the node is no terminal).
int ProbeExclusiveOpen(const std::string& path);

// A failed probe with one of these errno values still proves the port is there (present but busy,
// refused or not answering); any other value means there is no such port.
bool ErrnoMeansPortExists(int err);
