// The settings file seen from a session: its bridge record in and out of the file.
#include "protocol/SettingsFile.h"

#include <string>

#include "catalogue/DeviceCatalogue.h"
#include "common/CorvCodes.h"
#include "common/DurableWrite.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "protocol/SensorSettings.h"
#include "protocol/SettingsBackup.h"
#include "sdi/CorvSDI12.h"

namespace {

constexpr const char* kSource = "Corv_protocol";

// Treats null and empty the same, so both take the missing-path route.
bool HasPath(const char* path) { return path != nullptr && path[0] != '\0'; }

bool HasSettingsBlock(const DPSession& session) {
  // Both parts are needed: the bridge is dereferenced once this holds.
  return session.deviceType == kTypeDigitalSensor && session.sdiBridge != nullptr;
}

}  // namespace

// Only ASCII digits and letters; any other byte, including '?', is refused as an SDI-12 address.
bool ValidSensorAddress(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One bit per setting the bridge holds; the address bit is set only for a valid address, the
// others for any non-empty field.
uint32_t SettingsFlagsOf(const CorvSDI12& sdi) {
  uint32_t flags = 0;
  if (ValidSensorAddress(sdi.address)) flags |= kSavedAddress;
  if (sdi.calibrationX4[0] != '\0') flags |= kSavedCalibration;
  if (sdi.calibrationXa[0] != '\0') flags |= kSavedCalibration2;
  if (sdi.serialNumber[0] != '\0') flags |= kSavedSerialNumber;
  if (sdi.sensorInfo[0] != '\0') flags |= kSavedIdentity;
  return flags;
}

int32_t WriteInfoFile(DPSession& session, const char* path) {
  // Only the digital sensor has a settings block; a file of just the header would replace a good
  // file with an empty one.
  if (HasPath(path) && !HasSettingsBlock(session)) {
    CORV_LOG(session.log, kLogError, kSource, "WriteInfoFile has no settings block for device type %u",
             static_cast<unsigned>(session.deviceType));
    return corv::kErrNotSupported;
  }
  // With no path the block check is skipped, and WriteSensorSettingsFile rejects the missing path
  // before these empty settings could reach a file.
  const SensorSettings settings = session.sdiBridge ? SensorSettingsOf(*session.sdiBridge) : SensorSettings{};
  return WriteSensorSettingsFile(path, settings, session.log);
}

int32_t WriteSettingsCopy(DPSession& session, const char* path, std::string* copyPath) {
  // Unlike WriteInfoFile, these refusals are returned without a log line.
  if (!HasPath(path)) return corv::kErrMissingArgument;
  if (!HasSettingsBlock(session)) return corv::kErrNotSupported;
  const SensorSettings settings = SensorSettingsOf(*session.sdiBridge);
  return WriteSettingsBackup(path, SensorSettingsText(settings), settings.serialNumber.c_str(), settings.address,
                             copyPath);
}

int32_t ReadInfoFile(DPSession& session, const char* path) {
  // With no path the check is skipped, and ReadSensorSettingsFile returns kErrMissingArgument
  // before the bridge below is dereferenced.
  if (HasPath(path) && !HasSettingsBlock(session)) {
    CORV_LOG(session.log, kLogError, kSource, "ReadInfoFile has no settings block for device type %u",
             static_cast<unsigned>(session.deviceType));
    return corv::kErrNotRecognised;
  }
  SensorSettings settings;
  const int32_t read = ReadSensorSettingsFile(path, session.log, &settings);
  if (read < 0) return read;
  // The bridge changes only after the whole file has read and checked, so a damaged file leaves it
  // untouched.
  ApplySensorSettings(settings, *session.sdiBridge);
  return corv::kOk;
}
