#include "app/UpdateWorkflow.h"

#include <unistd.h>

#include <cctype>
#include <string>

#include "app/UpdateOutcome.h"
#include "app/UpdateWindow.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/AQUEL_Protocol.h"
#include "protocol/DPSession.h"
#include "protocol/SensorSettings.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SensorTypes.h"
#include "serial/Timing.h"

using namespace corv;

namespace {

// One run's context: the objects it works with and the names its messages use.
struct Run {
  UpdateWindow& window;
  DPSession& session;
  CorvBSLHost& host;
  DeviceIdentity& identity;
  const UpdateWindowState& state;
  UpdateOutcome& outcome;
  bool sensorRunning = true;  // the sensor runs its application and must be asked to start its loader
  std::string unsavedSerial;  // serial number the sensor gave when its settings could not be saved

  void Error(const std::string& text, const std::string& title) {
    window.TellUser(text, title, kMsgError);
  }
  // Recorded before the step can fail, so a failure is known by its step.
  void At(UpdateStep step) { outcome.step = step; }
  // The three questions: Cancel ends the run.
  bool Ask(const std::string& text, const std::string& title) {
    const bool ok = window.Ask(text, title);
    if (!ok) outcome.cancelled = true;
    return ok;
  }
  // A mode character written outside any command.
  void WriteMode(char mode) {
    uint32_t written = 0;
    // A lost mode character shows as the next step's command going unanswered, which that step tells.
    (void)DSWrite(session.port, &mode, 1, &written);
  }
  std::string Caption() const { return state.caption; }
  std::string Device() const { return state.deviceName; }
  // The text shown when erasing or programming fails.
  std::string ProgrammingErrorText(int32_t code) const {
    return "The " + Caption() + " encountered an error working with your " + Device() +
           ".\n\nPlease try again.\n\n[Error " + std::to_string(code) + "]";
  }
};

}  // namespace

std::string ConnectionErrorText(const std::string& caption, const std::string& port, int32_t code) {
  if (code == kErrPortBusy) {
    return "Comm Port \"" + port + "\" is already in use by another application.\n" +
           "Please choose a new Comm Port to use or quit the application using this port.";
  }
  if (code == kErrPortMissing) {
    return "Comm Port \"" + port + "\" isn't available.\nPlease choose a new Comm Port to use.";
  }
  if (code == kErrPortDenied) {
    return "You don't have permission to use Comm Port \"" + port + "\".\n" +
           "Please add your user to the group that owns the port (usually \"dialout\"),\n" +
           "log in again, or choose a new Comm Port to use.";
  }
  if (code == kErrNotATty) {
    return "\"" + port + "\" is not a serial Comm Port.\nPlease choose a new Comm Port to use.";
  }
  std::string text = "The " + caption +
                     " is unable to connect to your communication device" + "\n on Comm Port \"" +
                     port + "\".\n\nPlease check your serial cable and Comm Port choice.";
  if (code != kErrNoDevice) text += "\nError " + std::to_string(code);
  return text;
}

