// A sensor's saved settings as a value of their own, and the settings file that holds them. Reading
// or writing the file needs no session, channel or bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CorvLog;
class CorvSDI12;

// The longest values the sensor's record (and so the file) can hold.
inline constexpr size_t kMaxCalibrationLength = 256;
inline constexpr size_t kMaxSerialNumberLength = 32;

struct SensorSettings {
  char address = '0';          // SDI-12 address
  std::string serialNumber;    // may be empty (a new sensor)
  std::string calibrationX4;   // never empty in a file
  std::string calibrationXa;   // may be empty (sensors without one)
  uint8_t sensorType = 0;      // 0 when not known
  std::string identity;        // the sensor's identification line; for people only
};

// Reads the settings file at `path`. All or nothing: on any failure `settings` is unchanged. A file
// that is not a regular file, holds a NUL byte, or lacks a whole "addressInt", "calibration",
// "calibration2" or "sn" line (or has an empty calibration, or a sensor type out of range) is
// refused with kErrNotRecognised. 1, or a negative code (logged).
[[nodiscard]] int32_t ReadSensorSettingsFile(const char* path, CorvLog* log, SensorSettings* settings);

// Writes `settings` to `path`, replacing any earlier file only once the new one is complete on
// disk, and keeps a dated copy in the "backups" folder beside it. Settings that could not be read
// back exactly (an invalid address, a value with a quote or line break, or too long) are refused
// with kErrOutOfRange. 1, or a negative code (logged).
[[nodiscard]] int32_t WriteSensorSettingsFile(const char* path, const SensorSettings& settings, CorvLog* log);

// The settings file's content for `settings`.
std::string SensorSettingsText(const SensorSettings& settings);

// The settings held in a sensor's bridge record, and the record with a saved set in it (the
// identity and a known type of the record stay).
SensorSettings SensorSettingsOf(const CorvSDI12& sdi);
void ApplySensorSettings(const SensorSettings& settings, CorvSDI12& sdi);
