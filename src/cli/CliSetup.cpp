/*
 * Prepares what every command shares and picks the port a device command uses. SetUpCliWindow
 * fills the window's state from the options; the caption is read from state.deviceName after
 * SelectSensorType runs, and the error file path is built from that caption, so these steps keep
 * their order. ChooseAnsweringPort probes each free port in turn and succeeds only when exactly
 * one of them answers.
 */
#include "cli/CliSetup.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/AppPaths.h"
#include "app/SensorTypeSelection.h"
#include "cli/DeviceProbe.h"
#include "cli/ExitStatus.h"

namespace {

constexpr int32_t kStartSensorType = 112;

}  // namespace

void SetUpCliWindow(CliWindow& window, const CliOptions& options) {
  UpdateWindowState& state = window.state;
  SelectSensorType(state, kStartSensorType);
  state.caption = state.deviceName + " Firmware Updater";
  state.factoryMode = options.factory;
  // File commands are on with either --factory or --rep.
  state.fileCommands = options.factory || options.rep;
  state.applicationFolder = ApplicationFolder();
  state.errorFilePath = ErrorFilePath(state.applicationFolder, state.caption);
}

bool PortIsNotASerialDevice(const std::string& path) {
  struct stat info {};
  // If stat fails, the result is false, so a missing path is not ruled out here. Only a path that
  // exists and is not a character device gives true.
  return stat(path.c_str(), &info) == 0 && !S_ISCHR(info.st_mode);
}

int ChooseAnsweringPort(CorvLog* log, std::string& port) {
  const std::vector<std::string> free = FreePorts(log);
  std::vector<std::pair<std::string, std::string>> answering;
  for (const std::string& candidate : free) {
    const ProbeVerdict verdict = ProbeDevice(candidate, log);
    if (verdict.answers) answering.emplace_back(candidate, verdict.what);
  }
  // Exactly one answering port is taken without asking; none or several is a port error.
  if (answering.size() == 1) {
    port = answering.front().first;
    std::printf("Using %s: %s answers there.\n", port.c_str(), answering.front().second.c_str());
    std::fflush(stdout);
    return kExitOk;
  }
  if (answering.empty()) {
    std::fprintf(stderr, "corvbsl-cli: no NTB or DialMate answers on any free port");
    if (free.empty()) {
      std::fprintf(stderr, " (no free serial port found).\n");
    } else {
      std::fprintf(stderr, ". Ports tried:\n");
      for (const std::string& candidate : free) std::fprintf(stderr, "  %s\n", candidate.c_str());
    }
  } else {
    std::fprintf(stderr, "corvbsl-cli: a device answers on more than one port; choose one with --port:\n");
    for (const auto& [candidate, what] : answering) {
      std::fprintf(stderr, "  %s\t%s\n", candidate.c_str(), what.c_str());
    }
  }
  // This advice follows both failure cases.
  std::fprintf(stderr, "What to do: check the cable and that the device is switched on, then run\n"
                       "  \"corvbsl-cli ports --probe\" and give the port with --port PATH.\n");
  return kExitPort;
}
