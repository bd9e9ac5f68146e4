// The device protocol session: the channel to the communication device, the SDI-12 bridge behind
// it, what the device reported, and the sensor settings kept across a firmware update.
#pragma once

#include <cstdint>
#include <memory>

#include "app/DeviceCatalogue.h"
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

  std::unique_ptr<AQUEL_Protocol> channel;
  std::unique_ptr<CorvSDI12> sdiBridge;
  LoggerSettings loggerSettings;
  uint8_t deviceType = 0;
  DeviceIdentity identity{};
  bool settingsCaptured = false;
  CorvLog* log = nullptr;
  uint32_t savedFlags = 0;
};

int32_t DPConnect(DPSession& session, const char* portName, uint8_t accessLevel, int32_t retries,
                  DeviceIdentity* identity);
int32_t DPLogout(DPSession& session, bool sendLogout);
int32_t DPCheckBattery(DPSession& session, int32_t* percent);

// Sensor settings across an update (written to / read from the settings file).
int32_t DPSaveInfo(DPSession& session, const char* path);
int32_t DPRestoreInfo(DPSession& session, const char* path, const char* serialOverride);
