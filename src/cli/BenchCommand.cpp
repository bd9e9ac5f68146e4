// corvbsl-cli update with several ports: the factory bench. Every port is its own run of the same
// workflow on its own thread, with its own session, loader host, log object (its lines tagged with
// the port), window and settings file; nothing of one run is shared with another, so one failing or
// unplugged port never disturbs the others.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/AppPaths.h"
#include "app/FirmwareFileOpen.h"
#include "app/RunOutcome.h"
#include "app/SensorTypeSelection.h"
#include "app/UpdateRun.h"
#include "app/UpdateWorkflow.h"
#include "bsl/CorvBSLHost.h"
#include "cli/BenchBoard.h"
#include "cli/BenchWindow.h"
#include "cli/CliSetup.h"
#include "cli/Commands.h"
#include "cli/DeviceProbe.h"
#include "cli/ExitStatus.h"
#include "cli/InterruptWatch.h"
#include "common/CorvCodes.h"
#include "common/Version.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "sdi/CorvSDI12.h"
#include "serial/Timing.h"

namespace {

// What the summary shows of one port's run.
struct PortOutcome {
  // Stays kExitOk only if the setup checks pass and RunStatusOf reports success.
  int status = kExitOk;
  // The raw result of RunOneUpdate. When it is non-negative, after is filled.
  int32_t result = 0;
  std::string serial;
  std::string before;
  std::string after;
  double seconds = 0.0;
  // Empty unless the run kept its settings file. PrintSummary lists only the non-empty ones.
  std::string keptSettingsFile;
};

// Every free listed port where an NTB or DialMate (or a sensor's loader left by an unfinished
// update) answers, all asked at once.
std::vector<std::string> AnsweringPorts(CorvLog* log) {
  const std::vector<std::string> candidates = FreePorts(log);
  // Uses char rather than vector<bool>, so each probe thread writes its own byte and no two
  // threads share storage.
  std::vector<char> answers(candidates.size(), 0);
  std::vector<std::thread> probes;
  for (size_t i = 0; i < candidates.size(); ++i) {
    // Each thread writes only answers[i], and all threads are joined before any answer is read.
    probes.emplace_back([&, i] { answers[i] = ProbeDevice(candidates[i], nullptr).answers ? 1 : 0; });
  }
  for (std::thread& probe : probes) probe.join();
  std::vector<std::string> ports;
  // Answering ports keep the order of FreePorts.
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (answers[i] != 0) ports.push_back(candidates[i]);
  }
  return ports;
}

// One port's whole run, on its own thread.
PortOutcome RunPort(const CliOptions& options, const std::string& port, size_t index, BenchBoard& board,
                    const InterruptWatch& interrupt) {
  PortOutcome outcome;
  BenchWindow window(board, index, options.answer, &interrupt);
  UpdateWindowState& state = window.state;
  SetUpWindowState(state, options);
  // Each port gets its own log, tagged with the port, so lines from parallel runs can be told
  // apart in a shared file.
  CorvLog log(state.errorFilePath.c_str(), options.logLevel);
  log.SetTag(PortFileTag(port));
  state.log = &log;
  state.portName = port;
  // TagsDistinct has already made this tag unique among the ports of the run.
  state.settingsFileTag = PortFileTag(port);
  DPSession session(&log);
  CorvBSLHost host(&log);
  if (options.sensorTypeGiven) SelectSensorType(state, options.sensorType);
  // Checks run in order, and the first failure sets the status and skips the rest.
  if (!CheckHostConstruction(window, host.status)) {
    outcome.status = kExitStartup;
  } else if (!options.firmware.empty() && OpenFirmwareFile(window, host, options.firmware) < 0) {
    outcome.status = kExitFirmwareFile;
  } else if (PortIsNotASerialDevice(port)) {
    window.TellUser(ConnectionErrorText(state.caption, port, corv::kErrNotATty), "Connection Error", kMsgError);
    outcome.status = kExitPort;
  }
  // A port that fails setup is marked done on the board and never runs the update; its seconds
  // stay 0.
  if (outcome.status != kExitOk) {
    board.Done(index, "failed (exit status " + std::to_string(outcome.status) + ")");
    return outcome;
  }

  // Only the update itself is timed, not the setup above.
  const uint32_t start = TickMs();
  const UpdateOutcome run = RunOneUpdate(window, session, host);
  outcome.result = run.result;
  outcome.seconds = static_cast<double>(TickMs() - start) / 1000.0;
  outcome.status = RunStatusOf(run);
  const CorvSDI12& sdi = *session.sdiBridge;
  outcome.serial = sdi.serialNumber;
  // before is shown only when the sensor reported a positive version.
  if (sdi.version > 0) outcome.before = FirmwareNumberText(static_cast<uint32_t>(sdi.version));
  if (outcome.result >= 0) outcome.after = FirmwareNumberText(state.imageFirmwareNumber);
  if (run.settingsFileKept) outcome.keptSettingsFile = run.settingsFile;
  board.Done(index, std::string(RunResultWord(outcome.status)) + " (exit status " +
                        std::to_string(outcome.status) + ")");
  return outcome;
}

