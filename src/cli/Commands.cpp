#include "cli/Commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppPaths.h"
#include "app/FirmwareFileOpen.h"
#include "app/SensorTypeSelection.h"
#include "app/UpdateRun.h"
#include "app/UpdateWorkflow.h"
#include "bsl/CorvBSLHost.h"
#include "cli/CliWindow.h"
#include "cli/ExitStatus.h"
#include "cli/InterruptWatch.h"
#include "common/CorvCodes.h"
#include "common/Version.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "serial/CommPortEnum.h"
#include "serial/CorvSerial.h"

namespace {
constexpr int32_t kStartSensorType = 112;
}  // namespace

void SetUpWindowState(UpdateWindowState& state, const CliOptions& options) {
  SelectSensorType(state, kStartSensorType);
  state.caption = state.deviceName + " Firmware Updater";
  state.factoryMode = options.factory;
  state.fileCommands = options.factory || options.rep;
  state.applicationFolder = ApplicationFolder();
  state.errorFilePath = ErrorFilePath(state.applicationFolder, state.caption);
}

void TellFolderFallback(const UpdateWindowState& state) {
  const std::string wanted = UserApplicationFolder();
  if (state.applicationFolder == wanted) return;
  std::fprintf(stderr, "corvbsl-cli: cannot use the folder %s; the log and settings files are kept in %s\n",
               wanted.empty() ? "(no home folder known)" : wanted.c_str(), state.applicationFolder.c_str());
}

bool NotASerialDevice(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISCHR(info.st_mode);
}

namespace {

constexpr uint32_t kPortCapacity = 16;

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

}  // namespace

int RunPortsCommand(const CliOptions& options) {
  CliWindow window(stdout, stderr, stdin, CliAnswer::kNo);
  SetUpWindowState(window.state, options);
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
    const CommPortEntry& entry = entries[i];
    const bool marked = std::strstr(entry.description, "(busy)") != nullptr;
    std::printf("%s\t%s%s\n", entry.portName.c_str(), entry.description,
                entry.busy && !marked ? " (busy)" : "");
  }
  return kExitOk;
}

int RunUpdateCommand(const CliOptions& options) {
  CliWindow window(stdout, stderr, stdin, options.answer);
  SetUpWindowState(window.state, options);
  UpdateWindowState& state = window.state;
  CorvLog log(state.errorFilePath.c_str(), options.logLevel);
  state.log = &log;
  DPSession session(&log);
  CorvBSLHost host(&log);
  if (!CheckHostConstruction(window, host.status)) return kExitStartup;

  state.portName = options.port;
  if (options.sensorTypeGiven) SelectSensorType(state, options.sensorType);
  if (!options.firmware.empty() && OpenFirmwareFile(window, host, options.firmware) < 0) {
    return kExitFirmwareFile;
  }

  std::printf("CorvBSL %s: %s on %s with firmware %s\n", CorvFileVersion(), state.deviceName.c_str(),
              state.portName.c_str(), host.imageIdentity.c_str());
  std::printf("Log: %s\n", state.errorFilePath.c_str());
  std::fflush(stdout);
  TellFolderFallback(state);

  if (NotASerialDevice(state.portName)) {
    window.TellUser(ConnectionErrorText(state.caption, state.portName, corv::kErrNotATty),
                    "Connection Error", kMsgError);
    return kExitPort;
  }

  InterruptWatch interrupt;
  window.WatchInterrupt(&interrupt);
  const int32_t result = RunOneUpdate(window, session, host);
  window.WatchInterrupt(nullptr);
  // A failed run leaves the file for the next one to restore from; a finished one removes it
  // unless it had to be kept.
  if (FileExists(state.settingsFilePath)) {
    std::printf("The sensor's saved settings are kept in %s\n", state.settingsFilePath.c_str());
  }
  std::printf("Result: %d\n", result);
  return UpdateExitStatus(result, window.Titles(), window.Cancelled());
}

int RunDumpImageCommand(const CliOptions& options) {
  CliWindow window(stdout, stderr, stdin, CliAnswer::kNo);
  SetUpWindowState(window.state, options);
  CorvLog log(window.state.errorFilePath.c_str(), options.logLevel);
  window.state.log = &log;
  CorvBSLHost host(&log);
  if (!CheckHostConstruction(window, host.status)) return kExitStartup;
  if (!options.firmware.empty() && OpenFirmwareFile(window, host, options.firmware) < 0) {
    return kExitFirmwareFile;
  }
  const int32_t result = BSLWriteTIFile(host, options.dumpPath.c_str());
  if (result < 0) {
    window.TellUser("Error saving firmware image: " + std::to_string(result), "Error", kMsgWarning);
    return kExitFirmwareFile;
  }
  std::printf("Wrote %s (%s) to %s\n", host.imageIdentity.c_str(),
              host.imageFromFile ? "opened file" : "built-in image", options.dumpPath.c_str());
  return kExitOk;
}
