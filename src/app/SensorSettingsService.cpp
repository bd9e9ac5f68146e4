/*
 * Provides the link and settings operations beneath the settings jobs. OpenSensorLink connects,
 * checks the device family and switches the device into its SDI-12 relay; CloseSensorLink switches
 * it back and logs out. Settings are compared as a list of differing fields. WriteSavedSettings
 * writes the serial number and calibration before the address. RestoreAndVerify and
 * WriteSettingsFileChecked both follow their writes with a read-back, and only that read-back
 * decides success.
 */
#include "app/SensorSettingsService.h"

#include <cstdio>
#include <cstring>

#include "app/UpdateWorkflow.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/AQUEL_Protocol.h"
#include "protocol/DPSession.h"
#include "protocol/SensorSettings.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"
#include "serial/Timing.h"

using namespace corv;

namespace {

constexpr const char* kSource = "CorvBSL Settings";
// The bridge needs this long after '[' before it relays the first command.
constexpr uint32_t kBridgeSettleMs = 500;

void WriteMode(DPSession& session, char mode) {
  uint32_t written = 0;
  // A lost mode character shows as the next command going unanswered.
  (void)DSWrite(session.port, &mode, 1, &written);
}

// "aAb!": the sensor at address a takes address b (the update's own address write speaks to the
// address '0' that an erased sensor has).
int32_t ChangeAddress(CorvSDI12& sensor, char from, char to) {
  char command[8];
  // For example, from '0' to '3' gives "0A3!"; the eight-byte buffer holds the four characters and
  // the terminator.
  std::snprintf(command, sizeof command, "%cA%c!", from, to);
  char answer[64] = {};
  uint32_t capacity = sizeof answer;
  uint32_t elapsed = 0;
  const int32_t result = SDISendCommand(sensor, command, answer, &capacity, &elapsed);
  if (result < 0) return result;
  // A sensor that took the new address answers starting with it. Any other answer gives
  // kErrNotRecognised, and sensor.address keeps the old value.
  if (answer[0] != to) return kErrNotRecognised;
  sensor.address = to;
  return kOk;
}

}  // namespace

int32_t OpenSensorLink(DPSession& session, const std::string& port) {
  DeviceIdentity identity{};
  const int32_t result = DPConnect(session, port.c_str(), 2, 3, &identity);
  if (result < 0) return result;
  const uint8_t family = session.loggerSettings.family;
  // The family is taken from session.loggerSettings as DPConnect left it.
  if (family != kFamilyNTB && family != kFamilyDialMate) {
    CORV_LOG(session.log, kLogError, kSource, "OpenSensorLink found a %s, not an NTB or DialMate",
             identity.displayName);
    // Leaving a device that is not used; the port is closed either way.
    (void)DPLogout(session, false);
    return kErrWrongDevice;
  }
  session.deviceType = kTypeDigitalSensor;
  WriteMode(session, kModeSdiRelay);
  DelayMs(kBridgeSettleMs);
  return kOk;
}

void CloseSensorLink(DPSession& session) {
  // The device is switched back to command mode before the logout.
  WriteMode(session, kModeCommand);
  // Closing: the port is given up whatever the device answers.
  (void)DPLogout(session, false);
}

std::vector<SettingsChange> SettingsChanges(const CorvSDI12& sensor, const SensorSettings& saved) {
  std::vector<SettingsChange> changes;
  // Each comparison checks one of the three fields a restore writes. The sensor's character arrays
  // are compared with the saved std::string values by content.
  if (sensor.address != saved.address) {
    changes.push_back({"address", std::string(1, sensor.address), std::string(1, saved.address)});
  }
  if (sensor.serialNumber != saved.serialNumber) {
    changes.push_back({"serial number", sensor.serialNumber, saved.serialNumber});
  }
  if (sensor.calibrationX4 != saved.calibrationX4) {
    changes.push_back({"calibration", sensor.calibrationX4, saved.calibrationX4});
  }
  return changes;
}

int32_t WriteSavedSettings(CorvSDI12& sensor, const SensorSettings& saved) {
  // The setters below send what the record holds, so the record is filled first. snprintf cuts a
  // saved value that is longer than the sensor's buffer and always terminates it.
  std::snprintf(sensor.serialNumber, sizeof sensor.serialNumber, "%s", saved.serialNumber.c_str());
  std::snprintf(sensor.calibrationX4, sizeof sensor.calibrationX4, "%s", saved.calibrationX4.c_str());
  int32_t result = SDISetSensorSN(sensor);
  if (result < 0) return result;
  result = SDISetSensorCalibration(sensor, sensor.calibrationX4);
  if (result < 0) return result;
  // Last: from here on the sensor answers at its new address.
  if (sensor.address != saved.address) {
    // The old address is the one the sensor answers at now; on success ChangeAddress stores the
    // new one in sensor.address.
    result = ChangeAddress(sensor, sensor.address, saved.address);
    if (result < 0) return result;
  }
  CORV_LOG(sensor.log, kLogMilestone, kSource,
           "WriteSavedSettings wrote address '%c', serial number \"%s\" and calibration", sensor.address,
           sensor.serialNumber);
  return kOk;
}

int32_t ReadSensorSettings(CorvSDI12& sensor) {
  const int32_t read = SDIGetSensorSettings(sensor);
  // kErrSettingsPartial counts as a read, for example a sensor that has no serial number yet.
  return (read >= 0 || read == kErrSettingsPartial) ? kOk : read;
}

int32_t WriteSettingsFileChecked(DPSession& session, const std::string& path) {
  const int32_t written = WriteInfoFile(session, path.c_str());
  if (written < 0) return written;
  SensorSettings check;
  const CorvSDI12& sensor = *session.sdiBridge;
  // The file is read back and checked on the three restore fields, plus calibrationXa, which
  // SettingsChanges does not compare.
  if (ReadSensorSettingsFile(path.c_str(), session.log, &check) < 0 || !SettingsChanges(sensor, check).empty() ||
      sensor.calibrationXa != check.calibrationXa) {
    CORV_LOG(session.log, kLogError, kSource, "The settings file %s does not read back as written", path.c_str());
    return kErrNotRecognised;
  }
  return kOk;
}

std::vector<SettingsChange> RestoreAndVerify(CorvSDI12& sensor, const SensorSettings& saved, bool* readBack,
                                             int32_t* writeResult) {
  const std::vector<SettingsChange> before = SettingsChanges(sensor, saved);
  const int32_t written = WriteSavedSettings(sensor, saved);
  if (writeResult != nullptr) *writeResult = written;
  // Whatever the writes answered, the sensor's own word decides.
  *readBack = ReadSensorSettings(sensor) >= 0;
  // Without a read-back, the differences found before writing are returned as still outstanding.
  const std::vector<SettingsChange> left = *readBack ? SettingsChanges(sensor, saved) : before;
  CORV_LOG(sensor.log, left.empty() ? kLogMilestone : kLogError, kSource,
           "RestoreAndVerify: %zu setting(s) differ after the restore (read back: %s)", left.size(),
           *readBack ? "yes" : "no");
  return left;
}
