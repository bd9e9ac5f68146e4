// The commands of corvbsl-cli. Each returns the program's exit status.
#pragma once

#include "cli/CliOptions.h"

struct UpdateWindowState;

// The window state as the window program sets it up at start: the same caption, and so the same log
// file and settings folder.
void SetUpWindowState(UpdateWindowState& state, const CliOptions& options);
// The log and the settings file are the user's way back after a failed update: says on standard
// error where they went when the per-user folder could not be used.
void TellFolderFallback(const UpdateWindowState& state);
// Something that exists but is no character device cannot be a serial port.
bool NotASerialDevice(const std::string& path);

int RunPortsCommand(const CliOptions& options);
int RunUpdateCommand(const CliOptions& options);
int RunDumpImageCommand(const CliOptions& options);
int RunHistoryCommand(const CliOptions& options);
int RunBackupsCommand(const CliOptions& options);
int RunSettingsSaveCommand(const CliOptions& options);
int RunSettingsRestoreCommand(const CliOptions& options);
int RunSettingsShowCommand(const CliOptions& options);
// An update of several ports at once (several --port, or --all-ports): each port its own run.
int RunBenchUpdateCommand(const CliOptions& options);
