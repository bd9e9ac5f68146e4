/*
 * Prints the last lines of an update run from two snapshots. SensorBeforeOf reads the address,
 * serial number and firmware from a session's SDI-12 bridge, and PrintUpdateSummary later joins
 * that with the window's state, timer and last status and with the run's outcome. A non-negative
 * result selects the success lines; a negative one selects the failure lines.
 */
#include "cli/UpdateSummary.h"

#include <cmath>

#include "cli/CliWindow.h"
#include "cli/ExitStatus.h"
#include "protocol/DPSession.h"
#include "sdi/CorvSDI12.h"

namespace {

std::string Duration(double seconds) {
  // Rounds to whole seconds and splits them into minutes and seconds, with no hour field: 125.6 s
  // becomes 126 and prints "2:06", and 3725 s prints "62:05".
  const long whole = std::lround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

std::string SensorText(const SensorBefore& before) {
  if (!before.known) return "the sensor (not read: its loader was already running)";
  std::string text = "serial number " + (before.serial.empty() ? std::string("(none)") : before.serial);
  return text + ", address " + before.address;
}

}  // namespace

SensorBefore SensorBeforeOf(const DPSession& session) {
  SensorBefore before;
  if (!session.sdiBridge) return before;
  const CorvSDI12& sdi = *session.sdiBridge;
  // The sensor counts as known when the session captured its settings, or the bridge holds a
  // serial number or a positive version. With no bridge, the default stays unknown with address
  // '0'.
  before.known = session.settingsCaptured || sdi.serialNumber[0] != '\0' || sdi.version > 0;
  before.address = sdi.address;
  before.serial = sdi.serialNumber;
  before.firmware = sdi.version > 0 ? static_cast<uint32_t>(sdi.version) : 0;
  return before;
}

void PrintUpdateSummary(FILE* out, const CliWindow& window, const SensorBefore& before,
                        const UpdateOutcome& outcome, int exitStatus) {
  const UpdateWindowState& state = window.state;
  const int32_t result = outcome.result;
  const bool settingsKept = outcome.settingsFileKept;
  const std::string after = FirmwareNumberText(state.imageFirmwareNumber);
  std::fprintf(out, "\n");
  if (result >= 0) {
    std::fprintf(out, "Updated:    %s, %s\n", state.deviceName.c_str(), SensorText(before).c_str());
    std::fprintf(out, "Firmware:   %s -> %s, checked by the sensor (\"Code Good\")\n",
                 before.firmware > 0 ? FirmwareNumberText(before.firmware).c_str() : "unknown", after.c_str());
  } else {
    // The failing step is the window's last status line, or "connecting" when none was shown.
    const std::string step = window.LastStatus().empty() ? "connecting" : window.LastStatus();
    std::fprintf(out, "Failed:     %s (exit status %d) during \"%s\"\n", state.deviceName.c_str(), exitStatus,
                 step.c_str());
    if (before.known) std::fprintf(out, "Sensor:     %s\n", SensorText(before).c_str());
  }
  std::fprintf(out, "Time taken: %s\n", Duration(window.ElapsedSeconds()).c_str());
  if (result >= 0 && !settingsKept) {
    std::fprintf(out, "Settings:   restored and confirmed by the sensor (address, serial number, calibration)\n");
  } else if (result >= 0) {
    std::fprintf(out, "Settings:   NOT restored; kept in %s\n", outcome.settingsFile.c_str());
  }
  // This line prints whether or not the run succeeded. A success that kept the file therefore
  // names it twice, and a failure names it only here.
  if (settingsKept) {
    std::fprintf(out, "The sensor's saved settings are kept in %s\n", outcome.settingsFile.c_str());
  }
  std::fflush(out);
}
