// Saving the sensor's settings before its flash is erased and writing them back afterwards.
#include <unistd.h>

#include <cstring>

#include "app/DeviceCatalogue.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"

namespace {

constexpr const char* kSource = "Corv_protocol";
constexpr size_t kSerialOverrideMax = 32;  // the serial number field, terminator included

// A sensor that lacks its serial number or its calibration, where a settings file is left (it is
// removed only after a finished update) that holds what the sensor lacks and names no other serial
// number, lost them to an update that did not finish: its new code runs on an erased, or partly
// restored, information memory. The file holds their only copy, so it is taken, not replaced by what
// the sensor says now. True when the bridge record now holds the file's settings.
bool TakeUnfinishedSettings(DPSession& session, const char* path) {
  CorvSDI12& sdi = *session.sdiBridge;
  if (sdi.serialNumber[0] != '\0' && sdi.calibrationX4[0] != '\0') return false;
  if (path == nullptr || access(path, F_OK) != 0) return false;
  DPSession saved(nullptr);
  saved.deviceType = kTypeDigitalSensor;
  if (ReadInfoFile(saved, path) != corv::kOk) return false;
  const CorvSDI12& file = *saved.sdiBridge;
  if (sdi.serialNumber[0] != '\0' && std::strcmp(sdi.serialNumber, file.serialNumber) != 0) return false;
  const bool fileHasMissing = (sdi.serialNumber[0] == '\0' && file.serialNumber[0] != '\0') ||
                              (sdi.calibrationX4[0] == '\0' && file.calibrationX4[0] != '\0');
  if (!fileHasMissing) return false;
  sdi.address = file.address;
  std::memcpy(sdi.calibrationX4, file.calibrationX4, sizeof sdi.calibrationX4);
  std::memcpy(sdi.calibrationXa, file.calibrationXa, sizeof sdi.calibrationXa);
  std::memcpy(sdi.serialNumber, file.serialNumber, sizeof sdi.serialNumber);
  CORV_LOG(session.log, kLogMilestone, kSource,
           "DPSaveInfo found the sensor without its settings and those of an unfinished update in %s: "
           "keeping them (SN \"%s\", address '%c')",
           path, sdi.serialNumber, sdi.address);
  return true;
}

}  // namespace

int32_t DPSaveInfo(DPSession& session, const char* path) {
  CorvLog* log = session.log;
  if (session.deviceType != kTypeDigitalSensor || !session.sdiBridge) {
    CORV_LOG(log, kLogError, kSource, "DPSaveInfo has no settings to save for device type %u",
             static_cast<unsigned>(session.deviceType));
    return corv::kErrNotSupported;
  }
  // A new capture replaces whatever an earlier run left.
  session.settingsCaptured = false;
  session.savedFlags = 0;

  CorvSDI12& sdi = *session.sdiBridge;
  const int32_t read = SDIGetSensorSettings(sdi);
  if (read < 0 && read != corv::kErrSettingsPartial) {
    CORV_LOG(log, kLogError, kSource, "DPSaveInfo received error %d reading the sensor settings",
             read);
    return read;
  }
  session.settingsCaptured = true;
  if (TakeUnfinishedSettings(session, path)) {
    session.savedFlags = SettingsFlagsOf(sdi);
    return corv::kOk;
  }
  session.savedFlags = SettingsFlagsOf(sdi);
  CORV_LOG(log, kLogMilestone, kSource,
           "DPSaveInfo captured the sensor settings (result %d, flags 0x%02X)", read,
           session.savedFlags);

  // The file is the only copy while the flash is erased: without it the update must not go on.
  const int32_t written = WriteInfoFile(session, path);
  if (written < 0) {
    CORV_LOG(log, kLogError, kSource, "DPSaveInfo could not write the settings file (%d)", written);
    return written;
  }
  CORV_LOG(log, kLogMilestone, kSource, "DPSaveInfo saved the sensor settings");
  return corv::kOk;
}

int32_t DPRestoreInfo(DPSession& session, const char* path, const char* serialOverride) {
  CorvLog* log = session.log;
  if (session.deviceType != kTypeDigitalSensor || !session.sdiBridge) {
    CORV_LOG(log, kLogError, kSource, "DPRestoreInfo has no settings to restore for device type %u",
             static_cast<unsigned>(session.deviceType));
    return corv::kErrNotSupported;
  }
  CorvSDI12& sdi = *session.sdiBridge;
  if (!session.settingsCaptured) {
    const int32_t read = ReadInfoFile(session, path);
    if (read < 0) {
      CORV_LOG(log, kLogError, kSource, "DPRestoreInfo received error %d reading the settings file",
               read);
      return read;
    }
    session.settingsCaptured = true;
    session.savedFlags = SettingsFlagsOf(sdi);
  }
  if (serialOverride != nullptr && serialOverride[0] != '\0') {
    const size_t n = strnlen(serialOverride, kSerialOverrideMax - 1);
    std::memcpy(sdi.serialNumber, serialOverride, n);
    sdi.serialNumber[n] = '\0';
    session.savedFlags |= kSavedSerialNumber;
  }

  const int32_t result = SDISetSensorSettings(sdi);
  if (result < 0) {
    CORV_LOG(log, kLogError, kSource, "DPRestoreInfo received error %d writing the sensor settings",
             result);
    return result;
  }
  CORV_LOG(log, kLogMilestone, kSource,
           "DPRestoreInfo restored address '%c', serial number \"%s\" and calibration (flags 0x%02X)",
           sdi.address, sdi.serialNumber, session.savedFlags);
  return result;
}
