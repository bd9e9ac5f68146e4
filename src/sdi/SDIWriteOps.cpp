// Writing the sensor through the bridge: address, calibrations, serial number and type letter.
#include <cstdio>
#include <cstring>

#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SDIDetail.h"
#include "sdi/SensorTypes.h"

using namespace corv;
using namespace sdi_detail;

namespace {

// Longest calibration text the bridge record holds; a set command carries it whole.
constexpr size_t kCalibrationMax = 256;
// "?X5" or "?Xb", the text, "!" and the terminator.
constexpr size_t kCalibrationCommandSize = 3 + kCalibrationMax + 2;
// Room for the address, serial-number and type commands; the calibration commands use their own
// larger buffer.
constexpr size_t kShortCommandSize = 64;

// Only reached with a family code already in range, so the default branch serves the HQ-x family;
// each format takes the sensor's recorded letter through %c.
const char* FamilyMessage(int32_t family) {
  switch (family) {
    case kFamilyPQN: return "SDISetSensorType didn't get a valid PQN Sensor type (%c)";
    case kFamilyKLT: return "SDISetSensorType didn't get a valid KLT Sensor type (%c)";
    case kFamilyOSR: return "SDISetSensorType didn't get a valid OSR Sensor type (%c)";
    default: return "SDISetSensorType didn't get a valid HQ-x Sensor type (%c)";
  }
}

// A type letter the relay cannot carry cannot be set; a sensor that already has it needs nothing.
int32_t UnsendableType(CorvSDI12& sdi, int32_t type) {
  // SDIGetSensorType overwrites sdi.sensorType, so the recorded letter is saved and put back,
  // leaving the record unchanged whatever the read returns.
  const uint8_t recorded = sdi.sensorType;
  const int32_t read = SDIGetSensorType(sdi);
  const uint8_t found = sdi.sensorType;
  sdi.sensorType = recorded;
  // Only a successful read that finds the requested letter counts as already set (kNothing); a
  // failed read or another letter ends in kErrSettingsUnsendable.
  if (read >= 0 && found == static_cast<uint8_t>(type)) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorType found the sensor type already \"%c\"", Printable(type));
    return kNothing;
  }
  CORV_LOG(sdi.log, kLogError, kSource, "SDISetSensorType can't send sensor type \"%c\" through the SDI-12 relay",
           Printable(type));
  return kErrSettingsUnsendable;
}

}  // namespace

// The command always addresses sensor '0' and names the new address, e.g. '3' gives "0A3!";
// success is judged only by the first character of the answer.
int32_t SDISetSensorAddress(CorvSDI12& sdi, char address) {
  char command[kShortCommandSize];
  std::snprintf(command, sizeof command, "0A%c!", address);
  char text[kAnswerCapacity + 1];
  const int32_t r = AskSensor(sdi, command, text, "SDISetSensorAddress");
  if (r < 0) return r;
  // With a '\0' address the command is cut to "0A", and an empty answer would also start with
  // '\0', so that case is refused explicitly.
  if (text[0] == address && address != '\0') {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorAddress successfully set sensor address to '%c'",
             Printable(address));
    return kOk;
  }
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorAddress could not set sensor address to '%c'",
           Printable(address));
  return kErrNotRecognised;
}

