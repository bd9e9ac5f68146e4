// How an update run ended, as one status per class of failure: the exit status of corvbsl-cli, and
// the result column of the update history that the window writes too. Decided from the run's typed
// outcome (the step it ended at, its code, what became of the settings), never from the titles or
// texts of the messages it showed.
#pragma once

#include "app/UpdateOutcome.h"

enum CliExit : int {
  kExitOk = 0,
  kExitUsage = 2,             // bad command line: unknown option, unknown sensor type, missing port
  kExitPort = 3,              // the port is missing, busy, not permitted, not serial, or no device answers
  kExitDevice = 4,            // wrong communication device or version, low battery, wrong sensor firmware
  kExitCancelled = 5,         // a question was answered Cancel (or could not be asked), or Ctrl-C
  kExitSettings = 6,          // settings unreadable, or whose they are is not clear; nothing was erased
  kExitLoader = 7,            // loader start, erase, write or self-check of the new firmware failed
  kExitFirmwareFile = 8,      // the firmware file could not be read or written
  kExitStartup = 9,           // the built-in image is damaged or memory ran out at start
  kExitNotRestored = 10,      // firmware updated, but settings or type not written back (or not read back)
};

// The status of a finished run.
int RunStatusOf(const UpdateOutcome& outcome);

// The history's word for a status: "updated", "updated, settings not restored", "cancelled",
// "failed".
const char* RunResultWord(int status);
