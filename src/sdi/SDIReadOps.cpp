// Reading the sensor through the bridge: identification and version, calibrations, serial number
// and type letter.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SDIAnswerMatch.h"
#include "sdi/SDIDetail.h"
#include "serial/CorvSerial.h"
#include "serial/Timing.h"

using namespace corv;
using namespace sdi_detail;

namespace {

// The second calibration tables that sensor firmware generations use when they report none.
constexpr const char* kXaTableOld = "a 1 1.44832 1.91683 2.35961 2.991";
constexpr const char* kXaTable7Q = "a 1 1.39619 2.03054 2.54573 2.9907";
constexpr const char* kXaTableHW2 = "a 1 1.4724 2.03944 2.5652 2.9907";
constexpr size_t kXaMinLength = 9;

bool IsOldXaTable(const char* answer) {
  // Compare the data after the address with the old table as a whole value.
  const char* old = kXaTableOld + 1;
  const size_t n = std::strlen(old);
  if (std::strncmp(answer + 1, old, n) != 0) return false;
  const char end = answer[1 + n];
  return end == '\0' || end == '\r' || end == '\n';
}

// The replacement Xa answer for a sensor of type `type` and firmware `version`, or null to keep
// what the sensor said.
const char* XaDefault(uint8_t type, int32_t version, bool usable, const char* answer) {
  int32_t oldBelow, newUpTo;
  const char* newer;
  if (type == 'z' || type == 'x') {
    oldBelow = 356;
    newUpTo = 399;
    newer = kXaTable7Q;
  } else if (type == 'w') {
    oldBelow = 353;
    newUpTo = 401;
    newer = kXaTableHW2;
  } else {
    return nullptr;
  }
  if (!usable) {
    if (version < oldBelow) return kXaTableOld;
    if (version <= newUpTo) return newer;
    return nullptr;
  }
  // A sensor of the newer generation that still reports the old generic table gets the table of its
  // generation; any other answer is that sensor's own calibration and is kept.
  if (version >= oldBelow && version <= newUpTo && IsOldXaTable(answer)) return newer;
  return nullptr;
}

// An answer cut short, damaged on the line or refused: its carriage return is missing, it does not
// come from the sensor that answered "?I!" (`address` 0: not known yet), or it is an error. Taking it would save and later
// write back a wrong setting.
bool Damaged(const char* text, char address) {
  return std::strchr(text, '\r') == nullptr || (address != 0 && text[0] != address) ||
         std::strstr(text, "ERROR") != nullptr;  // the sensor refused: no setting says "ERROR"
}

// Whether an answer holds anything after its address (and the blank that may follow it).
bool HasData(const char* text) {
  const char c = *AnswerData(text);
  return c != '\0' && c != '\r' && c != '\n';
}

// The attention sequence before the calibrations, asked up to three times; a sensor that never
// answers it is still asked for its calibration.
void SendAttention(CorvSDI12& sdi) {
  int32_t r = 0;
  for (int i = 0; i < 3; ++i) {
    r = SDISendCommand(sdi, "?!", nullptr, nullptr, nullptr);
    if (r > 0) break;
  }
  if (r < 0) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorCalibration \"attention sequence\" recieved error %i", r);
  }
}

int32_t ReadCalibrationX4(CorvSDI12& sdi) {
  char text[kAnswerCapacity + 1];
  const int32_t r = AskAgreed(sdi, "?X4!", text, "SDIGetSensorCalibration", "X4");
  // Nothing but the address came back (new firmware in blank information memory answers so): the
  // sensor has no calibration to read, which the caller may find in a settings file.
  if ((r == kErrNoAnswer || r == kErrNoAnswerAllTries) && sdi.bareAnswers > 0) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorCalibration recieved the address alone looking for X4");
    return kErrSettingsEmpty;
  }
  if (r < 0) return r;
  if (Damaged(text, sdi.address)) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorCalibration recieved a damaged answer looking for X4");
    return kErrNotRecognised;
  }
  // The address alone is no calibration: saving it as an empty one would erase the sensor's.
  if (!HasData(text)) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorCalibration recieved no value looking for X4");
    return kErrSettingsEmpty;
  }
  const uint8_t type = sdi.sensorType;
  if ((type == 'z' || type == 'x') && ReplaceMinusOneValues(text) > 0) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorCalibration updated X4 to remove '-1'");
  }
  CopyToCr(sdi.calibrationX4, sizeof sdi.calibrationX4, AnswerData(text));
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorCalibration found calibration X4 \"%s\"",
           sdi.calibrationX4);
  return kOk;
}

// The sensor types that keep a second calibration (Xa).
bool HasSecondCalibration(uint8_t type) {
  return type == 'y' || type == 'l' || type == 'w' || type == 'z' || type == 'x';
}

