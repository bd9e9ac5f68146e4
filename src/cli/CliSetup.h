// What every corvbsl-cli command sets up the same way: the window state the window program starts
// with, and the port a device command talks to.
#pragma once

#include <string>

#include "cli/CliOptions.h"
#include "cli/CliWindow.h"

class CorvLog;

// The window state as the window program sets it up at start: the same caption, and so the same log
// file and settings folder.
void SetUpCliWindow(CliWindow& window, const CliOptions& options);

// Something that exists but is no character device cannot be a serial port.
bool PortIsNotASerialDevice(const std::string& path);

// Without --port: asks every free port whether a device answers. With exactly one, puts it into
// `port`, says so and returns kExitOk; otherwise lists the candidates on standard error and returns
// kExitPort.
int ChooseAnsweringPort(CorvLog* log, std::string& port);
