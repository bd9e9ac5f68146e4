// The commands of corvbsl-cli. Each returns the program's exit status.
#pragma once

#include "cli/CliOptions.h"

int RunPortsCommand(const CliOptions& options);
int RunUpdateCommand(const CliOptions& options);
int RunDumpImageCommand(const CliOptions& options);
int RunInfoCommand(const CliOptions& options);
int RunHistoryCommand(const CliOptions& options);
int RunBackupsCommand(const CliOptions& options);
int RunSettingsSaveCommand(const CliOptions& options);
int RunSettingsRestoreCommand(const CliOptions& options);
int RunSettingsShowCommand(const CliOptions& options);
// An update of several ports at once (several --port, or --all-ports): each port its own run.
int RunBenchUpdateCommand(const CliOptions& options);
