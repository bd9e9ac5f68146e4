/*
 * Runs the settings jobs that a window front end starts: reading the sensor for a save, saving
 * what was read, and restoring a saved set. Each job opens the link through OpenLinkOrTell and
 * reads through ReadOrTell. Once the link is open, every path closes it before the user is told
 * the result. The settings read by ReadSensorForSave stay in the session's sdiBridge record, which
 * SaveReadSettings then writes. So a save needs a successful read on the same session first.
 */
#include "app/SensorSettingsJobs.h"

#include <vector>

#include "app/SensorSettingsService.h"
#include "app/UpdateWindow.h"
#include "app/UpdateWorkflow.h"
#include "common/CorvCodes.h"
#include "protocol/DPSession.h"
#include "protocol/SensorSettings.h"
#include "sdi/CorvSDI12.h"

using namespace corv;

namespace {

// For example -5 gives "[Error -5]", appended to the messages the user sees.
std::string Code(int32_t code) { return "[Error " + std::to_string(code) + "]"; }

// Connects and enters the bridge; tells the user why when it cannot.
int32_t OpenLinkOrTell(UpdateWindow& window, DPSession& session) {
  const UpdateWindowState& state = window.state;
  // Without a port nothing is opened and kErrMissingArgument is returned.
  if (state.portName.empty()) {
    window.TellUser("Please choose the comm port of the NTB first.", "Connection Error", kMsgError);
    return kErrMissingArgument;
  }
  window.ShowStatusNow("Connecting to the NTB on " + state.portName + "...");
  const int32_t result = OpenSensorLink(session, state.portName);
  if (result >= 0) return result;
  // A wrong device or device version gets its own message; every other negative code is worded by
  // ConnectionErrorText.
  if (result == kErrWrongDevice || result == kErrWrongDeviceVersion) {
    window.TellUser("The device on \"" + state.portName + "\" is not an AQUEL Comm Device (NTB or DialMate).",
                    "Wrong Device", kMsgError);
  } else {
    window.TellUser(ConnectionErrorText(state.caption, state.portName, result), "Connection Error", kMsgError);
  }
  return result;
}

// Reads the sensor through the open link; tells the user why when it cannot.
int32_t ReadOrTell(UpdateWindow& window, CorvSDI12& sensor) {
  window.ShowStatusNow("Reading the sensor settings...");
  const int32_t read = ReadSensorSettings(sensor);
  // A partial read has already been turned into success by ReadSensorSettings, so only real
  // failures reach the message.
  if (read >= 0) return read;
  window.TellUser("The settings of the sensor on \"" + window.state.portName + "\" could not be read " +
                      Code(read) + ".\nIs a sensor attached, and is it running its application (not its loader)?",
                  "Settings Error", kMsgError);
  return read;
}

// Empty strings are shown as "(none)" in the summaries.
std::string Shown(const char* text) { return text[0] != '\0' ? text : "(none)"; }

std::string SettingsLines(const CorvSDI12& s) {
  return std::string("address: '") + s.address + "'\nserial number: " + Shown(s.serialNumber) +
         "\ncalibration: " + Shown(s.calibrationX4);
}

}  // namespace

int32_t ReadSensorForSave(UpdateWindow& window, DPSession& session) {
  const int32_t opened = OpenLinkOrTell(window, session);
  if (opened < 0) return opened;
  const int32_t read = ReadOrTell(window, *session.sdiBridge);
  // After a successful open the link is closed whether or not the read worked.
  CloseSensorLink(session);
  // Any non-negative read is reported as kOk.
  return read < 0 ? read : kOk;
}

int32_t SaveReadSettings(UpdateWindow& window, DPSession& session, const std::string& path) {
  // What went to disk is read back and compared before it counts as saved.
  const int32_t written = WriteSettingsFileChecked(session, path);
  if (written < 0) {
    window.TellUser("The settings could not be written to " + path + " " + Code(written) + ".", "Settings Error",
                    kMsgError);
    return written;
  }
  window.TellUser("Saved the settings of the sensor on " + window.state.portName + " to\n" + path + "\n\n" +
                      SettingsLines(*session.sdiBridge),
                  "Save Sensor Settings", kMsgInformation);
  return kOk;
}

int32_t RestoreSensorSettingsJob(UpdateWindow& window, DPSession& session, const CorvSDI12& saved,
                                 const std::string& fileName) {
  const std::string& port = window.state.portName;
  const int32_t opened = OpenLinkOrTell(window, session);
  if (opened < 0) return opened;
  CorvSDI12& sensor = *session.sdiBridge;
  const int32_t read = ReadOrTell(window, sensor);
  if (read < 0) {
    CloseSensorLink(session);
    return read;
  }
  const SensorSettings savedSettings = SensorSettingsOf(saved);
  // The list compares the freshly read sensor with the file, so each entry shows the value now
  // held next to the saved one.
  const std::vector<SettingsChange> changes = SettingsChanges(sensor, savedSettings);
  // When nothing differs, nothing is written and the job still counts as kOk.
  if (changes.empty()) {
    CloseSensorLink(session);
    window.TellUser("The sensor on " + port + " already holds the settings of\n" + fileName + "\n\nNothing was written.",
                    "Restore Sensor Settings", kMsgInformation);
    return kOk;
  }
  std::string text = "From " + fileName + "\ninto the sensor on " + port + ":";
  for (const SettingsChange& c : changes) text += "\n" + c.name + ": \"" + c.current + "\" -> \"" + c.saved + "\"";
  text += "\n\nClick OK to write these settings into the sensor.\nClick CANCEL to leave it as it is.";
  // Declining closes the link and returns kErrCancelled; the sensor is left unwritten.
  if (!window.Ask(text, "Restore Sensor Settings")) {
    CloseSensorLink(session);
    return kErrCancelled;
  }
  window.ShowStatusNow("Writing the sensor settings...");
  bool readBack = false;
  int32_t written = 0;
  const std::vector<SettingsChange> left = RestoreAndVerify(sensor, savedSettings, &readBack, &written);
  CloseSensorLink(session);
  // Fails when the sensor could not be read back or any setting still differs. When the read-back
  // failed, `left` holds the differences found before writing, so the detail lists those.
  if (!readBack || !left.empty()) {
    std::string detail;
    for (const SettingsChange& c : left) {
      detail += "\n" + c.name + ": sensor \"" + c.current + "\", file \"" + c.saved + "\"";
    }
    window.TellUser("The sensor on " + port + " does not hold the settings of " + fileName + " after writing them" +
                        (readBack ? ":" : " (they could not be read back).") + detail + "\n" + Code(written),
                    "Settings Error", kMsgError);
    // The writes' own negative code is returned first. Otherwise kErrSettingsMismatch is returned,
    // for example when every write succeeded but the calibration read back differently.
    return written < 0 ? written : kErrSettingsMismatch;
  }
  // SettingsLines shows the values read back from the sensor, not the values from the file.
  window.TellUser("Restored and read back: the sensor on " + port + " holds the settings of\n" + fileName + "\n\n" +
                      SettingsLines(sensor),
                  "Restore Sensor Settings", kMsgInformation);
  return kOk;
}
