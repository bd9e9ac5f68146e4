#include "app/UpdateRun.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/AppPaths.h"
#include "app/RunOutcome.h"
#include "app/UpdateHistory.h"
#include "app/UpdateWindow.h"
#include "app/UpdateWorkflow.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "common/DurableWrite.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "sdi/CorvSDI12.h"
#include "sdi/SensorTypes.h"
#include "serial/Timing.h"

using namespace corv;

namespace {

// The history row of a finished run, from what the session and the host hold after it.
UpdateRecord RecordOfRun(const UpdateWindow& window, const DPSession& session, const CorvBSLHost& host,
                         const UpdateOutcome& outcome, uint32_t elapsedMs) {
  const int32_t result = outcome.result;
  const UpdateWindowState& state = window.state;
  const CorvSDI12& sdi = *session.sdiBridge;
  UpdateRecord record;
  record.time = IsoLocalTimeNow();
  record.port = state.portName;
  record.device = session.loggerSettings.familyName[0] != '\0' ? session.identity.displayName : "";
  record.deviceVersion = session.loggerSettings.versionText;
  record.serialNumber = sdi.serialNumber;
  // Without a serial number and a type the run never reached the sensor: its address is unknown.
  const bool sensorSeen = sdi.serialNumber[0] != '\0' || sdi.sensorType != 0 || session.settingsCaptured;
  if (sensorSeen) record.address = std::string(1, sdi.address);
  if (sdi.sensorType != 0) record.sensorType = SensorTypeName(sdi.sensorType);
  if (sdi.version > 0) record.firmwareBefore = FirmwareNumberText(static_cast<uint32_t>(sdi.version));
  record.image = host.imageIdentity;
  record.imageChecksum = Crc32Text(host.imageText);
  record.exitStatus = RunStatusOf(outcome);
  record.result = RunResultWord(record.exitStatus);
  if (result >= 0) record.firmwareAfter = FirmwareNumberText(state.imageFirmwareNumber);
  record.code = result;
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f", static_cast<double>(elapsedMs) / 1000.0);
  record.durationS = duration;
  record.settingsFile = state.settingsFilePath;
  return record;
}

// A run that read the sensor's own settings and stopped before asking it to start its loader left
// the sensor as it was: its settings file is not needed (the dated copy in backups/ stays). Kept,
// a later run of the same sensor would take that stale copy for an unfinished update's and write
// it over a calibration made since.
void DropUnneededSettingsFile(const UpdateWindowState& state, const DPSession& session) {
  if (!session.settingsFromSensor || state.loaderRequested) return;
  if (std::remove(state.settingsFilePath.c_str()) == 0) {
    CORV_LOG(state.log, kLogMilestone, "CorvBSL Host",
             "The sensor was not changed: its settings file %s is not needed and was removed",
             state.settingsFilePath.c_str());
  }
}

void AppendRunToHistory(const UpdateWindow& window, const UpdateRecord& record) {
  const std::string path = window.state.applicationFolder + "/" + kHistoryFileName;
  const int32_t written = AppendUpdateHistory(path, record);
  if (written < 0) {
    CORV_LOG(window.state.log, kLogError, "CorvBSL Host", "Could not add the run to the update history %s (%d)",
             path.c_str(), written);
  }
}

// Clears what an earlier run left in the window state and the session, and names this run's
// settings file.
void PrepareRun(UpdateWindow& window, DPSession& session) {
  UpdateWindowState& state = window.state;
  state.updating = true;
  state.keepGoing = true;
  state.keepSettingsFile = false;
  state.loaderRequested = false;
  state.questionCancelled = false;
  window.SetProgress(0);
  window.SetConnectText("Do NOT disconnect " + state.deviceName + " until finished.");
  state.settingsFilePath = RunSettingsFilePath(state.applicationFolder, state.deviceName, state.portName,
                                               state.settingsFileTag);

  session.settingsCaptured = false;
  session.savedFlags = 0;
  session.identity = DeviceIdentity{};
  session.loggerSettings = LoggerSettings{};
  // What an earlier run read from its sensor must not be taken for this sensor's (the history row,
  // the type written back after a resumed run).
  session.sdiBridge->sensorType = 0;
  session.sdiBridge->version = 0;
  session.sdiBridge->serialNumber[0] = '\0';
}

// After a failed run: leave the bridge, take the port back from the loader host and close it. The
// run has failed and said why already; these only give the port back, and a device that misses
// them is left in the bridge until the next connect resets it.
void FinishFailedRun(UpdateWindow& window, DPSession& session, CorvBSLHost& host) {
  UpdateWindowState& state = window.state;
  window.HideStatus();
  window.SetProgress(0);
  const char grave = '`';
  uint32_t written = 0;
  (void)DSWrite(session.port, &grave, 1, &written);
  (void)BSLRelease(host);
  (void)DPLogout(session, false);
  window.SetConnectText("Connect " + state.deviceName + " to computer comm port.");
  DropUnneededSettingsFile(state, session);
}

// After a finished run: tell the time it took and remove the settings files that are done with.
void FinishUpdatedRun(UpdateWindow& window, const DPSession& session, uint32_t start) {
  UpdateWindowState& state = window.state;
  const int elapsed = static_cast<int>((TickMs() - start) / 1000);
  window.SetProgress(100);
  window.ShowStatus("Successfully updated firmware in " + std::to_string(elapsed) + " seconds.");
  window.Beep(kMsgInformation);
  window.ProcessEvents();
  CORV_LOG(state.log, kLogError, "CorvBSL Host", "Finished updating device in %d seconds", elapsed);
  if (state.keepSettingsFile) {
    CORV_LOG(state.log, kLogError, "CorvBSL Host", "Settings file kept, the settings were not restored: %s",
             state.settingsFilePath.c_str());
  } else {
    std::remove(state.settingsFilePath.c_str());
    // A file another run left under another name, whose settings this run restored, is done
    // with too; a file the user chose elsewhere (a copy in backups/) stays.
    const std::string& source = session.settingsSource;
    if (!source.empty() && FolderOf(source) == FolderOf(state.settingsFilePath)) {
      std::remove(source.c_str());
      CORV_LOG(state.log, kLogMilestone, "CorvBSL Host", "Removed the settings file %s, now restored",
               source.c_str());
    }
  }
  window.SetConnectText("You may disconnect your " + state.deviceName + " now.");
}

}  // namespace

