// Starts the real corvbsl-cli (or a copy of it) as a child process with a data folder of its own.
// The tests that run the program whole share this, so every child sees the same environment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The corvbsl-cli of this build.
std::string CliProgramPath();

struct CliLaunch {
  std::string program;                // the program to run, usually CliProgramPath()
  std::vector<std::string> args;      // its arguments
  std::string dataHome;               // the child's XDG_DATA_HOME
  std::vector<std::string> extraEnv;  // more "NAME=value" entries, after the rest
  int outFd = -1;                     // becomes the child's standard output
  int errFd = -1;                     // becomes the child's standard error
  std::vector<int> closeInChild;      // descriptors the child must not keep (the pipes' read ends)
};

// Starts the child with standard input from /dev/null and this process's environment, its
// XDG_DATA_HOME replaced by launch.dataHome. Returns the child's pid, or -1 when it cannot start.
pid_t SpawnCli(const CliLaunch& launch);
