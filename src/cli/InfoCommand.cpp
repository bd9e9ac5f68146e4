// corvbsl-cli info: what is on the line, read the way the update reads it and changing nothing. The
// device is connected and asked its version, revision and battery; the bridge is entered with the
// same mode characters the update uses, the loader only listened for and the sensor only read; then
// the device goes back to command mode.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/UpdateWorkflow.h"
#include "bsl/CorvBSLHost.h"
#include "cli/CliSetup.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/AQUEL_Protocol.h"
#include "protocol/DPSession.h"
#include "protocol/SettingsBackup.h"
#include "protocol/SensorSettings.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SensorTypes.h"
#include "serial/Timing.h"

namespace {

constexpr const char* kSettingsSuffix = ".settings.txt";

struct DeviceFacts {
  std::string name;
  std::string version;
  std::string revision;   // empty when the device did not say
  int32_t battery = -1;   // percent; -1 when the device did not say
};

struct SensorFacts {
  bool answered = false;
  char address = '0';
  uint8_t type = 0;
  std::string serial;
  int32_t version = 0;
  std::string identification;
};

enum class LoaderState { kNone, kWaiting, kActive };

void WriteMode(DPSession& session, char mode) {
  uint32_t written = 0;
  // A lost mode character shows as the next question going unanswered.
  (void)DSWrite(session.port, &mode, 1, &written);
}

std::string Trimmed(const char* text) {
  std::string s = text;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t start = 0;
  while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
  return s.substr(start);
}

DeviceFacts ReadDevice(DPSession& session, const DeviceIdentity& identity) {
  DeviceFacts facts;
  facts.name = identity.displayName;
  facts.version = Trimmed(session.loggerSettings.versionText);
  char answer[33] = {};
  uint32_t capacity = sizeof answer;
  uint32_t elapsed = 0;
  if (DeviceCommand(*session.channel, "get -hver\r", '>', 1100, answer, &capacity, &elapsed) >= 1) {
    std::string text = Trimmed(answer);
    const size_t prompt = text.find('>');
    if (prompt != std::string::npos) text = Trimmed(text.substr(0, prompt).c_str());
    facts.revision = text;
  }
  int32_t percent = -1;
  if (DPCheckBattery(session, &percent) >= 1) facts.battery = percent;
  return facts;
}

// The loader is only listened for, as the update does before it decides to read the sensor.
LoaderState ListenForLoader(DPSession& session, CorvBSLHost& host, const std::string& port) {
  if (BSLHandOff(host, session.port, false, 10) < 0) {
    return LoaderState::kNone;
  }
  WriteMode(session, kModeLoaderPass);
  DelayMs(500);
  const int32_t result = BSLCheck(host, port.c_str(), kDefaultBaud);
  // The check is done; the port goes back to the channel either way.
  (void)BSLRelease(host);
  if (result == corv::kErrLoaderActive) return LoaderState::kActive;
  WriteMode(session, kModeCommand);
  DelayMs(1000);
  return result == corv::kErrLoaderWaiting ? LoaderState::kWaiting : LoaderState::kNone;
}

SensorFacts ReadSensor(DPSession& session) {
  SensorFacts facts;
  WriteMode(session, kModeSdiRelay);
  DelayMs(500);
  CorvSDI12& sdi = *session.sdiBridge;
  if (SDIGetSensorVersion(sdi) < 0) return facts;
  facts.answered = true;
  // Shown as far as the sensor told it; a missing type prints as unknown.
  (void)SDIGetSensorType(sdi);
  // Shown as far as the sensor told it; a missing number prints as none.
  (void)SDIGetSensorSN(sdi);
  facts.address = sdi.address;
  facts.type = sdi.sensorType;
  facts.serial = sdi.serialNumber;
  facts.version = sdi.version;
  facts.identification = Trimmed(sdi.sensorInfo);
  return facts;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The settings files in the application folder and what sensor each names.
void PrintSettingsFiles(const std::string& folder, const SensorFacts& sensor) {
  bool any = false;
  for (const std::string& name : FilesIn(folder)) {
    if (!EndsWith(name, kSettingsSuffix)) continue;
    SensorSettings saved;
    const std::string path = folder + "/" + name;
    std::string whose = "unreadable";
    if (ReadSensorSettingsFile(path.c_str(), nullptr, &saved) == corv::kOk) {
      const std::string& serial = saved.serialNumber;
      const bool mine = sensor.answered && serial == sensor.serial;
      whose = (serial.empty() ? "no serial number" : "serial " + serial) + (mine ? ", this sensor" : "");
    }
    std::printf("Settings file:         %s (%s)\n", path.c_str(), whose.c_str());
    any = true;
  }
  if (!any) std::printf("Settings file:         none in %s\n", folder.c_str());

  if (!sensor.answered) return;
  std::tm zero{};
  const std::string sample = SettingsBackupName(sensor.serial.c_str(), sensor.address, zero);
  const std::string who = sample.substr(0, sample.size() - std::strlen("-19000100-000000.settings.txt"));
  const std::string backups = SettingsBackupFolder(folder + "/x" + kSettingsSuffix);
  std::vector<std::string> copies;
  for (const std::string& name : FilesIn(backups)) {
    if (name.compare(0, who.size() + 1, who + "-") == 0 && EndsWith(name, kSettingsSuffix)) copies.push_back(name);
  }
  if (copies.empty()) {
    std::printf("Backups:               none for %s in %s\n", who.c_str(), backups.c_str());
    return;
  }
  std::printf("Backups:               %zu in %s, the newest %s\n", copies.size(), backups.c_str(),
              copies.back().c_str());
}

// The communication device's line.
void PrintDevice(const DeviceFacts& device) {
  std::printf("Communication device:  %s, version %s", device.name.c_str(), device.version.c_str());
  if (!device.revision.empty()) std::printf(", hardware revision %s", device.revision.c_str());
  if (device.battery >= 0) std::printf(", battery %d %%", device.battery);
  std::printf("\n");
  std::fflush(stdout);
}

// The sensor's lines and whether its loader is active.
void PrintSensor(const SensorFacts& sensor, LoaderState loader) {
  if (sensor.answered) {
    std::printf("Sensor:                address %c, %s (type letter '%c'), serial number %s, firmware %s\n",
                sensor.address, SensorTypeName(sensor.type).c_str(),
                std::isprint(sensor.type) ? static_cast<char>(sensor.type) : '?',
                sensor.serial.empty() ? "(none)" : sensor.serial.c_str(),
                FirmwareNumberText(static_cast<uint32_t>(std::max(sensor.version, 0))).c_str());
    if (!sensor.identification.empty()) std::printf("Identification:        %s\n", sensor.identification.c_str());
  } else if (loader == LoaderState::kActive) {
    std::printf("Sensor:                running its firmware loader (an update did not finish)\n");
  } else {
    std::printf("Sensor:                no answer over SDI-12\n");
  }
  const char* loaderText = loader == LoaderState::kActive    ? "yes, connected: run update to finish the sensor"
                           : loader == LoaderState::kWaiting ? "yes, waiting for a connection"
                                                             : "no";
  std::printf("Loader active:         %s\n", loaderText);
}

// A connect that found no communication device: a loader straight on the line is reported, anything
// else is a connection error. Returns the exit status.
int ReportNoDevice(CliWindow& window, DPSession& session, const std::string& port, int32_t connected) {
  if (connected == corv::kErrLoaderActive || connected == corv::kErrLoaderWaiting) {
    // A loader straight on the line: nothing else to ask.
    std::printf("Communication device:  none; a sensor's firmware loader answers on the port itself\n");
    std::printf("Loader active:         yes (%s)\n", connected == corv::kErrLoaderActive ? "connected" : "waiting");
    // Only reporting; the port is closed either way.
    (void)DPLogout(session, false);
    PrintSettingsFiles(window.state.applicationFolder, SensorFacts{});
    return kExitOk;
  }
  window.TellUser(ConnectionErrorText(window.state.caption, port, connected), "Connection Error", kMsgError);
  // The connect failed already; this only closes the port.
  (void)DPLogout(session, false);
  return kExitPort;
}

}  // namespace

int RunInfoCommand(const CliOptions& options) {
  CliWindow window(stdout, stderr, stdin, CliAnswer::kNo);
  SetUpCliWindow(window, options);
  CorvLog log(window.state.errorFilePath.c_str(), options.logLevel);
  window.state.log = &log;
  std::string port = options.port;
  if (port.empty()) {
    const int status = ChooseAnsweringPort(&log, port);
    if (status != kExitOk) return status;
  }
  if (PortIsNotASerialDevice(port)) {
    window.TellUser(ConnectionErrorText(window.state.caption, port, corv::kErrNotATty), "Connection Error",
                    kMsgError);
    return kExitPort;
  }

  DPSession session(&log);
  CorvBSLHost host(&log);
  DeviceIdentity identity{};
  const int32_t connected = DPConnect(session, port.c_str(), 2, 3, &identity);
  std::printf("Port:                  %s\n", port.c_str());
  if (connected < 0) return ReportNoDevice(window, session, port, connected);
  PrintDevice(ReadDevice(session, identity));

  const LoaderState loader = ListenForLoader(session, host, port);
  SensorFacts sensor;
  if (loader != LoaderState::kActive) sensor = ReadSensor(session);
  WriteMode(session, kModeCommand);
  // Only reporting; the port is closed either way.
  (void)DPLogout(session, false);
  PrintSensor(sensor, loader);
  PrintSettingsFiles(window.state.applicationFolder, sensor);
  return kExitOk;
}
