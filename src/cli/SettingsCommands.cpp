// corvbsl-cli settings save / restore / show and backups: the sensor's settings outside an update.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppPaths.h"
#include "app/SensorSettingsService.h"
#include "app/UpdateWorkflow.h"
#include "cli/CliWindow.h"
#include "cli/CliSetup.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "protocol/DurableWrite.h"
#include "protocol/SettingsBackup.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SensorTypes.h"

namespace fs = std::filesystem;
using namespace corv;

namespace {

// Why a settings file cannot be used, by ReadInfoFile's code.
std::string RefusalReason(int32_t code) {
  // Maps ReadInfoFile's failure codes to the words shown to the user; kErrSettingsIo and
  // kErrSettingsNoDevice give the same text.
  switch (code) {
    case kErrSettingsNotFound: return "no such file";
    case kErrSettingsIo:
    case kErrSettingsNoDevice: return "it cannot be read";
    case kErrNotRecognised:
      return "it holds no settings of a digital sensor, or they are damaged (no valid address)";
    case kErrNoMemory: return "out of memory";
    // Any code not listed is shown by its number, so a new code still gives a usable message.
    default: return "error " + std::to_string(code);
  }
}

// Reads a settings file into `saved` (a session of its own); says why on standard error when not.
bool ReadSettingsFile(const std::string& path, DPSession& saved) {
  // The session is marked as a digital sensor's before ReadInfoFile fills it, as RunBackupsCommand
  // also does for each copy.
  saved.deviceType = kTypeDigitalSensor;
  const int32_t read = ReadInfoFile(saved, path.c_str());
  if (read >= 0) return true;
  std::fprintf(stderr, "corvbsl-cli: cannot use the settings file %s: %s\n", path.c_str(), RefusalReason(read).c_str());
  return false;
}

// Connects and enters the bridge; on failure tells why and gives the exit status.
int OpenLinkOrTell(CliWindow& window, DPSession& session) {
  const UpdateWindowState& state = window.state;
  // A path that is not a serial device is turned away before any connect, with the same not-a-tty
  // text the update command gives.
  if (PortIsNotASerialDevice(state.portName)) {
    window.TellUser(ConnectionErrorText(state.caption, state.portName, kErrNotATty), "Connection Error", kMsgError);
    return kExitPort;
  }
  const int32_t result = OpenSensorLink(session, state.portName);
  if (result >= 0) return kExitOk;
  // Both wrong-device codes end with status 4; every other connect failure is a port problem,
  // status 3.
  if (result == kErrWrongDevice || result == kErrWrongDeviceVersion) {
    window.TellUser("The device on \"" + state.portName + "\" is not an AQUEL Comm Device (NTB or DialMate).",
                    "Wrong Device", kMsgError);
    return kExitDevice;
  }
  window.TellUser(ConnectionErrorText(state.caption, state.portName, result), "Connection Error", kMsgError);
  return kExitPort;
}

// Reads the sensor's settings through the open link; tells why when it cannot.
bool ReadSensor(CliWindow& window, CorvSDI12& sensor) {
  const int32_t read = ReadSensorSettings(sensor);
  if (read >= 0) return true;
  window.TellUser("The settings of the sensor on \"" + window.state.portName +
                      "\" could not be read [Error " + std::to_string(read) +
                      "].\nIs a sensor attached, and is it running its application (not its loader)?",
                  "Settings Error", kMsgError);
  return false;
}

// The settings are fixed character arrays, tested by their first byte; an empty one prints as
// "(none)".
void PrintSettings(const CorvSDI12& s) {
  std::printf("  address:       '%c'\n", s.address);
  std::printf("  serial number: %s\n", s.serialNumber[0] != '\0' ? s.serialNumber : "(none)");
  std::printf("  calibration:   %s\n", s.calibrationX4[0] != '\0' ? s.calibrationX4 : "(none)");
  std::printf("  calibration2:  %s\n", s.calibrationXa[0] != '\0' ? s.calibrationXa : "(none)");
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Where "settings save" writes without --to: a "saved" folder beside the updater's own settings
// files, named after the sensor. Not beside them: a file there is taken for an unfinished update's,
// and a saved copy grown stale would be written over a newer calibration.
std::string DefaultSavePath(const UpdateWindowState& state, const CorvSDI12& sensor) {
  // For example serial "A1/2" gives "SN A1_2" and no serial with address '0' gives "address 0";
  // the slash is replaced so the name stays a single path component.
  const std::string who = sensor.serialNumber[0] != '\0' ? std::string("SN ") + sensor.serialNumber
                                                         : std::string("address ") + sensor.address;
  std::string name = who;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::string folder = state.applicationFolder + "/saved";
  ::mkdir(folder.c_str(), 0777);  // an existing folder is fine; a failure shows when the file is written
  return folder + "/" + state.deviceName + " (" + name + ").settings.txt";
}

}  // namespace

// The sensor is read and the link closed before anything is written to disk, so the port is given
// back whether or not the file can be written.
int RunSettingsSaveCommand(const CliOptions& options) {
  CliWindow window(stdout, stderr, stdin, CliAnswer::kNo);
  SetUpCliWindow(window, options);
  UpdateWindowState& state = window.state;
  CorvLog log(state.errorFilePath.c_str(), options.logLevel);
  state.log = &log;
  state.portName = options.port;
  DPSession session(&log);
  const int opened = OpenLinkOrTell(window, session);
  if (opened != kExitOk) return opened;
  CorvSDI12& sensor = *session.sdiBridge;
  const bool read = ReadSensor(window, sensor);
  // Closed before read is checked, so both the failing and the succeeding path release the port.
  CloseSensorLink(session);
  if (!read) return kExitSettings;

  // A path given on the command line replaces the default one under "saved".
  const std::string path = options.settingsFile.empty() ? DefaultSavePath(state, sensor) : options.settingsFile;
  // What went to disk is read back and compared before it counts as saved.
  const int32_t written = WriteSettingsFileChecked(session, path);
  if (written < 0) {
    window.TellUser("The settings could not be written to " + path + " [Error " + std::to_string(written) + "].",
                    "Settings Error", kMsgError);
    return kExitSettings;
  }
  // WriteInfoFile keeps a dated copy beside the file; the application folder's backups/ gets one too.
  const std::string ownFile = SettingsFilePath(state.applicationFolder, state.deviceName);
  // The extra dated copy goes to the application folder's backups only when the file was saved
  // somewhere other than the application folder itself.
  if (FolderOf(path) != state.applicationFolder) {
    std::string copy;
    // The copy is made from the bytes now on disk, so it matches the file just saved; its failure
    // only warns and the save still ends with status 0.
    if (WriteSettingsBackup(ownFile, FileBytes(path), sensor.serialNumber, sensor.address, &copy) < 0) {
      std::fprintf(stderr, "corvbsl-cli: no dated copy could be written in %s\n", SettingsBackupFolder(ownFile).c_str());
    }
  }
  std::printf("Saved the settings of the %s on %s to %s\n",
              sensor.sensorType != 0 ? SensorTypeName(sensor.sensorType).c_str() : "sensor", state.portName.c_str(),
              path.c_str());
  PrintSettings(sensor);
  std::printf("A dated copy is kept in %s\n", SettingsBackupFolder(ownFile).c_str());
  return kExitOk;
}

// The settings file is read and checked before the port is opened, so an unusable file ends with
// status 6 without touching the sensor.
int RunSettingsRestoreCommand(const CliOptions& options) {
  CliWindow window(stdout, stderr, stdin, options.answer);
  SetUpCliWindow(window, options);
  UpdateWindowState& state = window.state;
  CorvLog log(state.errorFilePath.c_str(), options.logLevel);
  state.log = &log;
  state.portName = options.port;
  // This session only holds what the file says; it has no log and is never connected.
  DPSession saved(nullptr);
  if (!ReadSettingsFile(options.settingsFile, saved)) return kExitSettings;

  DPSession session(&log);
  const int opened = OpenLinkOrTell(window, session);
  if (opened != kExitOk) return opened;
  CorvSDI12& sensor = *session.sdiBridge;
  if (!ReadSensor(window, sensor)) {
    CloseSensorLink(session);
    return kExitSettings;
  }
  // Each change pairs the sensor's current value with the file's value, such as address: "0" ->
  // "1".
  const std::vector<SettingsChange> changes = SettingsChanges(sensor, *saved.sdiBridge);
  // Nothing differs: the sensor is left alone and no question is asked.
  if (changes.empty()) {
    CloseSensorLink(session);
    std::printf("The sensor on %s already holds the settings of %s; nothing written.\n", state.portName.c_str(),
                options.settingsFile.c_str());
    return kExitOk;
  }
  std::string text = "From " + options.settingsFile + " into the sensor on " + state.portName + ":";
  for (const SettingsChange& c : changes) {
    text += "\n" + c.name + ": \"" + c.current + "\" -> \"" + c.saved + "\"";
  }
  text += "\n\nClick OK to write these settings into the sensor.\nClick CANCEL to leave it as it is.";
  // A Cancel, or an answer refused through the answer option, closes the link and ends with status
  // 5 before anything is written.
  if (!window.Ask(text, "Restore Sensor Settings")) {
    CloseSensorLink(session);
    return kExitCancelled;
  }
  bool readBack = false;
  int32_t written = 0;
  // RestoreAndVerify returns the settings that still differ after writing and reading back;
  // readBack tells whether the read-back worked, and written carries the write's code for the
  // message.
  const std::vector<SettingsChange> left = RestoreAndVerify(sensor, *saved.sdiBridge, &readBack, &written);
  CloseSensorLink(session);
  // Either a failed read-back or any setting left different counts as not restored, status 10,
  // with each remaining difference listed.
  if (!readBack || !left.empty()) {
    std::string detail;
    for (const SettingsChange& c : left) detail += "\n" + c.name + ": sensor \"" + c.current + "\", file \"" + c.saved + "\"";
    window.TellUser("The sensor on " + state.portName + " does not hold the settings of " + options.settingsFile +
                        " after writing them" + (readBack ? ":" : " (they could not be read back).") + detail +
                        "\n[Error " + std::to_string(written) + "]",
                    "Settings Error", kMsgError);
    return kExitNotRestored;
  }
  std::printf("Restored and read back: the sensor on %s holds the settings of %s\n", state.portName.c_str(),
              options.settingsFile.c_str());
  return kExitOk;
}

// Only the file is read; no port is opened.
int RunSettingsShowCommand(const CliOptions& options) {
  DPSession saved(nullptr);
  if (!ReadSettingsFile(options.settingsFile, saved)) return kExitSettings;
  std::printf("Settings file %s (digital sensor):\n", options.settingsFile.c_str());
  PrintSettings(*saved.sdiBridge);
  return kExitOk;
}

int RunBackupsCommand(const CliOptions& options) {
  const std::string folder = ApplicationFolder() + "/backups";
  // "<who>-YYYYMMDD-HHMMSS[-n].settings.txt"
  static const std::regex kName(R"(^(.*)-(\d{8})-(\d{6})(-\d+)?\.settings\.txt$)");
  struct Copy {
    std::string stamp;  // sortable: YYYYMMDDHHMMSS and the copy number
    std::string time;
    std::string serial;
    std::string path;
  };
  std::vector<Copy> copies;
  std::error_code error;
  // With an error code the iterator does not throw: a missing backups folder just gives no entries
  // and prints "none".
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, kName)) continue;
    Copy copy;
    const std::string d = match[2].str();
    const std::string t = match[3].str();
    // A name without a copy suffix counts as copy 1, so a later "-2" copy from the same second
    // sorts after it.
    const std::string n = match[4].matched ? match[4].str().substr(1) : "1";
    // The copy number is zero-padded to six digits, for example "-3" becomes "000003", so the
    // stamp compares as a string; a number longer than six digits gets no padding.
    copy.stamp = d + t + std::string(6 - std::min<size_t>(6, n.size()), '0') + n;
    copy.time = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + t.substr(0, 2) + ":" +
                t.substr(2, 2) + ":" + t.substr(4, 2);
    DPSession saved(nullptr);
    saved.deviceType = kTypeDigitalSensor;
    // The serial number inside the file counts; the name's part may have been made file-safe.
    copy.serial = ReadInfoFile(saved, entry.path().c_str()) >= 0 ? saved.sdiBridge->serialNumber
                                                                : "(unreadable) " + match[1].str();
    copy.path = entry.path().string();
    // The filter compares the serial number read from the file; an unreadable file carries the
    // "(unreadable)" prefix and so never matches a filter.
    if (!options.serial.empty() && copy.serial != options.serial) continue;
    copies.push_back(copy);
  }
  // Larger stamps first means newest first; equal stamps fall back to the path, so the order does
  // not depend on the directory's listing order.
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.path > b.path;
  });
  std::printf("Saved copies in %s, newest first:\n", folder.c_str());
  if (copies.empty()) std::printf("  none%s\n", options.serial.empty() ? "" : (" for serial number " + options.serial).c_str());
  for (const Copy& c : copies) {
    // A file whose serial number is empty prints as "(no serial)" in the first column.
    std::printf("%-16s  %s  %s\n", c.serial.empty() ? "(no serial)" : c.serial.c_str(), c.time.c_str(), c.path.c_str());
  }
  return kExitOk;
}