UpdateOutcome RunOneUpdate(UpdateWindow& window, DPSession& session, CorvBSLHost& host) {
  UpdateWindowState& state = window.state;
  PrepareRun(window, session);
  DeviceIdentity identity{};

  window.ShowStatusNow("Connecting to " + state.deviceName + "...");
  const uint32_t start = TickMs();
  UpdateOutcome outcome = RunDigitalSensorWorkflow(window, session, host, identity);
  if (outcome.result < 0) {
    FinishFailedRun(window, session, host);
  } else {
    FinishUpdatedRun(window, session, start);
  }
  // A failed run leaves the file for the next one to restore from; a finished one removes it
  // unless it had to be kept.
  outcome.settingsFile = state.settingsFilePath;
  outcome.settingsFileKept = ::access(state.settingsFilePath.c_str(), F_OK) == 0;
  AppendRunToHistory(window, RecordOfRun(window, session, host, outcome, TickMs() - start));
  state.updating = false;
  return outcome;
}

bool CheckHostConstruction(UpdateWindow& window, int32_t status) {
  if (status >= 0) return true;
  const std::string& caption = window.state.caption;
  std::string text;
  if (status == kErrNoMemory) {
    text = "The " + caption + " ran out of memory while allocating internal buffers.\n\n" +
           "Please restart this application and try again.";
  } else if (status == kErrImageDamaged) {
    text = "The internal firware file for this " + caption + " is corrupt.\n\n" +
           "Please restart this application and try again.";
  } else {
    text = "The " + caption + " got an unexpected error starting up.\n" + "[Error: " +
           std::to_string(status) + "]\n\n" + "Please restart this application and try again.";
  }
  window.TellUser(text, "Application Launch Error", kMsgError);
  CORV_LOG(window.state.log, kLogError, "CorvBSL frmMain", "HostBSL class got an constructor error (%d)",
           status);
  return false;
}
