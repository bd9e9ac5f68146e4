// corvbsl-cli: the updater without a window, for scripts, factory benches and headless machines.
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/RunStats.h"
#include "common/Version.h"

namespace {

// What ports and info show.
constexpr const char kDeviceCommandsUsage[] =
    "  corvbsl-cli ports [--all] [--probe]\n"
    "      Lists the serial ports: the path, then what the system knows of the adapter\n"
    "      (maker, model, serial number). A port another program holds is marked busy and\n"
    "      that program named. --all also probes ports the system did not describe;\n"
    "      --probe asks every free port whether an NTB or DialMate answers.\n"
    "      CORVBSL_EXTRA_PORTS=PATH[:PATH...] adds ports, such as a simulator's\n"
    "      pseudo-terminal.\n"
    "  corvbsl-cli info [-p PATH]\n"
    "      Shows the communication device (version, hardware revision, battery), the\n"
    "      sensor behind it (address, type, serial number, firmware), whether its loader\n"
    "      is running, and the settings files kept for it. Changes nothing.\n";

// One sensor's update: its options, questions and how it stops.
constexpr const char kUpdateUsage[] =
    "  corvbsl-cli update [-p PATH] [-f FILE] [-t NAME|CODE] [--factory|--rep]\n"
    "                     [-y|-n] [-q|-v] [--settings-from FILE] [--log-level N]\n"
    "      Updates the sensor behind the NTB or DialMate on PATH with the built-in image,\n"
    "      or with the TI-Text FILE. Without --port the one port where a device answers\n"
    "      is used. --sensor-type (-t) selects the type the sensor is set to (default\n"
    "      HQ-3; -t list shows the names and codes). --factory or --rep let the update go\n"
    "      on where it would stop otherwise (after a question). --yes / --no (-y / -n)\n"
    "      answer the questions; without them questions are asked on the terminal\n"
    "      (/dev/tty) and answered Cancel when there is none. -q prints only errors and\n"
    "      the summary, -v also the log's lines. --log-level is 0, 1, 10, 30 (default)\n"
    "      or 40. Options take their value as --port PATH, --port=PATH or -p PATH.\n"
    "      --settings-from FILE restores the sensor from that settings file (one an\n"
    "      unfinished update left, or a copy in backups/): needed when the files of more\n"
    "      than one sensor could be this sensor's; used only for a sensor that has lost\n"
    "      its settings or whose serial number the file names.\n"
    "      Ctrl-C (or SIGTERM, or closing the terminal) stops the update at its next safe\n"
    "      step and gives the port back (exit status 5): before the erase the sensor is left\n"
    "      untouched; later the next update finishes it. A second Ctrl-C quits at once.\n"
    "      Output may go to a pipe that closes early (\"| head\"): the update goes on.\n";

// Several sensors at once.
constexpr const char kBenchUsage[] =
    "  corvbsl-cli update -p PATH -p PATH... | --all-ports [options as above]\n"
    "      The factory bench: updates the sensors on several ports at once, each port its\n"
    "      own run with its own settings file (\"<device> (<port name>).settings.txt\").\n"
    "      --all-ports takes every free port where an NTB or DialMate answers. One live\n"
    "      line per port, then a summary; exit status 0 only when every port succeeded,\n"
    "      else that of the first failing port. Questions are answered by --yes/--no,\n"
    "      else cancelled.\n";

// The commands that work on settings, copies, the history and the image.
constexpr const char kRecordCommandsUsage[] =
    "  corvbsl-cli settings save -p PATH [--to FILE]\n"
    "      Reads the sensor's address, serial number, calibrations and type and writes\n"
    "      them as a settings file, with a dated copy in backups/. Erases nothing.\n"
    "  corvbsl-cli settings restore -p PATH --from FILE [-y|-n]\n"
    "      Shows what will change, asks, writes the settings, reads them back and\n"
    "      compares (exit status 10 when the sensor does not hold them).\n"
    "  corvbsl-cli settings show FILE\n"
    "      Prints a settings file; refuses a damaged or foreign one and says why.\n"
    "  corvbsl-cli backups [--serial S]\n"
    "      Lists the saved copies of settings, newest first.\n"
    "  corvbsl-cli history [--serial S]\n"
    "      Prints the update history (history.csv: one row per update).\n"
    "  corvbsl-cli dump-image FILE [-f IN]\n"
    "      Writes the built-in image (or the TI-Text file IN) to FILE as TI-Text.\n"
    "  corvbsl-cli COMMAND --help\n"
    "  corvbsl-cli --version | --help\n"
    "\n";

// How a firmware file names its version.
constexpr const char kFirmwareFilesNote[] =
    "Firmware files: the version a file holds is read from its name, from the digits\n"
    "after its first blank or \"-\" (in hundredths): \"HQx 3.90.txt\" and \"7QA 3-04.txt\"\n"
    "hold 3.90 and 3.04. Keep \"-\" and digits out of the device word. When the sensor\n"
    "runs a newer version than the file, the update asks first and shows both.\n"
    "\n";

// Where a run keeps what it writes.
constexpr const char kFilesNote[] =
    "Files: the diagnostics log \"HQ-3 Sensor Firmware Updater.errors.txt\" and the settings\n"
    "file of a run are kept in $XDG_DATA_HOME/Corvane/CorvBSL (~/.local/share/Corvane/CorvBSL),\n"
    "shared with the window program (or, when that folder cannot be made, beside this\n"
    "program). A failed update leaves the settings file and names it; the next update\n"
    "restores the sensor's settings from it (whatever the sensor type or firmware file of\n"
    "that run) and reads them back from the sensor before it reports success. Dated\n"
    "copies stay in backups/ there.\n"
    "With CORVBSL_STATS_FILE set, update writes the run's figures there as JSON: the total\n"
    "of the waits the protocol prescribed (protocolDelayTotalMs), retries and exit status.\n"
    "\n";

// The sections in the order --help prints them; the version leads and the exit statuses close.
void PrintHelp() {
  // The version comes from CorvFileVersion, the same text that --version prints, so both outputs
  // always agree.
  std::printf("corvbsl-cli %s - updates the firmware of a Corvane digital (SDI-12) sensor\n\nUsage:\n",
              CorvFileVersion());
  // The initializer list fixes the print order. Each section string carries its own line ends, and
  // the last three also end with a blank line, so nothing is added between them. A new section
  // must be listed here as well as defined above.
  for (const char* section : {kDeviceCommandsUsage, kUpdateUsage, kBenchUsage, kRecordCommandsUsage,
                              kFirmwareFilesNote, kFilesNote}) {
    std::fputs(section, stdout);
  }
  // The exit status table closes the help. Its text comes from ExitStatusHelp, not from a constant
  // in this file.
  std::fputs(ExitStatusHelp(), stdout);
}

}  // namespace

