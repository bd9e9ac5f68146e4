// Runs one campaign trial against an in-process simulator behind a fault line, with the real
// corvbsl-cli, and judges the sensor after every run:
//   - exit 0 only with good code and the sensor's settings (address, serial number, calibrations,
//     type) as the updater must keep them;
//   - after a failed or interrupted run: updated as above; or untouched (nothing erased or written
//     in this run, settings as before it); or resumable: a settings file holding the sensor's
//     settings is kept and named in the output (unless a signal ended the program), and
//   - the next clean run completes it: when the second run does not end in success, a third run
//     with the first run's conditions must.
#pragma once

#include <string>

#include "TrialPlan.h"

struct TrialResult {
  bool passed = false;
  bool struck = false;      // the fault's moment came during the first run
  std::string violation;    // what broke the invariant, empty when it held
  std::string row;          // one line of the outcome table
  std::string transcript;   // every run's output and the sensor after it
  std::string folder;       // the trial's data folder (kept when it failed)
};

// `firmwarePath` is a TI-Text dump of the built-in image; `workDir` holds the trial's folder.
TrialResult RunTrial(const TrialPlan& plan, const std::string& firmwarePath, const std::string& workDir);

// The command that replays one trial.
std::string ReplayCommand(uint64_t seed, uint32_t index);
