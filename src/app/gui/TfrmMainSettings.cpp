// The sensor's settings in the window: choosing among saved sets after a run that found several,
// and the factory menu's save and restore, which run on the update's worker thread.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <memory>

#include "app/SensorSettingsJobs.h"
#include "app/gui/CommPortComboBox.h"
#include "app/gui/MarshalledWindow.h"
#include "app/gui/SettingsChoiceDialog.h"
#include "app/gui/TfrmMain.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "protocol/SettingsCandidates.h"
#include "protocol/SettingsFile.h"
#include "sdi/CorvSDI12.h"

namespace {

// Converts the text as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Keeps only the last path component, so "/a/b/x.settings.txt" gives "x.settings.txt"; a path
// ending in a separator gives an empty name.
std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Why a settings file cannot be restored from, by ReadInfoFile's code.
std::string RefusalReason(int32_t code) {
  // A read error and a missing device give the same text. Any code not listed is shown as its
  // number, so -7 gives "error -7".
  switch (code) {
    case corv::kErrSettingsNotFound: return "there is no such file";
    case corv::kErrSettingsIo:
    case corv::kErrSettingsNoDevice: return "it cannot be read";
    case corv::kErrNotRecognised:
      return "it holds no settings of a digital sensor, or they are damaged (no valid address)";
    case corv::kErrNoMemory: return "out of memory";
    default: return "error " + std::to_string(code);
  }
}

}  // namespace

// RunFinished has already cleared state.settingsFrom, so a cancelled or empty choice leaves the
// next run with no file chosen. The status line says so.
void TfrmMain::OfferSettingsChoice(const std::vector<std::string>& candidates) {
  SettingsChoiceDialog dialog(candidates, this);
  if (dialog.exec() != QDialog::Accepted || dialog.ChosenPath().empty()) {
    SetLabelText(statusText, "No settings file chosen.");
    statusText->show();
    return;
  }
  const std::string path = dialog.ChosenPath();
  SettingsCandidate chosen;
  // The chosen file is read again here to get the identity it holds; if that read fails, nothing
  // is set for the next run.
  if (ReadSettingsCandidate(path, state.log, &chosen) < 0) {
    TellUser("The settings file " + path + " cannot be read any more.", "Settings Error", kMsgError);
    return;
  }
  // RunFinished clears this again after the next run, so the choice counts for one run only.
  state.settingsFrom = path;
  // The serial number is preferred and the address is the fallback. For example, an empty serial
  // with address "0" gives "Start restores address 0 from x.settings.txt".
  const std::string who = chosen.serialNumber.empty() ? std::string("address ") + chosen.address
                                                      : "SN " + chosen.serialNumber;
  SetLabelText(statusText, "Start restores " + who + " from " + FileNameOf(path));
  statusText->show();
  // The log may be absent, so it is checked before writing the milestone.
  if (state.log != nullptr) {
    CORV_LOG(state.log, kLogMilestone, "CorvBSL frmMain", "The user chose the settings file %s for the next run",
             path.c_str());
  }
}

std::string TfrmMain::SavedSettingsFolder() const {
  // Not the application folder itself: every settings file there counts as one an unfinished update
  // left, and a saved set must never be taken for a blank sensor's own.
  return state.applicationFolder + "/saved";
}

// Covers the same controls that RunUpdate and RunFinished switch. Opening a firmware file stays
// off when file commands are off, even when unlocked. The new serial number field is not touched
// here.
void TfrmMain::LockControls(bool locked) {
  btnStart->setEnabled(!locked);
  btnClose->setEnabled(!locked);
  UpdateFirmware1->setEnabled(!locked);
  cbCommPort->setEnabled(!locked);
  OpenFirmwareFile1->setEnabled(!locked && state.fileCommands);
  SaveSensorSettings1->setEnabled(!locked);
  RestoreSensorSettings1->setEnabled(!locked);
}

