#include "cli/Commands.h"


#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppPaths.h"
#include "app/FirmwareFileOpen.h"
#include "app/SensorTypeSelection.h"
#include "app/UpdateRun.h"
#include "app/UpdateWorkflow.h"
#include "bsl/CorvBSLHost.h"
#include "cli/CliSetup.h"
#include "cli/CliWindow.h"
#include "cli/DeviceProbe.h"
#include "cli/ExitStatus.h"
#include "cli/InterruptWatch.h"
#include "cli/UpdateSummary.h"
#include "common/CorvCodes.h"
#include "common/Version.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "sdi/CorvSDI12.h"
#include "protocol/SettingsCandidates.h"
#include "serial/CommPortEnum.h"
#include "serial/CorvSerial.h"

namespace {

constexpr uint32_t kPortCapacity = 16;

// One line of the port list: the path whole, then what the system knows of the adapter.
std::string PortLine(const CommPortEntry& entry, CorvLog* log, bool probe) {
  std::string line = entry.portName + "\t" + (entry.detail.empty() ? "Communications Port" : entry.detail);
  const std::string description = entry.description;
  if (description.find("Corvane PLV") != std::string::npos) line += " (Corvane PLV cable adapter)";
  if (description.find("Corvane USB Xr4") != std::string::npos) line += " (Corvane USB Xr4 radio modem)";
  if (description.find("(no permission)") != std::string::npos) line += " (no permission)";
  if (entry.busy) line += entry.heldBy.empty() ? " (busy)" : " (busy: " + entry.heldBy + ")";
  if (probe && !entry.busy) {
    const ProbeVerdict verdict = ProbeDevice(entry.portName, log);
    line += verdict.answers ? " - " + verdict.what + " answers" : " - no answer";
  }
  return line;
}

// Checks the settings file the user chose before the port is touched: a run that cannot use it must
// not start. False (told on stderr) when it is missing, not a regular file or not whole.
bool TakeChosenSettings(UpdateWindowState& state, const std::string& path, CorvLog* log) {
  SettingsCandidate chosen;
  const int32_t read = ReadSettingsCandidate(path, log, &chosen);
  if (read < 0) {
    std::fprintf(stderr,
                 "corvbsl-cli: cannot restore from %s: it is missing, not a regular file, or not a whole "
                 "settings file (error %d)\n",
                 path.c_str(), read);
    return false;
  }
  state.settingsFrom = path;
  std::printf("Settings from: %s (SN \"%s\", address '%c')\n", chosen.path.c_str(), chosen.serialNumber.c_str(),
              chosen.address);
  return true;
}

// The run's first lines: what is updated on which port with which firmware, and the log.
void PrintRunHeader(const UpdateWindowState& state, const CorvBSLHost& host, uint32_t logLevel) {
  std::printf("CorvBSL %s: %s on %s with firmware %s\n", CorvFileVersion(), state.deviceName.c_str(),
              state.portName.c_str(), host.imageIdentity.c_str());
  // A log at level 0 is never written: naming it would send the user to a file that is not there.
  if (logLevel != kLogOff) std::printf("Log: %s\n", state.errorFilePath.c_str());
  std::fflush(stdout);
}

// Runs the update with the interrupt watch and the sensor's settings noted before the erase, then
// prints the summary. Returns the exit status.
int RunAndSummarise(CliWindow& window, DPSession& session, CorvBSLHost& host, bool verbose) {
  SensorBefore before;
  window.OnFirstErase([&before, &session] { before = SensorBeforeOf(session); });
  InterruptWatch interrupt;
  window.WatchInterrupt(&interrupt);
  const UpdateOutcome outcome = RunOneUpdate(window, session, host);
  window.WatchInterrupt(nullptr);
  const int status = UpdateExitStatus(outcome);

  // Settings taken from a file another run left (or the one chosen) are named, whatever its name.
  if (!session.settingsSource.empty()) {
    std::printf("Settings taken from %s\n", session.settingsSource.c_str());
  }
  PrintUpdateSummary(stdout, window, before, outcome, status);
  if (verbose) std::printf("Result: %d\n", outcome.result);
  return status;
}

}  // namespace

