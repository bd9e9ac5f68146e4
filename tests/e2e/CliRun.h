// Runs the real corvbsl-cli as a child process with its own data folder and collects what it wrote.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "CliLaunch.h"
#include "FileText.h"

struct CliResult {
  int exitStatus = -1;  // -1 when the program did not end normally
  std::string out;      // standard output
  std::string err;      // standard error
  std::string All() const { return out + err; }
};

// Runs corvbsl-cli with `args`, XDG_DATA_HOME set to `dataHome` and the extra "NAME=value"
// variables, standard input from /dev/null.
CliResult RunCli(const std::vector<std::string>& args, const std::string& dataHome,
                 const std::vector<std::string>& extraEnv = {});

// What a test does to the running program: `onOutput` sees the output so far each time more
// arrives (and may signal the child); with `closeOutAfterFirstRead` the test stops reading the
// program's standard output after its first piece, as "corvbsl-cli update | head -1" would.
struct CliWatch {
  std::function<void(pid_t child, const CliResult& soFar)> onOutput;
  bool closeOutAfterFirstRead = false;
};
CliResult RunCli(const std::vector<std::string>& args, const std::string& dataHome,
                 const std::vector<std::string>& extraEnv, const CliWatch& watch);

// A fresh empty folder under the test temporary folder.
std::string MakeTempFolder(const std::string& stem);
