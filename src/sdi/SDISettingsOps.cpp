// Everything a firmware update must keep: read it all before, write it back after, and bring an
// old nine-value calibration into the six-value form the new firmware expects.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SDIDetail.h"

using namespace corv;
using namespace sdi_detail;

namespace {
constexpr int32_t kNewCalibrationVersion = 340;
}

int32_t SDIGetSensorSettings(CorvSDI12& sdi) {
  sdi.sensorInfo[0] = '\0';
  sdi.calibrationX4[0] = '\0';
  sdi.calibrationXa[0] = '\0';
  sdi.serialNumber[0] = '\0';
  sdi.version = 0;
  sdi.address = '0';
  sdi.sensorType = 0;

  int32_t r = SDIGetSensorVersion(sdi);
  if (r < 0) return r;
  // A sensor that does not tell its type is still read; the type stays 0 (unknown).
  (void)SDIGetSensorType(sdi);
  // A sensor without a serial number says so (0); a failed read would lose the number it has.
  r = SDIGetSensorSN(sdi);
  if (r < 0) return r;
  r = SDIGetSensorCalibration(sdi);
  if (r < 0) return r;
  if ((sdi.sensorType == 'u' || sdi.sensorType == 't') && sdi.version < kNewCalibrationVersion) {
    // An old calibration that cannot be converted counts as unreadable.
    r = SDIConvertOldCalibration(sdi);
    if (r < 0) return r;
  }
  return kOk;
}

int32_t SDISetSensorSettings(CorvSDI12& sdi) {
  // The read-back that follows every restore (SDIVerifySensorSettings) proves the number.
  (void)SDISetSensorSN(sdi);
  const int32_t r1 = SDISetSensorAddress(sdi, sdi.address);
  const int32_t r2 = SDISetSensorCalibration(sdi, sdi.calibrationX4);
  if (r2 < 0) return r2;
  if (r1 < 0) return r1;
  return kOk;
}

namespace {

// Exactly nine numbers separated by blanks, nothing else.
bool ReadNineValues(const char* text, float (&x)[9]) {
  const char* p = text;
  for (float& value : x) {
    char* end = nullptr;
    value = std::strtof(p, &end);
    if (end == p) return false;
    p = end;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

// The data of the sensor's answer to `command`, as the record holds it (cut at the carriage return).
int32_t ReadBack(CorvSDI12& sdi, const char* command, std::string* value, char* address) {
  char text[kAnswerCapacity + 1];
  // Asked until two answers agree: what is read back decides whether the restore counts, so a
  // repeated answer of the command before must not stand in for this one.
  const int32_t r = AskAgreed(sdi, command, text, "SDIVerifySensorSettings");
  if (r < 0) return r;
  if (std::strchr(text, '\r') == nullptr) return kErrNotRecognised;
  char data[kAnswerCapacity + 1];
  CopyToCr(data, sizeof data, AnswerData(text));
  if (char* lf = std::strchr(data, '\n')) *lf = '\0';
  *value = data;
  if (address != nullptr) *address = text[0];
  return kOk;
}

bool Same(CorvSDI12& sdi, const char* what, const std::string& found, const char* expected) {
  if (found == expected) return true;
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIVerifySensorSettings found %s \"%s\", expected \"%s\"", what,
           found.c_str(), expected);
  return false;
}

}  // namespace

int32_t SDIConvertOldCalibration(CorvSDI12& sdi) {
  if (sdi.version >= kNewCalibrationVersion) return kNothing;
  float x[9] = {};
  // Anything but the nine numbers is not an old calibration that can be converted: made-up zeros
  // would be saved and written into the sensor as if they were its calibration.
  if (!ReadNineValues(sdi.calibrationX4, x)) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIConvertOldCalibration can't convert \"%s\": not nine values",
             sdi.calibrationX4);
    return kErrNotRecognised;
  }
  const float span = x[2] - x[1];
  if (span == 0.0f) {
    // No slope can be derived; keep the sensor's own string rather than write infinities.
    CORV_LOG(sdi.log, kLogProtocol, kSource,
             "SDIConvertOldCalibration can't convert \"%s\": second and third values are equal", sdi.calibrationX4);
    return kErrNotRecognised;
  }
  const float y1 = -1000.0f * x[1] / span;
  const float y2 = 1000.0f / span;
  const float y3 = 0.0f;
  const float y4 = (x[4] + x[5]) * 0.5f;
  char text[256];
  std::snprintf(text, sizeof text, "%0.3f %0.6e %0.6e %0.6e %0.1f %0.1f", static_cast<double>(x[0]),
                static_cast<double>(y1), static_cast<double>(y2), static_cast<double>(y3), static_cast<double>(y4),
                static_cast<double>(x[8]));
  std::snprintf(sdi.calibrationX4, sizeof sdi.calibrationX4, "%s", text);
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIConvertOldCalibration converted X4 to \"%s\"", sdi.calibrationX4);
  return kOk;
}

int32_t SDIVerifySensorSettings(CorvSDI12& sdi) {
  bool same = true;
  std::string value;
  char address = 0;
  int32_t r = ReadBack(sdi, "?I!", &value, &address);
  if (r < 0) return r;
  if (address != sdi.address) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIVerifySensorSettings found address '%c', expected '%c'",
             Printable(address), Printable(sdi.address));
    same = false;
  }
  if (sdi.serialNumber[0] != '\0') {
    if ((r = ReadBack(sdi, "?X#!", &value, nullptr)) < 0) return r;
    same = Same(sdi, "serial number", value, sdi.serialNumber) && same;
  }
  if (sdi.calibrationX4[0] != '\0') {
    if ((r = ReadBack(sdi, "?X4!", &value, nullptr)) < 0) return r;
    same = Same(sdi, "calibration X4", value, sdi.calibrationX4) && same;
  }
  const uint8_t type = sdi.sensorType;
  if ((type == 'y' || type == 'w' || type == 'z' || type == 'x') && sdi.calibrationXa[0] != '\0') {
    if ((r = ReadBack(sdi, "?Xa!", &value, nullptr)) < 0) return r;
    same = Same(sdi, "calibration Xa", value, sdi.calibrationXa) && same;
  }
  if (!same) return kErrSettingsMismatch;
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIVerifySensorSettings read back the settings written");
  return kOk;
}
