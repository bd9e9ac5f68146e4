// The device protocol session: the channel to the communication device, the SDI-12 bridge behind
// it, what the device reported, and the sensor settings kept across a firmware update.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/DeviceCatalogue.h"
#include "protocol/AQUEL_Protocol.h"
#include "sdi/CorvSDI12.h"

struct LoggerSettings {
  uint8_t family = 0;
  char familyName[16] = {};
  char versionText[21] = {};
  uint32_t firmwareNumber = 0;
  bool currentCommandSet = false;  // the device understood "get -ver"
};

class DPSession {
 public:
  explicit DPSession(CorvLog* logPtr);
  ~DPSession();
  DPSession(const DPSession&) = delete;
  DPSession& operator=(const DPSession&) = delete;

  // The one open port of the session. The channel and the SDI-12 bridge talk over it, and the
  // loader host borrows it for the flash work.
  CorvSerial port;
  std::unique_ptr<AQUEL_Protocol> channel;
  std::unique_ptr<CorvSDI12> sdiBridge;
  LoggerSettings loggerSettings;
  uint8_t deviceType = 0;
  DeviceIdentity identity{};
  bool settingsCaptured = false;
  CorvLog* log = nullptr;
  uint32_t savedFlags = 0;
  // The settings file to restore from that the user chose (empty: the unfinished ones are searched).
  std::string settingsFrom;
  // The file whose settings were taken in place of the sensor's (empty when they came from the
  // sensor); the run's own settings file then holds a copy.
  std::string settingsSource;
  // The settings captured in this run are the sensor's own readings (not taken from a file).
  bool settingsFromSensor = false;
  // When more than one saved set could be the sensor's: their files.
  std::vector<std::string> settingsCandidates;
};

[[nodiscard]] int32_t DPConnect(DPSession& session, const char* portName, uint8_t accessLevel, int32_t retries,
                  DeviceIdentity* identity);
[[nodiscard]] int32_t DPLogout(DPSession& session, bool sendLogout);
[[nodiscard]] int32_t DPCheckBattery(DPSession& session, int32_t* percent);

// Sensor settings across an update (written to / read from the settings file).
// DPSaveInfo reads the sensor. A sensor that an unfinished update left without (some of) its
// settings gets those of the file that update left (session.settingsFrom, else the one unfinished
// file in the folder of `path` whose sensor it could be): the sensor's own readings then go to a
// copy in backups/ first. The settings are written to `path`. -39 with session.settingsCandidates
// when more than one file could be the sensor's; -36 when the chosen file is another sensor's.
[[nodiscard]] int32_t DPSaveInfo(DPSession& session, const char* path);
// For a run that cannot ask the sensor (its loader is active): takes the settings of the chosen file
// (session.settingsFrom), else of the one unfinished file in the folder of `path`, and writes them
// to `path`. 1 when taken, 0 when there is no such file, -39 with session.settingsCandidates when
// there are several, or the code of a failed read or write.
[[nodiscard]] int32_t DPTakeUnfinishedSettings(DPSession& session, const char* path);
// Writes the captured settings (or those of the file at `path`) into the sensor and reads them
// back: 1 only when the sensor holds them all, -38 when it holds others.
[[nodiscard]] int32_t DPRestoreInfo(DPSession& session, const char* path, const char* serialOverride);