void TfrmMain::StartSettingsJob(std::function<int32_t(UpdateWindow&)> job, std::function<void(int32_t)> finished) {
  // The same refusals as RunUpdate apply: only one worker thread at a time, and it needs a
  // session.
  if (state.updating || worker_.joinable() || !session_) return;
  LockControls(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The quit question and the close handling treat it as a run: the sensor is being written.
  state.updating = true;
  state.keepGoing = true;
  lastStatus_.clear();
  // As in a run, the job works on a copy of the window state taken now. Unlike RunFinished,
  // SettingsJobFinished copies nothing back from it.
  runWindow_ = std::make_unique<MarshalledWindow>(this, *this);
  runWindow_->state = state;
  UpdateWindow* window = runWindow_.get();
  worker_ = std::thread([this, window, job = std::move(job), finished = std::move(finished)] {
    const int32_t result = job(*window);
    // Queued, so SettingsJobFinished runs on the window's thread after everything the job posted.
    QMetaObject::invokeMethod(
        this, [this, result, finished] { SettingsJobFinished(result, finished); }, Qt::QueuedConnection);
  });
}

void TfrmMain::SettingsJobFinished(int32_t result, const std::function<void(int32_t)>& finished) {
  // The thread is joined first, so worker_ is free for the next run or job.
  if (worker_.joinable()) worker_.join();
  LockControls(false);
  QApplication::restoreOverrideCursor();
  state.updating = false;
  // When the user asked to close during the job, `finished` and settingsJobEnded are skipped.
  // close() then goes through closeEvent again with updating now false, so the settings are
  // written.
  if (closeWhenRunEnds_) {
    closeWhenRunEnds_ = false;
    close();
    return;
  }
  if (finished) finished(result);
  emit settingsJobEnded(result);
}

// Works in two phases. The sensor is read on the worker thread, and then, on the window's thread,
// the file is chosen and the read settings are written.
void TfrmMain::SaveSensorSettings() {
  DPSession* session = session_.get();
  if (session == nullptr) return;
  StartSettingsJob([session](UpdateWindow& window) { return ReadSensorForSave(window, *session); },
                   [this](int32_t read) {
                     // If the read fails, no dialog is shown.
                     if (read < 0) {
                       SetLabelText(statusText, "Failed: the sensor settings were not read.");
                       statusText->show();
                       return;
                     }
                     const CorvSDI12& sensor = *session_->sdiBridge;
                     // A serial number that starts with a NUL counts as empty, and the address
                     // names the sensor instead.
                     const std::string who = sensor.serialNumber[0] != '\0'
                                                 ? std::string("SN ") + sensor.serialNumber
                                                 : std::string("address ") + sensor.address;
                     // For example, device "Probe" with SN 42 gives "Probe (SN 42).settings.txt".
                     // Each '/' becomes '_' so that the name cannot point into a subfolder.
                     std::string name = state.deviceName + " (" + who + ").settings.txt";
                     for (char& c : name) {
                       if (c == '/') c = '_';
                     }
                     // The folder is created so the dialog can open in it; the result is not
                     // checked.
                     QDir().mkpath(Q(SavedSettingsFolder()));
                     QFileDialog dialog(this, QStringLiteral("Save Sensor Settings"));
                     dialog.setObjectName(QStringLiteral("SaveSettingsDialog"));
                     dialog.setOption(QFileDialog::DontUseNativeDialog);
                     dialog.setAcceptMode(QFileDialog::AcceptSave);
                     dialog.setNameFilters({QStringLiteral("Settings File (*.settings.txt)"),
                                            QStringLiteral("All Files (*)")});
                     dialog.setDirectory(Q(SavedSettingsFolder()));
                     dialog.selectFile(Q(name));
                     if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
                       SetLabelText(statusText, "The sensor settings were not saved.");
                       statusText->show();
                       return;
                     }
                     const std::string path = dialog.selectedFiles().front().toStdString();
                     // Writes what ReadSensorForSave read. The status line names the sensor only
                     // on success.
                     const int32_t saved = SaveReadSettings(*this, *session_, path);
                     SetLabelText(statusText, saved < 0 ? "Failed: the sensor settings were not saved."
                                                        : "Saved the sensor settings (" + who + ").");
                     statusText->show();
                   });
}

void TfrmMain::RestoreSensorSettings() {
  // These checks are made before the dialog, so none opens during a run or a job.
  if (state.updating || worker_.joinable() || !session_) return;
  QFileDialog dialog(this, QStringLiteral("Restore Sensor Settings"));
  dialog.setObjectName(QStringLiteral("RestoreSettingsDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Settings File (*.settings.txt)"), QStringLiteral("All Files (*)")});
  // Starts in the saved folder when it exists, and otherwise in the application folder.
  dialog.setDirectory(Q(QDir(Q(SavedSettingsFolder())).exists() ? SavedSettingsFolder() : state.applicationFolder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().front().toStdString();

  // The file is read whole before the sensor is touched: a damaged file must not start a restore.
  auto saved = std::make_shared<DPSession>(nullptr);
  saved->deviceType = kTypeDigitalSensor;
  // A negative code names its reason. For example, kErrSettingsNotFound gives "...cannot be
  // restored from: there is no such file."
  const int32_t read = ReadInfoFile(*saved, path.c_str());
  if (read < 0) {
    TellUser("The settings file " + path + " cannot be restored from: " + RefusalReason(read) + ".",
             "Settings Error", kMsgError);
    return;
  }
  DPSession* session = session_.get();
  StartSettingsJob(
      [session, saved, path](UpdateWindow& window) {
        // The sensor settings parsed from the file are written through the live session.
        return RestoreSensorSettingsJob(window, *session, *saved->sdiBridge, path);
      },
      [this](int32_t result) {
        // There are three outcomes: success, a cancel (kErrCancelled) that leaves the sensor
        // unchanged, and any other negative code as a failure.
        SetLabelText(statusText, result >= 0                       ? "Restored the sensor settings."
                                 : result == corv::kErrCancelled ? "The sensor settings were left as they were."
                                                                 : "Failed: the sensor settings were not restored.");
        statusText->show();
      });
}
