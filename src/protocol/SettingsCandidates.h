// Settings files that unfinished updates left: finding them beside the run's own file, telling which
// could be a given sensor's, and moving another sensor's file out of the way before it is replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CorvLog;
class CorvSDI12;

// What one settings file holds.
struct SettingsCandidate {
  std::string path;
  char address = '0';
  uint8_t sensorType = 0;  // 0 when the file does not say
  std::string serialNumber;
  std::string calibrationX4;
  std::string calibrationXa;
};

// Reads the settings file at `path` (see ReadInfoFile). 1 with `out` filled, or a negative code.
[[nodiscard]] int32_t ReadSettingsCandidate(const std::string& path, CorvLog* log, SettingsCandidate* out);

// The settings files in `folder` (not its sub-folders): regular files named "*.settings.txt" that
// read whole. Every such file is one an update left, since a finished update removes its file.
// Files that hold the same settings count once (the first by name); sorted by name. Damaged files
// are logged and left out.
std::vector<SettingsCandidate> FindUnfinishedSettings(const std::string& folder, CorvLog* log);

// Whether the settings that a sensor reports could be those of `file` after an update that did not
// finish writing them back: the serial number matches, or the sensor has none and every setting it
// does hold agrees (an address '0', a missing calibration and a generic second table count as not
// held, since new firmware starts with them).
bool SensorCouldBe(const CorvSDI12& sensor, const SettingsCandidate& file);

// Whether the two hold the same address, serial number and calibrations.
bool SameSettings(const SettingsCandidate& a, const SettingsCandidate& b);

// The bridge record's settings as a candidate (path empty).
SettingsCandidate CandidateOf(const CorvSDI12& sdi);

// Renames the settings file at `path` to a free name beside it that names its sensor
// ("<stem>.<serial or address>.settings.txt"), so that writing `path` does not destroy it. 1 with
// the new path in `movedTo`, 0 when there is no file, or the negated C library error number.
[[nodiscard]] int32_t SetAsideSettingsFile(const std::string& path, const SettingsCandidate& held, std::string* movedTo);