int RunUpdateCommand(const CliOptions& options) {
  const bool quiet = options.verbosity == CliVerbosity::kQuiet;
  const bool verbose = options.verbosity == CliVerbosity::kVerbose;
  CliWindow window(stdout, stderr, stdin, options.answer, quiet);
  SetUpCliWindow(window, options);
  UpdateWindowState& state = window.state;
  CorvLog log(state.errorFilePath.c_str(), options.logLevel);
  if (verbose) log.SetEcho([&window](const std::string& line) { window.PrintLine("log: " + line); });
  state.log = &log;
  DPSession session(&log);
  CorvBSLHost host(&log);
  if (!CheckHostConstruction(window, host.status)) return kExitStartup;

  if (options.sensorTypeGiven) SelectSensorType(state, options.sensorType);
  if (!options.firmware.empty() && OpenFirmwareFile(window, host, options.firmware) < 0) {
    return kExitFirmwareFile;
  }
  if (!options.settingsFrom.empty() && !TakeChosenSettings(state, options.settingsFrom, &log)) {
    return kExitSettings;
  }
  state.portName = options.port;
  if (state.portName.empty()) {
    const int status = ChooseAnsweringPort(&log, state.portName);
    if (status != kExitOk) return status;
  }
  if (!quiet) PrintRunHeader(state, host, options.logLevel);
  TellFolderFallback(state);

  if (PortIsNotASerialDevice(state.portName)) {
    window.TellUser(ConnectionErrorText(state.caption, state.portName, corv::kErrNotATty),
                    "Connection Error", kMsgError);
    return kExitPort;
  }
  return RunAndSummarise(window, session, host, verbose);
}


int RunPortsCommand(const CliOptions& options) {
  CliWindow window(stdout, stderr, stdin, CliAnswer::kNo);
  SetUpCliWindow(window, options);
  CorvLog log(window.state.errorFilePath.c_str(), options.logLevel);
  CorvSerial record(&log);
  CommPortEntry entries[kPortCapacity];
  uint32_t count = kPortCapacity;
  const int32_t result = CommPortEnum(record, entries, &count, options.allPorts);
  if (result < 0) {
    std::fprintf(stderr, "corvbsl-cli: listing the ports failed (error %d)\n", result);
    return kExitPort;
  }
  if (count == 0) {
    std::printf("No Comm Ports Found\n");
    return kExitOk;
  }
  for (uint32_t i = 0; i < count && i < kPortCapacity; ++i) {
    std::printf("%s\n", PortLine(entries[i], &log, options.probePorts).c_str());
    std::fflush(stdout);
  }
  return kExitOk;
}

int RunDumpImageCommand(const CliOptions& options) {
  CliWindow window(stdout, stderr, stdin, CliAnswer::kNo);
  SetUpCliWindow(window, options);
  CorvLog log(window.state.errorFilePath.c_str(), options.logLevel);
  window.state.log = &log;
  CorvBSLHost host(&log);
  if (!CheckHostConstruction(window, host.status)) return kExitStartup;
  if (!options.firmware.empty() && OpenFirmwareFile(window, host, options.firmware) < 0) {
    return kExitFirmwareFile;
  }
  const int32_t result = BSLWriteStandardTIText(host, options.dumpPath.c_str());
  if (result < 0) {
    window.TellUser("Error saving firmware image: " + std::to_string(result), "Error", kMsgWarning);
    return kExitFirmwareFile;
  }
  std::printf("Wrote %s (%s) to %s\n", host.imageIdentity.c_str(),
              host.imageFromFile ? "opened file" : "built-in image", options.dumpPath.c_str());
  return kExitOk;
}