// A null x4 falls back to the record's X4, which is written with the X5 command; an empty one
// returns kNothing before Xb is considered at all.
int32_t SDISetSensorCalibration(CorvSDI12& sdi, const char* x4) {
  const char* text = x4 != nullptr ? x4 : sdi.calibrationX4;
  if (text[0] == '\0') {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorCalibration doesn't have a valid X5 calibration string");
    return kNothing;
  }
  // A calibration that does not fit whole is refused: a cut one would be stored as if it were right.
  if (std::strlen(text) > kCalibrationMax) {
    CORV_LOG(sdi.log, kLogError, kSource,
             "SDISetSensorCalibration refused X5 calibration of %zu characters (at most %zu)", std::strlen(text),
             kCalibrationMax);
    return kErrOutOfRange;
  }
  // A value the relay cannot carry would switch the communication device, not reach the sensor.
  if (!SDIRelayCanCarry(text)) {
    CORV_LOG(sdi.log, kLogError, kSource,
             "SDISetSensorCalibration can't send X5 calibration \"%s\" through the SDI-12 relay", text);
    return kErrSettingsUnsendable;
  }
  // 3 + 256 + 2 = 261 bytes, so a 256-character text gives a 260-character command plus
  // terminator; the length check above guarantees it fits.
  char command[kCalibrationCommandSize];
  std::snprintf(command, sizeof command, "?X5%s!", text);
  // SetWithRetries reports its last send result here; it is logged only when negative, since a
  // non-OK outcome may also come from the answer.
  int32_t lastSend = 0;
  int32_t outcome = SetWithRetries(sdi, command, &lastSend);
  if (outcome == kOk) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorCalibration successfully set sensor X5 calibration to \"%s\"",
             text);
  } else if (lastSend < 0) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorCalibration recieved error %i for X5", lastSend);
  }

  const uint8_t type = sdi.sensorType;
  // The same four type letters whose Xa is read and verified elsewhere; their Xa text is written
  // back with the Xb command.
  if (type == 'y' || type == 'w' || type == 'z' || type == 'x') {
    if (sdi.calibrationXa[0] == '\0') {
      // Nothing was read to put back; an empty set command would only risk an "ERROR".
      CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorCalibration doesn't have a valid Xb calibration string");
    } else if (!SDIRelayCanCarry(sdi.calibrationXa)) {
      CORV_LOG(sdi.log, kLogError, kSource,
               "SDISetSensorCalibration can't send Xb calibration \"%s\" through the SDI-12 relay", sdi.calibrationXa);
      // An Xa the relay cannot carry turns an X5 success into kErrSettingsUnsendable but leaves an
      // earlier X5 failure code as the result.
      if (outcome == kOk) outcome = kErrSettingsUnsendable;
    } else {
      std::snprintf(command, sizeof command, "?Xb%s!", sdi.calibrationXa);
      const int32_t xb = SetWithRetries(sdi, command, &lastSend);
      if (xb == kOk) {
        CORV_LOG(sdi.log, kLogProtocol, kSource,
                 "SDISetSensorCalibration successfully set sensor Xb calibration to \"%s\"", sdi.calibrationXa);
      } else if (lastSend < 0) {
        CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorCalibration recieved error %i for Xb", lastSend);
      }
      // Both strings must be confirmed: a failed X5 stands, otherwise the Xb outcome counts.
      if (outcome == kOk) outcome = xb;
    }
  }
  if (outcome != kOk) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorCalibration did not set sensor calibration");
  }
  return outcome;
}

// An empty serial number is not sent and gives kNothing; SDISetSensorSettings ignores this result
// and relies on the later read-back.
int32_t SDISetSensorSN(CorvSDI12& sdi) {
  if (sdi.serialNumber[0] == '\0') {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorSN didn't find a valid serial number");
    return kNothing;
  }
  if (!SDIRelayCanCarry(sdi.serialNumber)) {
    CORV_LOG(sdi.log, kLogError, kSource, "SDISetSensorSN can't send serial number \"%s\" through the SDI-12 relay",
             sdi.serialNumber);
    return kErrSettingsUnsendable;
  }
  char command[kShortCommandSize];
  std::snprintf(command, sizeof command, "?X#%s!", sdi.serialNumber);
  int32_t lastSend = 0;
  const int32_t outcome = SetWithRetries(sdi, command, &lastSend);
  if (outcome == kOk) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorSN successfully set sensor serial number to \"%s\"",
             sdi.serialNumber);
  } else if (lastSend < 0) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorSN recieved error %i setting serial number.", lastSend);
  }
  return outcome;
}

// A type is a letter code from 1 to 254 or a family code; zero, negatives, 255 and codes above 255
// outside the family range are refused.
int32_t SDISetSensorType(CorvSDI12& sdi, int32_t type) {
  const bool family = type >= kFamilyPQN && type <= kFamilyHQx;
  if (type <= 0 || type == 255 || (type > 255 && !family)) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorType didn't get a valid sensor type (%c)", Printable(type));
    return kErrOutOfRange;
  }
  if (family) {
    if (!SensorFamilyMember(type, sdi.sensorType)) {
      CORV_LOG(sdi.log, kLogProtocol, kSource, FamilyMessage(type), Printable(sdi.sensorType));
      return kErrNotRecognised;
    }
    // Example: the KLT family code with a recorded 'l' passes the member check and sends "?X9 l!",
    // rewriting the sensor's own letter.
    type = sdi.sensorType;  // the sensor keeps its own member type
  }
  const char letter[2] = {static_cast<char>(type), '\0'};
  // Code 124 is the character '|', one of the relay's mode characters, so that type cannot be sent
  // and only the check for an existing match remains.
  if (!SDIRelayCanCarry(letter)) return UnsendableType(sdi, type);
  char command[kShortCommandSize];
  std::snprintf(command, sizeof command, "?X9 %c!", static_cast<char>(type));
  char text[kAnswerCapacity + 1];
  const int32_t r = AskSensor(sdi, command, text, "SDISetSensorType");
  if (r < 0) return r;
  // Any answer containing "OK" anywhere counts as success; every other answer gives
  // kErrNotRecognised.
  if (std::strstr(text, "OK") != nullptr) {
    CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorType successfully set sensor type to \"%c\"",
             Printable(type));
    return kOk;
  }
  CORV_LOG(sdi.log, kLogProtocol, kSource, "SDISetSensorType could not set sensor type to \"%c\"", Printable(type));
  return kErrNotRecognised;
}