namespace {

// Step 1.
int32_t Connect(Run& run) {
  run.At(UpdateStep::kConnect);
  const int32_t result =
      DPConnect(run.session, run.state.portName.c_str(), 2, 3, &run.identity);
  if (result >= 0) return result;
  run.Error(ConnectionErrorText(run.Caption(), run.state.portName, result), "Connection Error");
  return kErrNoDevice;
}

// How much of a "get -hver" answer is searched for the hardware revision.
constexpr int kRevisionAnswerLength = 32;

// The first non-blank character among the first 32 of a "get -hver" answer; 0 when none.
char HardwareRevision(const char* answer) {
  for (int i = 0; i < kRevisionAnswerLength && answer[i] != '\0'; ++i) {
    if (!std::isspace(static_cast<unsigned char>(answer[i]))) return answer[i];
  }
  return '\0';
}

// Step 2: only an NTB, or a DialMate new enough, can relay a bootstrap load.
int32_t CheckCommunicationDevice(Run& run) {
  run.At(UpdateStep::kDeviceCheck);
  const LoggerSettings& logger = run.session.loggerSettings;
  const std::string name = run.identity.displayName;
  if (logger.family == kFamilyNTB) return kOk;
  if (logger.family != kFamilyDialMate) {
    run.Error("The " + run.Caption() +
                  " expected to find an AQUEL Comm Device (NTB or DialMate)" +
                  ";\nhowever, it found a " + name + ".\n\nThis updater can not work with a " +
                  name + ".",
              "Wrong Device");
    return kErrWrongDevice;
  }

  // One more than the searched length: the command keeps the last byte for the terminator.
  char answer[kRevisionAnswerLength + 1] = {};
  uint32_t capacity = sizeof answer;
  uint32_t elapsed = 0;
  const int32_t result =
      DeviceCommand(*run.session.channel, "get -hver\r", '>', 1100, answer, &capacity, &elapsed);
  const char revision = result >= 1 ? HardwareRevision(answer) : '\0';
  if (result >= 1 && logger.firmwareNumber >= kDialMateMinFirmware &&
      revision >= kDialMateMinRevision) {
    return kOk;
  }
  const std::string revisionText = revision != '\0' ? std::string(1, revision) : std::string();
  run.Error("Your " + name + " version " + FirmwareNumberText(logger.firmwareNumber) +
                " with hardware revision '" + revisionText + "' " +
                "doesn't\nsupport bootstrapping digital sensors.\n\n" +
                "Please use a supported AQUEL Comm Device (NTB or DialMate)",
            "Wrong Device Version");
  return kErrWrongDeviceVersion;
}

// Step 3: a failed query does not stop the run, a low reading does.
int32_t CheckBattery(Run& run) {
  run.At(UpdateStep::kBattery);
  run.window.StepProgress(2);
  run.window.ShowStatusNow("Checking NTB battery power...");
  int32_t percent = -1;
  const int32_t result = DPCheckBattery(run.session, &percent);
  if (result >= 1 && percent < kMinBatteryPercent) {
    run.Error(std::string("The battery power in the NTB is too low!\n\n") +
                  "Please replace the batteries before running this updater.",
              "Batteries Too Low");
    return kErrBatteryLow;
  }
  return kOk;
}

// Step 4: the loader host borrows the open port; its progress reports drive the window's bar.
int32_t HandOffPort(Run& run) {
  run.At(UpdateStep::kHandOff);
  run.window.StepProgress(2);
  UpdateWindow* window = &run.window;
  run.host.progressReport = [window](uint32_t, uint32_t, int, char letter) {
    return window->ReportProgress(letter);
  };
  const int32_t result = BSLHandOff(run.host, run.session.port, true, 10);
  if (result < 0) {
    run.Error("The " + run.Caption() + " is unable to start the CorvBSL engine.\n\nPlease try again.",
              "Firmware Loader Error");
  }
  return result;
}

// Step 5: is a loader already listening (as after an interrupted run)?
void EnterBridge(Run& run) {
  run.WriteMode(kModeLoaderPass);
  DelayMs(500);
  const int32_t result = BSLCheck(run.host, run.state.portName.c_str(), kDefaultBaud);
  if (result == kErrLoaderWaiting) {
    run.WriteMode(kModeCommand);
    DelayMs(1000);
  } else if (result == kErrLoaderActive) {
    run.sensorRunning = false;
  }
}

// More than one saved set could be the sensor's, or the chosen one is another sensor's: the run
// stops rather than guess whose calibration the sensor gets. True when the result was such a case.
bool TellSettingsChoice(Run& run, int32_t result) {
  const DPSession& session = run.session;
  if (result == kErrSettingsAmbiguous) {
    std::string list;
    for (const std::string& path : session.settingsCandidates) list += "\n" + path;
    run.Error("The " + run.Caption() + " found the saved settings of more than one sensor" +
                  " that could belong to your " + run.Device() + ":\n" + list +
                  "\n\nPlease choose the file of this sensor (corvbsl-cli update --settings-from FILE)" +
                  "\nor move the files of other sensors out of that folder, then try again.",
              "Settings Error");
    return true;
  }
  if (result == kErrSettingsOtherSensor && !session.settingsFrom.empty()) {
    run.Error("The settings file " + session.settingsFrom + "\nholds the settings of another sensor," +
                  " not of your " + run.Device() + ".\n\nPlease choose the file of this sensor.",
              "Settings Error");
    return true;
  }
  return false;
}

// A setting that holds a mode character of the communication device (or '!') can be read but never
// written back through the relay: the run stops while the sensor is still untouched, unless a
// factory or repair user chooses to go on without that setting.
int32_t CheckWritable(Run& run) {
  const std::string value = SDIUnsendableSetting(*run.session.sdiBridge);
  if (value.empty()) return kOk;
  CORV_LOG(run.state.log, kLogError, "CorvBSL Host", "The sensor's %s cannot be written back through the relay",
           value.c_str());
  const std::string text = "The " + value + " of your " + run.Device() +
                           "\nholds a character that the communication device cannot pass on to the sensor" +
                           " ([ ] ` | or !),\nso the " + run.Caption() + " could not write it back after the update.";
  if (!run.state.fileCommands) {
    run.Error(text + "\n\nNothing in your " + run.Device() + " was changed.\nPlease contact Corvane for help.",
              "Settings Error");
    return kErrSettingsUnsendable;
  }
  const bool goOn = run.Ask(text + "\n\nClick OK to load the new firmware anyway; this setting will be lost." +
                                "\nClick CANCEL to stop without changing the sensor.",
                            "Setting Cannot Be Restored");
  return goOn ? kOk : kErrCancelled;
}

// Step 8.
int32_t SaveSettings(Run& run) {
  run.At(UpdateStep::kSaveSettings);
  run.window.ShowStatusNow("Saving settings for this digital sensor...");
  run.WriteMode(kModeSdiRelay);
  DelayMs(500);
  const int32_t result = DPSaveInfo(run.session, run.state.settingsFilePath.c_str());
  if (result >= 0) return CheckWritable(run);
  if (TellSettingsChoice(run, result)) return result;
  if (!run.state.fileCommands && !run.state.factoryMode) {
    run.Error("This " + run.Caption() + " could not retrieve the settings from your " +
                  run.Device() + ".\nPlease try again or contact Corvane for help.",
              "Settings Error");
    return result;
  }
  const bool goOn = run.Ask(
      "The " + run.Caption() + " could not retrieve the settings from your " + run.Device() +
          ".\nThis can happen when an intrument is new or doesn't have " +
          "a serial number set yet.\n\nClick OK to continue loading new firmware." +
          "\nClick CANCEL to try retrieving the settings again.",
      "Settings Retrieve Error");
  if (!goOn) return kErrCancelled;
  run.unsavedSerial = run.session.sdiBridge->serialNumber;
  return kOk;
}

// Both versions, and where the updater's came from: a file's version is read from its name, so a
// misnamed file shows here.
std::string NewerFirmwareVersions(const Run& run) {
  const std::string source = run.host.imageFromFile
                                 ? "read from the name of the file \"" + run.host.imageIdentity + "\""
                                 : "the built-in image " + run.host.imageIdentity;
  return "\n\nYour " + run.Device() + ": " + FirmwareNumberText(run.identity.firmwareNumber) +
         "\nThis updater: " + FirmwareNumberText(run.state.imageFirmwareNumber) + " (" + source + ")";
}

// Steps 9 to 12: the sensor's firmware and type against this updater's image and selection.
int32_t CheckSensor(Run& run) {
  const CorvSDI12& sdi = *run.session.sdiBridge;
  const uint32_t version = sdi.version > 0 ? static_cast<uint32_t>(sdi.version) : 0;
  IdentityFill(run.host.deviceType, version, &run.identity);
  run.At(UpdateStep::kFirmwareWindow);
  if (!run.window.CheckFirmwareWindow(run.identity)) {
    // With file commands or factory mode the window asks instead of telling: Cancel ends the run.
    if (run.window.state.questionCancelled) run.outcome.cancelled = true;
    return kErrWrongDeviceVersion;
  }

  run.At(UpdateStep::kNewerFirmware);
  if (run.identity.firmwareNumber > run.state.imageFirmwareNumber &&
      !run.Ask("The firmware in your " + run.Device() +
                   "\nis newer than the version in this updater.\n\n" +
                   "Are you sure you want to load older firmware." + NewerFirmwareVersions(run),
               "Newer Firmware")) {
    return kErrCancelled;
  }

  run.At(UpdateStep::kSensorType);
  if (!SensorTypeMatches(run.state.selectedSensorType, sdi.sensorType) &&
      !run.Ask("The attached sensor is claiming to be a \"" + SensorTypeName(sdi.sensorType) +
                   "\"\n\n" + "This firmware updater is for a \"" + run.Device() + "\".\n\n" +
                   "Are you sure you want to load the firmware for a " + run.Device() + "?\n",
               "Wrong Sensor Type")) {
    return kErrCancelled;
  }
  return kOk;
}

// A stop asked for while the sensor was read or questioned ends the run before the sensor is
// changed: before its loader is started it still runs its firmware; before the erase its firmware
// is still whole and the next run resumes at the loader.
bool StopRequested(Run& run) {
  run.window.ProcessEvents();
  if (run.state.keepGoing) return false;
  run.At(UpdateStep::kStopped);
  const bool untouched = run.sensorRunning;
  CORV_LOG(run.state.log, kLogError, "CorvBSL Host", "Update stopped by the user before %s",
           untouched ? "the sensor's loader was started" : "anything was erased");
  run.window.TellUser(untouched ? "The update was stopped before your " + run.Device() +
                                      " was changed.\nIts firmware and settings are as they were."
                                : "The update was stopped before anything in your " + run.Device() +
                                      " was erased.\nIts firmware loader is waiting: run the update again to finish.",
                      "Update Stopped", kMsgInformation);
  return true;
}

// Step 13.
int32_t StartSensorLoader(Run& run) {
  run.At(UpdateStep::kLoaderStart);
  run.window.SetProgress(6);
  run.window.ShowStatusNow("Starting the firmware loader...");
  run.window.state.loaderRequested = true;
  const int32_t result = SDIInvokeCorvBSL(*run.session.sdiBridge);
  if (result == kErrNoLoader) {
    run.Error(std::string("This digital sensor does not have a working firmware loader.") +
                  ".\n\nPlease contact Corvane for help.",
              "Firmware Loader Error");
    return kErrNoLoader;
  }
  return kOk;
}

// Step 7, for a run that finds the loader active: the sensor cannot be asked, so its settings come
// from the file an unfinished update left, whatever name that run gave it.
int32_t TakeUnfinishedSettings(Run& run) {
  run.At(UpdateStep::kUnfinishedSettings);
  const int32_t result = DPTakeUnfinishedSettings(run.session, run.state.settingsFilePath.c_str());
  if (result >= 0 || (run.session.settingsFrom.empty() && result != kErrSettingsAmbiguous)) {
    // With no file to take (or one that cannot be copied), the restore reads the run's own file
    // and says what is wrong.
    return kOk;
  }
  if (!TellSettingsChoice(run, result)) {
    run.Error("The " + run.Caption() + " could not read the settings file " + run.session.settingsFrom +
                  ".\n\n[Error " + std::to_string(result) + "]",
              "Settings Error");
  }
  return result;
}

// Step 15.
int32_t AttachLoader(Run& run) {
  run.At(UpdateStep::kAttach);
  if (BSLAttach(run.host) >= 0) return kOk;
  run.Error("The " + run.Caption() + " is unable to connect to the firmware loader in your " +
                run.Device() + ".\n\nPlease try again.",
            "Firmware Loader Error");
  return kErrLoaderConnect;
}

// Steps 16 to 18.
int32_t Program(Run& run) {
  const DeviceIdentity& id = run.identity;
  run.At(UpdateStep::kErase);
  run.window.StepProgress(2);
  run.window.ShowStatusNow("Erasing firmware memory...");
  int32_t result = BSLEraseINFO(run.host, id.infoStart, id.infoSegments, id.infoSegmentSize,
                                id.fiveDigit);
  if (result < 0) {
    run.Error(run.ProgrammingErrorText(result), "INFO Memory Erase Error");
    return result;
  }
  result = BSLEraseFlash(run.host, id.flashStart, id.flashEnd, id.fiveDigit);
  if (result < 0) {
    run.Error(run.ProgrammingErrorText(result), "Firmware Erase Error");
    return result;
  }

  run.window.state.progressAccumulator = kProgressWriteStart;
  run.window.SetProgress(static_cast<int>(kProgressWriteStart));
  run.window.ShowStatusNow("Uploading new firmware code...");
  DelayMs(100);
  run.At(UpdateStep::kWrite);
  result = BSLSendFirmware(run.host, id.fiveDigit);
  if (result < 0) {
    run.Error(run.ProgrammingErrorText(result), "Firmware Upload Error");
    return result;
  }

  run.window.ShowStatusNow("Restarting the " + run.Device() + ", please wait...");
  run.At(UpdateStep::kVectors);
  result = BSLSendVectors(run.host);
  if (result < 0) {
    run.Error(run.ProgrammingErrorText(result), "Firmware Upload Error");
    return result;
  }
  return kOk;
}

// Step 19: the port goes back to the channel and the sensor tests its new code.
int32_t Verify(Run& run) {
  run.At(UpdateStep::kVerify);
  run.window.SetProgress(92);
  run.window.ProcessEvents();
  // The port goes back to the channel whatever the loader host reports; the check below tells.
  (void)BSLRelease(run.host);
  run.WriteMode(kModeSdiRelay);
  run.window.StepProgress(2);
  run.window.ShowStatusNow("Checking new firmware...");
  DelayMs(1000);
  const int32_t result = SDICheckBinary(*run.session.sdiBridge);
  if (result == kErrCodeCorrupt) {
    run.Error("The new firmware for your " + run.Device() +
                  " is corrupt!\n\nPlease try again or contact Corvane.",
              "Firmware Error");
    return kErrCodeCorrupt;
  }
  if (result < 0) {
    run.Error("The " + run.Caption() + " was unable to verify the new firmware in your " +
                  run.Device() + ".\n\nPlease try again or contact Corvane.\n\n[Error " +
                  std::to_string(result) + "]",
              "Firmware Error");
    return result;
  }
  return kOk;
}

// A run that went on without saving the settings restores from the file an earlier run left. When
// the sensor told its serial number and the file names another one, the file belongs to another
// sensor: its address and calibration must not be written into this one.
int32_t CheckSettingsFileSensor(Run& run) {
  if (run.session.settingsCaptured || run.unsavedSerial.empty()) return kOk;
  SensorSettings saved;
  if (ReadSensorSettingsFile(run.state.settingsFilePath.c_str(), nullptr, &saved) != kOk) {
    return kOk;  // the restore reads the file again and says why
  }
  const std::string& fileSerial = saved.serialNumber;
  if (fileSerial.empty() || fileSerial == run.unsavedSerial) return kOk;
  CORV_LOG(run.session.log, kLogError, "CorvBSL Host",
           "Settings file %s holds the settings of sensor \"%s\", not of this sensor \"%s\": not restored",
           run.state.settingsFilePath.c_str(), fileSerial.c_str(), run.unsavedSerial.c_str());
  return kErrSettingsOtherSensor;
}

// Names the file that holds the settings the sensor should have, when there is one.
std::string KeptFileText(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return {};
  return "\n\nThe saved settings are kept in " + path + ".";
}

// Steps 20 and 21: failures are told but the update itself has succeeded.
void Restore(Run& run) {
  run.At(UpdateStep::kRestore);
  run.window.StepProgress(2);
  run.window.ShowStatusNow("Restoring settings...");
  CorvSDI12& sdi = *run.session.sdiBridge;
  // A run that found the loader active read no type from the sensor: which calibrations it has
  // follows from the type the file recorded, else from the type being set.
  const int32_t selected = run.state.selectedSensorType;
  if (sdi.sensorType == 0 && selected > 0 && selected < 255) sdi.sensorType = static_cast<uint8_t>(selected);
  int32_t result = CheckSettingsFileSensor(run);
  if (result >= 0) result = DPRestoreInfo(run.session, run.state.settingsFilePath.c_str(), nullptr);
  run.outcome.settingsRestored = result >= 0;
  if (result < 0) {
    const std::string unsendable = SDIUnsendableSetting(sdi);
    const std::string why = unsendable.empty() ? std::string()
                                               : "\n\nThe communication device cannot pass on the " + unsendable + ".";
    run.window.state.keepSettingsFile = true;
    run.Error("The " + run.Caption() + " failed to restore the calibration and address\n" +
                  "for your " + run.Device() +
                  ".\n\nPlease calibrate this sensor and check the address.\n\n[Error " +
                  std::to_string(result) + "]" + why + KeptFileText(run.state.settingsFilePath),
              "Settings Error");
  }
  run.At(UpdateStep::kSetType);
  result = SDISetSensorType(*run.session.sdiBridge, run.state.selectedSensorType);
  run.outcome.sensorTypeSet = result >= 0;
  if (result < 0) {
    run.Error("The " + run.Caption() + " failed to set the sensor type for your " + run.Device() +
                  ".\n\nThe sensor type will be auto-determined by the firmware.\n\n[Error " +
                  std::to_string(result) + "]",
              "Settings Error");
  }
}

}  // namespace

