// corvbsl-cli: the updater without a window, for scripts, factory benches and headless machines.
#include <cstdio>
#include <string>

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/RunStats.h"
#include "common/Version.h"

namespace {

void PrintHelp() {
  std::printf(
      "corvbsl-cli %s - updates the firmware of a Corvane digital (SDI-12) sensor\n"
      "\n"
      "Usage:\n"
      "  corvbsl-cli ports [--all]\n"
      "      Lists the serial ports (busy ports marked). --all also probes ports the system\n"
      "      did not describe. CORVBSL_EXTRA_PORTS=PATH[:PATH...] adds ports, such as a\n"
      "      simulator's pseudo-terminal.\n"
      "  corvbsl-cli update --port PATH [--firmware FILE] [--sensor-type NAME|CODE]\n"
      "                     [--factory|--rep] [--yes|--no] [--log-level N]\n"
      "      Updates the sensor behind the NTB or DialMate on PATH with the built-in image,\n"
      "      or with the TI-Text FILE. --sensor-type selects the type the sensor is set to\n"
      "      (default HQ-3; names such as 7QA, TB-5F, \"OSR Family\", or a type code).\n"
      "      --factory or --rep let the update go on where it would stop otherwise (after a\n"
      "      question). --yes / --no answer the questions; without them questions are asked\n"
      "      on a terminal and answered Cancel otherwise. --log-level is 0, 1, 10, 30\n"
      "      (default) or 40.\n"
      "      Ctrl-C stops an erase or write at its next step and gives the port back (exit\n"
      "      status 5); the next update finishes the sensor. A second Ctrl-C quits at once.\n"
      "  corvbsl-cli update --port PATH --port PATH... | --all-ports [options as above]\n"
      "      Updates the sensors on several ports at once, each port its own run with its\n"
      "      own settings file (\"<device> (<port name>).settings.txt\"). --all-ports takes\n"
      "      every free port where an NTB or DialMate answers. One live line per port, then\n"
      "      a summary; exit status 0 only when every port succeeded, else that of the first\n"
      "      failing port. Questions are answered by --yes/--no, else cancelled.\n"
      "  corvbsl-cli settings save --port PATH [--to FILE]\n"
      "      Reads the sensor's address, serial number, calibrations and type and writes them\n"
      "      as a settings file (default: a dated copy in backups/ only). Erases nothing.\n"
      "  corvbsl-cli settings restore --port PATH --from FILE [--yes|--no]\n"
      "      Shows what will change, asks, writes the settings, reads them back and compares\n"
      "      (exit status 10 when they differ).\n"
      "  corvbsl-cli settings show FILE\n"
      "      Prints a settings file; refuses a damaged or foreign one and says why.\n"
      "  corvbsl-cli backups [--serial S]\n"
      "      Lists the saved copies of settings, newest first.\n"
      "  corvbsl-cli history [--serial S]\n"
      "      Prints the update history (history.csv: one row per update).\n"
      "  corvbsl-cli dump-image FILE [--firmware IN]\n"
      "      Writes the built-in image (or the TI-Text file IN) to FILE as TI-Text.\n"
      "  corvbsl-cli --version | --help\n"
      "\n"
      "Files: the diagnostics log \"HQ-3 Sensor Firmware Updater.errors.txt\" and the settings\n"
      "file of a run are kept in $XDG_DATA_HOME/Corvane/CorvBSL (~/.local/share/Corvane/CorvBSL),\n"
      "shared with the window program (or, when that folder cannot be made, beside this\n"
      "program). A failed update leaves the settings file and names it; the next update\n"
      "restores the sensor's settings from it.\n"
      "With CORVBSL_STATS_FILE set, update writes the run's figures there as JSON: the total\n"
      "of the waits the protocol prescribed (protocolDelayTotalMs), retries and exit status.\n"
      "\n"
      "%s",
      CorvFileVersion(), ExitStatusHelp());
}

}  // namespace

int main(int argc, char** argv) {
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "corvbsl-cli: %s\nTry \"corvbsl-cli --help\".\n", error.c_str());
    return kExitUsage;
  }
  switch (options.command) {
    case CliCommand::kHelp:
      PrintHelp();
      return kExitOk;
    case CliCommand::kVersion:
      std::printf("corvbsl-cli %s\n", CorvFileVersion());
      return kExitOk;
    case CliCommand::kPorts:
      return RunPortsCommand(options);
    case CliCommand::kUpdate: {
      const bool bench = options.ports.size() > 1 || options.everyAnsweringPort;
      const int status = bench ? RunBenchUpdateCommand(options) : RunUpdateCommand(options);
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
    case CliCommand::kNone:
      break;
  }
  PrintHelp();
  return kExitUsage;
}
