// The sensor's settings as a service of their own, outside an update: read them through the
// communication device's SDI-12 bridge (the same connect, device check and bridge as an update,
// without starting the loader or erasing anything), compare them with a saved set, write a saved
// set back and read it back to prove it. Used by corvbsl-cli's "settings" commands and the window's
// factory menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CorvLog;
class CorvSDI12;
class DPSession;
struct SensorSettings;

// Connects to the communication device on `port`, checks that it is an NTB or a DialMate and
// switches it into its SDI-12 bridge. 1, or a negative code (kErrWrongDevice for another device,
// the connect's code otherwise).
[[nodiscard]] int32_t OpenSensorLink(DPSession& session, const std::string& port);

// Leaves the bridge and the device (the port is closed).
void CloseSensorLink(DPSession& session);

// One setting that differs between the sensor and a saved set.
struct SettingsChange {
  std::string name;     // "address", "serial number", "calibration"
  std::string current;  // as the sensor has it now
  std::string saved;    // as the saved set has it
};

// The settings a restore writes (address, serial number, calibration) that differ.
std::vector<SettingsChange> SettingsChanges(const CorvSDI12& sensor, const SensorSettings& saved);

// Writes the saved serial number, calibration and address into the sensor, which answers at
// `sensor.address` (updated when the address changes). 1, or the first failing write's code.
[[nodiscard]] int32_t WriteSavedSettings(CorvSDI12& sensor, const SensorSettings& saved);

// Reads the sensor's settings through the open link into its bridge record (a partial read, such
// as a sensor without a serial number, counts). 1, or the read's negative code.
[[nodiscard]] int32_t ReadSensorSettings(CorvSDI12& sensor);

// Writes the bridge record of `session` as the settings file `path` (with its dated copy) and reads
// the file back: 1 when it holds what was written, kErrNotRecognised when it does not, or the
// write's negative code.
[[nodiscard]] int32_t WriteSettingsFileChecked(DPSession& session, const std::string& path);

// Writes `saved` into the sensor and reads the sensor back. Returns the settings that still differ
// (empty: restored and proven); `readBack` is false when the sensor could not be read afterwards,
// and `writeResult` (when given) takes the writes' result.
std::vector<SettingsChange> RestoreAndVerify(CorvSDI12& sensor, const SensorSettings& saved, bool* readBack,
                                             int32_t* writeResult = nullptr);
