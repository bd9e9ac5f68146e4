// The settings file: the sensor's address, serial number and calibrations, kept while its flash is
// erased and rewritten.
#pragma once

#include <cstdint>
#include <string>

class DPSession;
class CorvSDI12;

// Bits of DPSession::savedFlags: which of the captured settings hold a value.
inline constexpr uint32_t kSavedAddress = 0x01;       // a valid SDI-12 address
inline constexpr uint32_t kSavedCalibration = 0x02;   // calibrationX4
inline constexpr uint32_t kSavedCalibration2 = 0x04;  // calibrationXa
inline constexpr uint32_t kSavedSerialNumber = 0x08;
inline constexpr uint32_t kSavedIdentity = 0x10;      // sensorInfo (written to the file, not read back)

inline constexpr const char* kSettingsHeader =
    "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n";

// Writes the settings of the session's device (digital sensor: the bridge record) to `path`,
// replacing any earlier file only once the new one is complete on disk, and keeps a dated copy in
// the "backups" folder beside it. 1, or a negative code.
[[nodiscard]] int32_t WriteInfoFile(DPSession& session, const char* path);

// Keeps the bridge record's settings as a dated copy in the "backups" folder beside `path` only; the
// settings file itself is not touched. 1 with the copy's path in `copyPath`, or a negative code.
[[nodiscard]] int32_t WriteSettingsCopy(DPSession& session, const char* path, std::string* copyPath);

// Reads the settings file at `path` into the bridge record (through ReadSensorSettingsFile). All or nothing: on any failure the
// record is unchanged. A file that is not a regular file, holds a NUL byte, or lacks a whole
// "addressInt", "calibration", "calibration2" or "sn" line (or has an empty calibration) is refused
// with -30. The optional "sensorType" line sets the record's type when the record has none.
// 1, or a negative code.
[[nodiscard]] int32_t ReadInfoFile(DPSession& session, const char* path);

// Whether `c` can be a sensor's SDI-12 address ('0'-'9', 'A'-'Z', 'a'-'z').
bool ValidSensorAddress(char c);

// The savedFlags bits that describe what the bridge record holds.
uint32_t SettingsFlagsOf(const CorvSDI12& sdi);
