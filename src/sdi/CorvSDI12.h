// SDI-12 commands relayed through the communication device's bridge, and the sensor operations
// built on them.
#pragma once

#include <cstdint>
#include <string>

class CorvLog;
struct CorvSerial;

// Family codes: stand for any member of a sensor family.
inline constexpr int32_t kFamilyPQN = 260;
inline constexpr int32_t kFamilyKLT = 261;
inline constexpr int32_t kFamilyOSR = 262;
inline constexpr int32_t kFamilyHQx = 263;

class CorvSDI12 {
 public:
  CorvSDI12(CorvLog* logPtr, CorvSerial* portPtr);

  char address = '0';
  char sensorInfo[37] = {};
  char calibrationX4[257] = {};
  char calibrationXa[257] = {};
  char serialNumber[33] = {};
  uint8_t sensorType = 0;
  int32_t version = 0;
  CorvLog* log = nullptr;
  CorvSerial* port = nullptr;
  char answer[257] = {};
  uint32_t timeoutMs = 2000;
  uint32_t tries = 5;
  // Answers that the last command's recoveries heard instead of their own "?!" answer: the sensor
  // did answer, only after the window.
  uint32_t lateAnswers = 0;
  // Answers of the address alone that the last command heard where it wanted data: a sensor
  // without that setting answers so.
  uint32_t bareAnswers = 0;
};

[[nodiscard]] int32_t SDISendCommand(CorvSDI12& sdi, const char* command, char* buffer, uint32_t* capacity,
                       uint32_t* elapsedMs);
[[nodiscard]] int32_t SDIGetSensorVersion(CorvSDI12& sdi);
[[nodiscard]] int32_t SDISetSensorAddress(CorvSDI12& sdi, char address);
[[nodiscard]] int32_t SDIGetSensorCalibration(CorvSDI12& sdi);
[[nodiscard]] int32_t SDISetSensorCalibration(CorvSDI12& sdi, const char* x4);
[[nodiscard]] int32_t SDIGetSensorSN(CorvSDI12& sdi);
[[nodiscard]] int32_t SDISetSensorSN(CorvSDI12& sdi);
[[nodiscard]] int32_t SDIGetSensorType(CorvSDI12& sdi);
[[nodiscard]] int32_t SDISetSensorType(CorvSDI12& sdi, int32_t type);
[[nodiscard]] int32_t SDIInvokeCorvBSL(CorvSDI12& sdi);
[[nodiscard]] int32_t SDICheckBinary(CorvSDI12& sdi);
[[nodiscard]] int32_t SDIGetSensorSettings(CorvSDI12& sdi);
[[nodiscard]] int32_t SDISetSensorSettings(CorvSDI12& sdi);
[[nodiscard]] int32_t SDIConvertOldCalibration(CorvSDI12& sdi);
// Reads the address, serial number and calibrations back from the sensor and compares them with the
// record (what was just written). 1 when they all match, -38 when one differs, or a transport code.
[[nodiscard]] int32_t SDIVerifySensorSettings(CorvSDI12& sdi);
// Whether `xa` is one of the generic second calibration tables that a read puts in place of a
// missing one (not a sensor's own calibration).
bool SDIGenericXaTable(const char* xa);
// Whether `text` can be sent inside an SDI-12 command through the communication device's relay:
// the device takes its mode characters as a switch of mode, and '!' ends a command.
bool SDIRelayCanCarry(const char* text);
// The first setting that SDISetSensorSettings would have to write and the relay cannot carry, as
// `name "value"`; empty when every one can be written back.
std::string SDIUnsendableSetting(const CorvSDI12& sdi);
