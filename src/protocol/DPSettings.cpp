// Saving the sensor's settings before its flash is erased and writing them back afterwards.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/DeviceCatalogue.h"
#include "common/CorvCodes.h"
#include "common/DurableWrite.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "protocol/SettingsBackup.h"
#include "protocol/SettingsCandidates.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"

namespace {

constexpr const char* kSource = "Corv_protocol";
constexpr size_t kSerialOverrideMax = 33;  // the serial number field, terminator included

template <size_t N>
void CopyText(char (&field)[N], const std::string& value) {
  const size_t n = value.size() < N - 1 ? value.size() : N - 1;
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

void TakeCandidate(CorvSDI12& sdi, const SettingsCandidate& file) {
  sdi.address = file.address;
  CopyText(sdi.calibrationX4, file.calibrationX4);
  CopyText(sdi.calibrationXa, file.calibrationXa);
  CopyText(sdi.serialNumber, file.serialNumber);
  if (sdi.sensorType == 0) sdi.sensorType = file.sensorType;
}

// The files that could hold this run's settings: the one the user chose, or the unfinished ones in
// the folder of the run's own file. A chosen file that cannot be read is a failure of its own.
int32_t LeftFiles(DPSession& session, const char* path, std::vector<SettingsCandidate>* files) {
  if (!session.settingsFrom.empty()) {
    SettingsCandidate chosen;
    const int32_t read = ReadSettingsCandidate(session.settingsFrom, session.log, &chosen);
    if (read < 0) {
      CORV_LOG(session.log, kLogError, kSource, "DPSaveInfo could not read the chosen settings file %s (%d)",
               session.settingsFrom.c_str(), read);
      return read;
    }
    files->push_back(chosen);
    return corv::kOk;
  }
  // Without a path of its own the run has no folder to look in (and its save fails).
  if (path != nullptr && path[0] != '\0') *files = FindUnfinishedSettings(FolderOf(path), session.log);
  return corv::kOk;
}

int32_t Ambiguous(DPSession& session, const std::vector<SettingsCandidate>& files) {
  session.settingsCandidates.clear();
  for (const SettingsCandidate& file : files) {
    session.settingsCandidates.push_back(file.path);
    CORV_LOG(session.log, kLogError, kSource, "DPSaveInfo: %s (SN \"%s\", address '%c') could be this sensor's",
             file.path.c_str(), file.serialNumber.c_str(), file.address);
  }
  return corv::kErrSettingsAmbiguous;
}

// Keeps what the sensor reported in a dated copy before anything replaces it. Only what was read is
// worth keeping: a sensor without serial number and calibration has nothing of its own to lose.
void KeepReadings(DPSession& session, const char* path) {
  CorvSDI12& sdi = *session.sdiBridge;
  if (sdi.serialNumber[0] == '\0' && sdi.calibrationX4[0] == '\0') return;
  std::string copy;
  const int32_t kept = WriteSettingsCopy(session, path, &copy);
  if (kept < 0) {
    CORV_LOG(session.log, kLogError, kSource, "DPSaveInfo could not keep the sensor's own readings (%d)", kept);
  } else {
    CORV_LOG(session.log, kLogMilestone, kSource, "DPSaveInfo kept the sensor's own readings in %s", copy.c_str());
  }
}

// The run's own file may hold another sensor's unfinished settings: they are moved beside it, not
// overwritten, so that sensor's next run still finds them.
void SetAsideOther(DPSession& session, const char* path, const SettingsCandidate& keep) {
  SettingsCandidate there;
  if (ReadSettingsCandidate(path, nullptr, &there) < 0 || SameSettings(there, keep)) return;
  std::string movedTo;
  const int32_t moved = SetAsideSettingsFile(path, there, &movedTo);
  if (moved > 0) {
    CORV_LOG(session.log, kLogMilestone, kSource,
             "DPSaveInfo moved the settings of sensor \"%s\" (address '%c') from %s to %s",
             there.serialNumber.c_str(), there.address, path, movedTo.c_str());
  } else if (moved < 0) {
    CORV_LOG(session.log, kLogError, kSource, "DPSaveInfo got error %d moving %s aside", -moved, path);
  }
}

int32_t WriteCaptured(DPSession& session, const char* path) {
  SetAsideOther(session, path, CandidateOf(*session.sdiBridge));
  // The file is the only copy while the flash is erased: without it the update must not go on.
  const int32_t written = WriteInfoFile(session, path);
  if (written < 0) {
    CORV_LOG(session.log, kLogError, kSource, "DPSaveInfo could not write the settings file (%d)", written);
  }
  return written;
}

// A new capture replaces whatever an earlier run left.
void ForgetEarlierCapture(DPSession& session) {
  session.settingsCaptured = false;
  session.savedFlags = 0;
  session.settingsSource.clear();
  session.settingsCandidates.clear();
  session.settingsFromSensor = false;
}

// The one left file that could hold this sensor's settings, if any. A chosen file of another
// sensor, several files that could be hers, or none for a sensor that answered with no settings at
// all, end the save (the sensor's own readings kept where there are any).
int32_t FindSensorsFile(DPSession& session, const char* path, int32_t read,
                        std::optional<SettingsCandidate>* found) {
  CorvSDI12& sdi = *session.sdiBridge;
  std::vector<SettingsCandidate> files;
  const int32_t listed = LeftFiles(session, path, &files);
  if (listed < 0) return listed;
  std::vector<SettingsCandidate> hers;
  for (const SettingsCandidate& file : files) {
    if (SensorCouldBe(sdi, file)) hers.push_back(file);
  }
  if (!session.settingsFrom.empty() && hers.empty()) {
    CORV_LOG(session.log, kLogError, kSource,
             "DPSaveInfo: the chosen settings file %s holds the settings of sensor \"%s\", not of this "
             "sensor \"%s\"",
             session.settingsFrom.c_str(), files[0].serialNumber.c_str(), sdi.serialNumber);
    KeepReadings(session, path);
    return corv::kErrSettingsOtherSensor;
  }
  if (hers.size() > 1) {
    KeepReadings(session, path);
    return Ambiguous(session, hers);
  }
  if (hers.empty() && read == corv::kErrSettingsEmpty) {
    CORV_LOG(session.log, kLogError, kSource, "DPSaveInfo received error %d reading the sensor settings", read);
    return read;
  }
  if (!hers.empty()) *found = hers[0];
  return corv::kOk;
}

// A sensor that does not hold the settings of its unfinished update takes them from the file (its
// own readings kept in a copy). True when it took them; false when the sensor already holds them.
bool TakeSensorsFile(DPSession& session, const char* path, const SettingsCandidate& found) {
  CorvSDI12& sdi = *session.sdiBridge;
  const std::string own = path != nullptr ? path : "";
  // A generic second-calibration table is what a read puts where it could not get the sensor's own
  // (an earlier run's read may have met a bad line); it never replaces the one the sensor answers.
  SettingsCandidate file = found;
  if (SDIGenericXaTable(file.calibrationXa.c_str()) && sdi.calibrationXa[0] != '\0' &&
      !SDIGenericXaTable(sdi.calibrationXa)) {
    file.calibrationXa = sdi.calibrationXa;
  }
  if (SameSettings(file, CandidateOf(sdi))) {
    if (file.path != own) session.settingsSource = file.path;
    return false;
  }
  KeepReadings(session, path);
  TakeCandidate(sdi, file);
  if (file.path != own) session.settingsSource = file.path;
  CORV_LOG(session.log, kLogMilestone, kSource,
           "DPSaveInfo found the sensor without its settings and those of an unfinished update in %s: "
           "keeping them (SN \"%s\", address '%c')",
           file.path.c_str(), sdi.serialNumber, sdi.address);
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
  ForgetEarlierCapture(session);

  CorvSDI12& sdi = *session.sdiBridge;
  const int32_t read = SDIGetSensorSettings(sdi);
  // A sensor that answers without a calibration may be one whose update did not finish: its
  // settings may be in a file. Any other failed read ends the save.
  if (read < 0 && read != corv::kErrSettingsPartial && read != corv::kErrSettingsEmpty) {
    CORV_LOG(log, kLogError, kSource, "DPSaveInfo received error %d reading the sensor settings",
             read);
    if (sdi.version > 0) KeepReadings(session, path);
    return read;
  }
  std::optional<SettingsCandidate> file;
  const int32_t found = FindSensorsFile(session, path, read, &file);
  if (found < 0) return found;
  const bool taken = file.has_value() && TakeSensorsFile(session, path, *file);

  session.settingsCaptured = true;
  session.savedFlags = SettingsFlagsOf(sdi);
  CORV_LOG(log, kLogMilestone, kSource,
           "DPSaveInfo captured the sensor settings (result %d, flags 0x%02X)", read,
           session.savedFlags);
  const int32_t result = WriteCaptured(session, path);
  if (result < 0) return result;
  session.settingsFromSensor = !taken;
  CORV_LOG(log, kLogMilestone, kSource, "DPSaveInfo saved the sensor settings");
  return corv::kOk;
}

int32_t DPTakeUnfinishedSettings(DPSession& session, const char* path) {
  CorvLog* log = session.log;
  session.settingsSource.clear();
  session.settingsCandidates.clear();
  if (session.deviceType != kTypeDigitalSensor || !session.sdiBridge) return corv::kErrNotSupported;
  std::vector<SettingsCandidate> files;
  const int32_t listed = LeftFiles(session, path, &files);
  if (listed < 0) return listed;
  if (files.size() > 1) return Ambiguous(session, files);
  if (files.empty()) {
    CORV_LOG(log, kLogMilestone, kSource, "DPTakeUnfinishedSettings found no settings file of an unfinished update");
    return corv::kNothing;
  }
  CorvSDI12& sdi = *session.sdiBridge;
  TakeCandidate(sdi, files[0]);
  session.settingsCaptured = true;
  session.savedFlags = SettingsFlagsOf(sdi);
  const std::string own = path != nullptr ? path : "";
  if (files[0].path != own) session.settingsSource = files[0].path;
  CORV_LOG(log, kLogMilestone, kSource, "DPTakeUnfinishedSettings restores from %s (SN \"%s\", address '%c')",
           files[0].path.c_str(), sdi.serialNumber, sdi.address);
  const int32_t written = files[0].path != own ? WriteCaptured(session, path) : corv::kOk;
  return written < 0 ? written : corv::kOk;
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

  int32_t result = SDISetSensorSettings(sdi);
  if (result < 0) {
    CORV_LOG(log, kLogError, kSource, "DPRestoreInfo received error %d writing the sensor settings",
             result);
    return result;
  }
  // A sensor may confirm a setting and keep another: only what reads back counts as restored.
  result = SDIVerifySensorSettings(sdi);
  if (result < 0) {
    CORV_LOG(log, kLogError, kSource,
             "DPRestoreInfo: the sensor does not hold the settings of %s (%d)", path != nullptr ? path : "",
             result);
    return result;
  }
  CORV_LOG(log, kLogMilestone, kSource,
           "DPRestoreInfo restored address '%c', serial number \"%s\" and calibration (flags 0x%02X)",
           sdi.address, sdi.serialNumber, session.savedFlags);
  return corv::kOk;
}