// Xa, or the table of the sensor's generation where its firmware reports none or the old generic one.
int32_t ReadCalibrationXa(CorvSDI12& sdi) {
  const uint8_t type = sdi.sensorType;
  char text[kAnswerCapacity + 1];
  int32_t r = AskAgreed(sdi, "?Xa!", text, "SDIGetSensorCalibration", "Xa");
  // The sensor did answer, only too late to be told from another command's answer: a table put in
  // place of its own calibration would be written back over it.
  const bool answeredLate = sdi.lateAnswers > 0;
  if (r >= 0 && Damaged(text, sdi.address)) r = kErrNotRecognised;
  if (r >= 0 && !HasData(text)) r = kErrSettingsEmpty;
  if (r < 0) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorCalibration recieved error %i looking for Xa", r);
    if (type == 'y' || answeredLate || r == kErrNotRecognised) return r;
    text[0] = '\0';
  }
  const bool usable = r >= 0 && std::strlen(text) >= kXaMinLength;
  const char* replacement = XaDefault(type, sdi.version, usable, text);
  const char* source = replacement != nullptr ? replacement : text;
  if (r < 0 && replacement == nullptr) {
    sdi.calibrationXa[0] = '\0';
  } else {
    CopyToCr(sdi.calibrationXa, sizeof sdi.calibrationXa, AnswerData(source));
  }
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorCalibration %s calibration Xa \"%s\"",
           replacement != nullptr ? "set" : "found", sdi.calibrationXa);
  return kOk;
}

}  // namespace

bool SDIGenericXaTable(const char* xa) {
  for (const char* table : {kXaTableOld, kXaTable7Q, kXaTableHW2}) {
    if (std::strcmp(xa, table + 2) == 0) return true;  // the table without its "a "
  }
  return false;
}

int32_t SDIGetSensorVersion(CorvSDI12& sdi) {
  char text[kAnswerCapacity + 1];
  const int32_t r = AskAgreed(sdi, "?I!", text, "SDIGetSensorVersion");
  if (r < 0) return r;
  // An answer of the address alone holds no identification: it may be a late answer to another
  // command, and the address taken from it could be anyone's.
  if (Damaged(text, 0) || !HasData(text)) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorVersion recieved a damaged answer");
    return kErrNotRecognised;
  }
  const size_t len = std::strlen(text);
  if (len > 0) sdi.address = text[0];
  CopyToCr(sdi.sensorInfo, sizeof sdi.sensorInfo, len > 3 ? text + 3 : "");
  int32_t version = 0;
  for (size_t i = 17; i < 20 && i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
    version = version * 10 + (text[i] - '0');
  }
  sdi.version = version;
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorVersion found sensor info: %s", sdi.sensorInfo);
  return version;
}

int32_t SDIGetSensorCalibration(CorvSDI12& sdi) {
  SendAttention(sdi);
  const int32_t x4 = ReadCalibrationX4(sdi);
  if (x4 < 0) return x4;
  if (!HasSecondCalibration(sdi.sensorType)) return kOk;
  const int32_t xa = ReadCalibrationXa(sdi);
  if (xa < 0) return xa;
  if (char* lf = std::strchr(sdi.calibrationX4, '\n')) *lf = '\0';
  return kOk;
}

int32_t SDIGetSensorSN(CorvSDI12& sdi) {
  char text[kAnswerCapacity + 1];
  const int32_t r = AskAgreed(sdi, "?X#!", text, "SDIGetSensorSN", "X#");
  if (r < 0) return r;
  if (Damaged(text, sdi.address)) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorSN recieved a damaged answer looking for X#");
    return kErrNotRecognised;
  }
  // Only the address came back: the sensor has no serial number.
  if (text[0] == '\0' || text[1] == '\r' || text[1] == '\n' || text[1] == '\0') return kNothing;
  CopyToCr(sdi.serialNumber, sizeof sdi.serialNumber, AnswerData(text));
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorSN found SN \"%s\"", sdi.serialNumber);
  return kOk;
}

int32_t SDIGetSensorType(CorvSDI12& sdi) {
  char text[kAnswerCapacity + 1];
  int32_t outcome = AskAgreed(sdi, "?X8!", text, "SDIGetSensorType");
  if (outcome >= 0 && Damaged(text, sdi.address)) {
    outcome = kErrNotRecognised;
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorType recieved error %i", outcome);
  }
  if (outcome >= 0) {
    const char c = *AnswerData(text);
    sdi.sensorType = (c == '\0' || c == '\r' || c == '\n') ? 0 : static_cast<uint8_t>(c);
    // A sensor that answers without a letter does not know its type: ask its model name instead.
    outcome = sdi.sensorType != 0 ? kOk : kErrRefused;
  }
  if (outcome != kOk) {
    // Only a fallback for the type: a sensor that does not say stays without one.
    if (sdi.sensorInfo[0] == '\0') (void)SDIGetSensorVersion(sdi);
    if (std::strstr(sdi.sensorInfo, "7QA   ") != nullptr) {
      sdi.sensorType = 'z';
    } else if (std::strstr(sdi.sensorInfo, "ZR-KM ") != nullptr) {
      sdi.sensorType = 125;
    } else if (std::strstr(sdi.sensorInfo, "ZR-KE ") != nullptr) {
      sdi.sensorType = 127;
    }
    outcome = sdi.sensorType != 0 ? kOk : kErrRefused;
  }
  if (outcome == kOk) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorType found sensor type as \"%c\"",
             Printable(sdi.sensorType));
  } else {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDIGetSensorType couldn't detirmine sensor type");
  }
  return outcome;
}