// Parses the command line once and hands it to one command's runner. The process exit status is
// whatever that runner returns, except for parse failures, help, the sensor type list and
// --version, which are settled here without touching a port.
int main(int argc, char** argv) {
  // Output piped into a reader that has gone ("| head") must not end an update half-way: a write
  // to it fails and the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  CliOptions options;
  std::string error;
  // On a parse failure, the parser's message goes to stderr with a pointer to --help, and the run
  // ends with kExitUsage before any command starts. After a failure, `options` is never read.
  if (!ParseCliOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "corvbsl-cli: %s\nTry \"corvbsl-cli --help\".\n", error.c_str());
    return kExitUsage;
  }
  // Every listed case returns, so no command falls through into another. Only kNone leaves the
  // switch.
  switch (options.command) {
    case CliCommand::kHelp:
      // An empty helpText stands for the general --help. A non-empty one holds text filled in by
      // the parser, such as a single command's help, and is printed unchanged.
      if (options.helpText.empty()) {
        PrintHelp();
      } else {
        std::fputs(options.helpText.c_str(), stdout);
      }
      return kExitOk;
    // Prints the list of names and codes that --sensor-type accepts; the usage text reaches it
    // through "-t list".
    case CliCommand::kSensorTypes:
      std::printf("Sensor types (name or code for --sensor-type):\n%s", SensorTypeListText().c_str());
      return kExitOk;
    case CliCommand::kInfo:
      return RunInfoCommand(options);
    case CliCommand::kVersion:
      std::printf("corvbsl-cli %s\n", CorvFileVersion());
      return kExitOk;
    case CliCommand::kPorts:
      return RunPortsCommand(options);
    case CliCommand::kUpdate: {
      // Bench mode is chosen when more than one port was given or --all-ports was asked for. For
      // example, "-p A -p B" gives two ports and selects the bench, while "-p A" or no --port at
      // all goes to the single-sensor run.
      const bool bench = options.ports.size() > 1 || options.everyAnsweringPort;
      const int status = bench ? RunBenchUpdateCommand(options) : RunUpdateCommand(options);
      // The stats step runs after either kind of update and receives the final status. Per the
      // help text, the figures go to CORVBSL_STATS_FILE. No other command calls it.
      WriteRunStatsIfAsked(status);
      return status;
    }
    case CliCommand::kDumpImage:
      return RunDumpImageCommand(options);
    case CliCommand::kHistory:
      return RunHistoryCommand(options);
    case CliCommand::kBackups:
      return RunBackupsCommand(options);
    case CliCommand::kSettingsSave:
      return RunSettingsSaveCommand(options);
    case CliCommand::kSettingsRestore:
      return RunSettingsRestoreCommand(options);
    case CliCommand::kSettingsShow:
      return RunSettingsShowCommand(options);
    // kNone has no case of its own. It leaves the switch like any value not listed, prints the
    // full help and ends with kExitUsage, unlike --help, which ends with kExitOk.
    case CliCommand::kNone:
      break;
  }
  PrintHelp();
  return kExitUsage;
}
