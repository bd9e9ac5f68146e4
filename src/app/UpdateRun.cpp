#include "app/UpdateRun.h"

#include <cstdio>
#include <string>

#include "app/AppPaths.h"
#include "app/UpdateWindow.h"
#include "app/UpdateWorkflow.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "protocol/DurableWrite.h"
#include "serial/Timing.h"

using namespace corv;

int32_t RunOneUpdate(UpdateWindow& window, DPSession& session, CorvBSLHost& host) {
  UpdateWindowState& state = window.state;
  state.updating = true;
  state.keepGoing = true;
  state.keepSettingsFile = false;
  window.SetProgress(0);
  window.SetConnectText("Do NOT disconnect " + state.deviceName + " until finished.");
  state.settingsFilePath = SettingsFilePath(state.applicationFolder, state.deviceName);

  session.settingsCaptured = false;
  session.savedFlags = 0;
  session.identity = DeviceIdentity{};
  DeviceIdentity identity{};

  window.ShowStatusNow("Connecting to " + state.deviceName + "...");
  const uint32_t start = TickMs();
  const int32_t result = RunDigitalSensorWorkflow(window, session, host, identity);

  if (result < 0) {
    window.HideStatus();
    window.SetProgress(0);
    // Leave the bridge, take the port back from the loader host and close it.
    const char grave = '`';
    uint32_t written = 0;
    DSWrite(*session.channel, &grave, 1, &written);
    BSLRelease(host);
    DPLogout(session, false);
    window.SetConnectText("Connect " + state.deviceName + " to computer comm port.");
  } else {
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
  state.updating = false;
  return result;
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