// Two ports whose paths end in the same name would share one settings file.
bool TagsDistinct(const std::vector<std::string>& ports) {
  // Maps each tag to the first port that had it. A failed emplace means a second port has the same
  // tag, and both ports are named in the error.
  std::map<std::string, std::string> seen;
  for (const std::string& port : ports) {
    const auto [at, inserted] = seen.emplace(PortFileTag(port), port);
    if (!inserted) {
      std::fprintf(stderr,
                   "corvbsl-cli: ports %s and %s have the same name \"%s\"; their settings files would be "
                   "one. Give one of them by another path (for example /dev/serial/by-id/...).\n",
                   at->second.c_str(), port.c_str(), at->first.c_str());
      return false;
    }
  }
  return true;
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

void PrintSummary(const std::vector<std::string>& ports, const std::vector<PortOutcome>& outcomes) {
  // Starts at 4, the width of the "port" heading.
  size_t width = 4;
  for (const std::string& port : ports) width = std::max(width, port.size());
  const int w = static_cast<int>(width);
  std::printf("\n%-*s  %-16s  %-14s  %-34s  %7s\n", w, "port", "serial", "firmware", "result", "time s");
  for (size_t i = 0; i < ports.size(); ++i) {
    const PortOutcome& o = outcomes[i];
    // Shows "before -> after", with "-" for a side that is empty.
    const std::string firmware = OrDash(o.before) + " -> " + OrDash(o.after);
    const std::string result = std::string(RunResultWord(o.status)) + " (exit status " + std::to_string(o.status) + ")";
    std::printf("%-*s  %-16s  %-14s  %-34s  %7.1f\n", w, ports[i].c_str(), OrDash(o.serial).c_str(),
                firmware.c_str(), result.c_str(), o.seconds);
  }
  for (size_t i = 0; i < ports.size(); ++i) {
    if (!outcomes[i].keptSettingsFile.empty()) {
      std::printf("%s: the sensor's saved settings are kept in %s\n", ports[i].c_str(),
                  outcomes[i].keptSettingsFile.c_str());
    }
  }
}

}  // namespace

int RunBenchUpdateCommand(const CliOptions& options) {
  UpdateWindowState setup;
  SetUpWindowState(setup, options);
  CorvLog log(setup.errorFilePath.c_str(), options.logLevel);
  // --all-ports probes for the ports; otherwise the listed ports are used as given.
  const std::vector<std::string> ports = options.everyAnsweringPort ? AnsweringPorts(&log) : options.ports;
  if (ports.empty()) {
    std::fprintf(stderr, "corvbsl-cli: no free port where an NTB or DialMate answers\n");
    return kExitPort;
  }
  // Duplicate tags are refused before any thread starts, so no two runs write to one settings
  // file.
  if (!TagsDistinct(ports)) return kExitUsage;

  std::printf("CorvBSL %s: updating %zu ports at once:", CorvFileVersion(), ports.size());
  for (const std::string& port : ports) std::printf(" %s", port.c_str());
  std::printf("\nLog: %s (lines tagged with the port)\n", setup.errorFilePath.c_str());
  if (!options.answerGiven) {
    std::printf("Several ports: any question is answered Cancel; give --yes or --no to answer them.\n");
  }
  std::fflush(stdout);
  TellFolderFallback(setup);

  // Made before the port threads start: they inherit its blocked signals, so Ctrl-C reaches the
  // watcher alone and every run sees the request at its next step.
  InterruptWatch interrupt;
  BenchBoard board(stdout, stderr, ports);
  std::vector<PortOutcome> outcomes(ports.size());
  std::vector<std::thread> threads;
  threads.reserve(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    // outcomes is sized before the threads start, so it never reallocates, and each thread writes
    // only its own slot.
    threads.emplace_back([&, i] { outcomes[i] = RunPort(options, ports[i], i, board, interrupt); });
  }
  // All runs are joined before Close and the summary, so the summary sees every outcome.
  for (std::thread& thread : threads) thread.join();
  board.Close();
  PrintSummary(ports, outcomes);
  std::fflush(stdout);

  // The exit status is that of the first failing port in port order. For example, if the first
  // port succeeds and the second and third fail, the second port's status is returned.
  int status = kExitOk;
  std::vector<std::string> failed;
  for (size_t i = 0; i < ports.size(); ++i) {
    if (outcomes[i].status == kExitOk) continue;
    if (status == kExitOk) status = outcomes[i].status;
    failed.push_back(ports[i] + " (exit status " + std::to_string(outcomes[i].status) + ")");
  }
  if (failed.empty()) {
    std::printf("All %zu ports updated.\n", ports.size());
  } else {
    std::string names;
    for (const std::string& f : failed) names += (names.empty() ? "" : ", ") + f;
    // stdout is flushed before the stderr line so the summary appears above the failure report.
    std::fflush(stdout);
    std::fprintf(stderr, "corvbsl-cli: %zu of %zu ports failed: %s\n", failed.size(), ports.size(), names.c_str());
  }
  return status;
}
