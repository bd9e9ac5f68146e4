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
      "      is running, and the settings files kept for it. Changes nothing.\n"
      "  corvbsl-cli update [-p PATH] [-f FILE] [-t NAME|CODE] [--factory|--rep]\n"
      "                     [-y|-n] [-q|-v] [--log-level N]\n"
      "      Updates the sensor behind the NTB or DialMate on PATH with the built-in image,\n"
      "      or with the TI-Text FILE. Without --port the one port where a device answers\n"
      "      is used. --sensor-type (-t) selects the type the sensor is set to (default\n"
      "      HQ-3; -t list shows the names and codes). --factory or --rep let the update go\n"
      "      on where it would stop otherwise (after a question). --yes / --no (-y / -n)\n"
      "      answer the questions; without them questions are asked on the terminal\n"
      "      (/dev/tty) and answered Cancel when there is none. -q prints only errors and\n"
      "      the summary, -v also the log's lines. --log-level is 0, 1, 10, 30 (default)\n"
      "      or 40. Options take their value as --port PATH, --port=PATH or -p PATH.\n"
      "      Ctrl-C stops an erase or write at its next step and gives the port back (exit\n"
      "      status 5); the next update finishes the sensor. A second Ctrl-C quits at once.\n"
      "  corvbsl-cli dump-image FILE [-f IN]\n"
      "      Writes the built-in image (or the TI-Text file IN) to FILE as TI-Text.\n"
      "  corvbsl-cli COMMAND --help\n"
      "  corvbsl-cli --version | --help\n"
      "\n"
      "Firmware files: the version a file holds is read from its name, from the digits\n"
      "after its first blank or \"-\" (in hundredths): \"HQx 3.90.txt\" and \"7QA 3-04.txt\"\n"
      "hold 3.90 and 3.04. Keep \"-\" and digits out of the device word. When the sensor\n"
      "runs a newer version than the file, the update asks first and shows both.\n"
      "\n"
      "Files: the diagnostics log \"HQ-3 Sensor Firmware Updater.errors.txt\" and the settings\n"
      "file of a run are kept in $XDG_DATA_HOME/Corvane/CorvBSL (~/.local/share/Corvane/CorvBSL),\n"
      "shared with the window program (or, when that folder cannot be made, beside this\n"
      "program). A failed update leaves the settings file and names it; the next update\n"
      "restores the sensor's settings from it. Dated copies stay in backups/ there.\n"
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
      if (options.helpText.empty()) {
        PrintHelp();
      } else {
        std::fputs(options.helpText.c_str(), stdout);
      }
      return kExitOk;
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
      const int status = RunUpdateCommand(options);
      WriteRunStatsIfAsked(status);
      return status;
    }
    case CliCommand::kDumpImage:
      return RunDumpImageCommand(options);
    case CliCommand::kNone:
      break;
  }
  PrintHelp();
  return kExitUsage;
}
