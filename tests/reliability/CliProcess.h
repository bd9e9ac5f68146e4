// The real corvbsl-cli as a child process that a test can kill at any moment.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "CliLaunch.h"

struct CliOutcome {
  int exitStatus = -1;  // -1 when it did not end by itself
  bool killed = false;  // ended by SIGKILL
  int signal = 0;       // the signal that ended it, 0 when it exited
  std::string output;   // standard output and error together
};

class CliProcess {
 public:
  // Runs `corvbsl-cli args` with XDG_DATA_HOME = dataHome and extra environment entries, standard
  // input from /dev/null, and waits for it.
  // `fileSizeLimit` (bytes, 0 = none) limits every file the child writes, as a full disk would:
  // writes past it fail with EFBIG (the signal the kernel would send is ignored).
  CliOutcome Run(const std::vector<std::string>& args, const std::string& dataHome,
                 const std::vector<std::string>& extraEnv = {}, uint64_t fileSizeLimit = 0);
  // Kills the running child (SIGKILL); nothing when none runs.
  void Kill();
  // Sends `signal` to the running child; nothing when none runs.
  void Signal(int signal);
  // Runs this copy of the program instead of the build's.
  void SetProgram(const std::string& path) { program_ = path; }

 private:
  std::string program_;
  std::atomic<pid_t> pid_{-1};
};
