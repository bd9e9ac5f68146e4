// The digital-sensor update: connects to the communication device (NTB or DialMate), checks it and
// its battery, saves the sensor's settings through the SDI-12 bridge, checks the sensor's firmware
// and type, starts the sensor's loader, erases and programs its flash, lets it test the new code and
// writes the settings and type back. Every failure is told to the user through the window.
#pragma once

#include <cstdint>
#include <string>

#include "app/UpdateOutcome.h"
#include "catalogue/DeviceCatalogue.h"

class UpdateWindow;
class DPSession;
class CorvBSLHost;

// Mode characters that switch the communication device: ']' passes bytes to the sensor's loader,
// '[' relays SDI-12 commands, the grave accent returns to command mode.
inline constexpr char kModeLoaderPass = ']';
inline constexpr char kModeSdiRelay = '[';
inline constexpr char kModeCommand = '`';

// Communication device families that can relay a bootstrap load.
inline constexpr uint8_t kFamilyNTB = 8;
inline constexpr uint8_t kFamilyDialMate = 10;
// The oldest DialMate that can: firmware 1.23 on hardware revision B.
inline constexpr uint32_t kDialMateMinFirmware = 123;
inline constexpr char kDialMateMinRevision = 'B';
// Below this battery percentage the update does not start.
inline constexpr int32_t kMinBatteryPercent = 10;

// Runs one update. `identity` is the connected-device record (cleared by the caller). The outcome's
// result is 1 on success or the negative code of the step that failed (the user has been told why);
// its step is the one the run ended at.
[[nodiscard]] UpdateOutcome RunDigitalSensorWorkflow(UpdateWindow& window, DPSession& session,
                                                     CorvBSLHost& host, DeviceIdentity& identity);

// The text of the "Connection Error" that a failed connect to `port` gives, by the connect's code.
std::string ConnectionErrorText(const std::string& caption, const std::string& port, int32_t code);
