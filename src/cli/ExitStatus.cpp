/*
 * Turns an update's outcome into the program's exit status and holds the help text that names each
 * status.
 */
#include "cli/ExitStatus.h"

// The mapping itself is RunStatusOf's; this only forwards the outcome, so the table below must be
// kept in step with it by hand.
int UpdateExitStatus(const UpdateOutcome& outcome) { return RunStatusOf(outcome); }

// A string literal with static storage: the caller neither frees it nor needs to copy it.
const char* ExitStatusHelp() {
  return "Exit status:\n"
         "  0   the sensor was updated\n"
         "  2   bad command line (unknown option or sensor type, a missing value)\n"
         "  3   port problem: missing, busy, no permission, not a serial device, or no answer\n"
         "      (without --port: no port, or more than one, where a device answers)\n"
         "  4   wrong communication device or version, low battery, unsupported sensor firmware\n"
         "  5   cancelled: a question was answered Cancel (or could not be asked), or Ctrl-C\n"
         "  6   the sensor's settings could not be read, or more than one saved set (listed)\n"
         "      could be its own, or the --settings-from file cannot be used, or a setting cannot\n"
         "      be written back through the communication device; nothing was erased\n"
         "  7   firmware loader, erase, write or verify failed (run the update again)\n"
         "  8   the firmware file could not be read or written\n"
         "  9   the program could not start (built-in image damaged, out of memory)\n"
         "  10  the firmware was updated but the settings or sensor type were not written back,\n"
         "      or do not read back as saved (the settings file is kept and named)\n";
}
