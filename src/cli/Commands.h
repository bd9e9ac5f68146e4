// The commands of corvbsl-cli. Each returns the program's exit status.
#pragma once

#include "cli/CliOptions.h"

int RunPortsCommand(const CliOptions& options);
int RunUpdateCommand(const CliOptions& options);
int RunDumpImageCommand(const CliOptions& options);
int RunInfoCommand(const CliOptions& options);
