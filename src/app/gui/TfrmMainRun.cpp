// Start, one update run, the quit confirmation and what the window does when it closes.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "app/AppPaths.h"
#include "app/UpdateRun.h"
#include "app/gui/CommPortComboBox.h"
#include "app/gui/MarshalledWindow.h"
#include "app/gui/SettingsStore.h"
#include "app/gui/TfrmMain.h"
#include "bsl/CorvBSLHost.h"
#include "protocol/DPSession.h"

void TfrmMain::StartClick() {
  // Nothing may start a second run or close the window once this one is on its way.
  btnStart->setEnabled(false);
  btnClose->setEnabled(false);
  UpdateFirmware1->setEnabled(false);
  timerStart->start();
}

void TfrmMain::RunUpdate() {
  timerStart->stop();
  if (state.updating || worker_.joinable() || !session_ || !host_) return;
  cbCommPort->setEnabled(false);
  // The image must not be replaced while it is being written into the sensor.
  OpenFirmwareFile1->setEnabled(false);
  SaveSensorSettings1->setEnabled(false);
  RestoreSensorSettings1->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  state.updating = true;
  state.keepGoing = true;
  state.settingsFilePath = SettingsFilePath(state.applicationFolder, state.deviceName);

  // The run reads its own copy of the window's state, taken now: the menus stay live during a run,
  // and a sensor type chosen meanwhile counts from the next run on.
  lastStatus_.clear();
  runWindow_ = std::make_unique<MarshalledWindow>(this, *this);
  runWindow_->state = state;
  MarshalledWindow* window = runWindow_.get();
  DPSession* session = session_.get();
  CorvBSLHost* host = host_.get();
  worker_ = std::thread([this, window, session, host] {
    UpdateOutcome outcome = RunOneUpdate(*window, *session, *host);
    // Queued behind everything the run posted, so the window has shown it all by then.
    QMetaObject::invokeMethod(
        this, [this, outcome = std::move(outcome)] { RunFinished(outcome); }, Qt::QueuedConnection);
  });
}

void TfrmMain::RunFinished(const UpdateOutcome& outcome) {
  const int32_t result = outcome.result;
  if (worker_.joinable()) worker_.join();
  // The progress callback points into the run's window.
  host_->progressReport = nullptr;
  state.keepSettingsFile = runWindow_->state.keepSettingsFile;
  state.progressAccumulator = runWindow_->state.progressAccumulator;
  if (result < 0 && !lastStatus_.empty()) {
    // The message box is gone once it was answered; the status line keeps saying where it stopped.
    SetLabelText(statusText, "Failed: " + lastStatus_);
    statusText->show();
  }

  btnStart->setEnabled(true);
  btnClose->setEnabled(true);
  SetDefaultButton(btnClose);
  UpdateFirmware1->setEnabled(true);
  ReplaceSerialNumber1->setChecked(false);
  replaceSerialNumber_ = false;
  newSNstr->hide();
  newSN->hide();
  newSNstr->clear();
  cbCommPort->setEnabled(true);
  OpenFirmwareFile1->setEnabled(state.fileCommands);
  SaveSensorSettings1->setEnabled(true);
  RestoreSensorSettings1->setEnabled(true);
  QApplication::restoreOverrideCursor();
  state.updating = false;
  // A chosen settings file counts for the one run it was chosen for; the next sensor may be another.
  state.settingsFrom.clear();
  if (result < 0 && !session_->settingsCandidates.empty() && !closeWhenRunEnds_) {
    OfferSettingsChoice(session_->settingsCandidates);
  }
  emit runEnded(result);
  if (closeWhenRunEnds_) {
    closeWhenRunEnds_ = false;
    close();
  }
}

void TfrmMain::StopRunAndWait() {
  if (!worker_.joinable()) return;
  // Nobody is left to answer: the run gets Cancel to every question and stops at its next step.
  runWindow_->state.keepGoing = false;
  runWindow_->Detach();
  worker_.join();
  if (state.updating) QApplication::restoreOverrideCursor();
  state.updating = false;
}

void TfrmMain::ExitClick() { close(); }

bool TfrmMain::ConfirmQuitWhileUpdating() {
  const std::string& d = state.deviceName;
  const std::string text = "The " + state.caption + " is updating your " + d + "!\n" +
                           "This process should NOT be interrupted.\n\n" + "Your " + d +
                           " may be unusable or have missing settings\n" +
                           "until you complete the firmware update process.\n\n" +
                           "Click OK to continue updating your " + d + ".\n";
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Don't Quit Now!"),
                  QString::fromStdString(text), QMessageBox::Ok, this,
                  Qt::Dialog | Qt::WindowStaysOnTopHint);
  box.setTextFormat(Qt::PlainText);
  Beep(kMsgWarning);
  return box.exec() == QMessageBox::Ok;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Exit, the title bar's close box and Alt+F4 all end here; a run in progress asks first.
  if (state.updating) {
    if (ConfirmQuitWhileUpdating()) {
      event->ignore();
      return;
    }
    // The run may have ended while the question was open; if not, the user would not wait: the
    // run stops at its next step and the window closes once it has (it must not go while the run
    // still uses the port, the session and the loader host).
    if (state.updating) {
      event->ignore();
      closeWhenRunEnds_ = true;
      if (runWindow_) runWindow_->state.keepGoing = false;
      return;
    }
  }
  state.keepGoing = false;
  WriteSettings();
  event->accept();
}

void TfrmMain::WriteSettings() {
  QSettings store(QString::fromLatin1(kSettingsOrganisation),
                  QString::fromLatin1(kSettingsApplication));
  store.setValue(kSettingFindAllComms, findAllPorts_);
  store.setValue(kSettingVerboseLog, verboseLog_);
  store.setValue(kSettingCommPort, QString::fromStdString(state.portName));
  store.sync();
}

void TfrmMain::ReportConstructorError() {
  timerConstructorErrors->stop();
  CheckHostConstruction(*this, host_ ? host_->status : 0);
  close();
}

void TfrmMain::EraseWarning() {
  timerEraseWarn->stop();
  TellUser("WARNING: The " + state.caption + " will erase all measurment data\n stored in your " +
               state.deviceName + ".\n\n Please download any data you want to save before continuing.",
           "Data Erase Warning", kMsgWarning);
  tWebCheck->start();
}