namespace {

int32_t RunSteps(Run& run) {
  DPSession& session = run.session;
  int32_t result = Connect(run);
  if (result < 0) return result;
  if ((result = CheckCommunicationDevice(run)) < 0) return result;
  if ((result = CheckBattery(run)) < 0) return result;
  if ((result = HandOffPort(run)) < 0) return result;
  EnterBridge(run);

  session.deviceType = kTypeDigitalSensor;
  IdentityFill(run.host.deviceType, 999, &run.identity);

  // A loader found active means an earlier run stopped after the sensor's settings were saved:
  // they are still in the settings file and the sensor cannot answer SDI-12 commands now.
  if (run.sensorRunning) {
    if ((result = SaveSettings(run)) < 0) return result;
    if ((result = CheckSensor(run)) < 0) return result;
    if (StopRequested(run)) return kErrCancelled;
    if ((result = StartSensorLoader(run)) < 0) return result;
    run.sensorRunning = false;
  } else if ((result = TakeUnfinishedSettings(run)) < 0) {
    return result;
  }
  if ((result = AttachLoader(run)) < 0) return result;
  if (StopRequested(run)) return kErrCancelled;
  if ((result = Program(run)) < 0) return result;
  if ((result = Verify(run)) < 0) return result;
  Restore(run);

  run.window.StepProgress(2);
  run.WriteMode(kModeCommand);
  // The sensor is updated and checked; leaving the device cannot undo that.
  (void)DPLogout(session, false);
  run.At(UpdateStep::kDone);
  return kOk;
}

}  // namespace

UpdateOutcome RunDigitalSensorWorkflow(UpdateWindow& window, DPSession& session, CorvBSLHost& host,
                                       DeviceIdentity& identity) {
  UpdateOutcome outcome;
  outcome.settingsFile = window.state.settingsFilePath;
  Run run{window, session, host, identity, window.state, outcome, true, {}};
  session.settingsFrom = window.state.settingsFrom;
  session.settingsSource.clear();
  session.settingsCandidates.clear();
  outcome.result = RunSteps(run);
  return outcome;
}
