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

#include "app/UpdateRun.h"
#include "app/gui/CommPortComboBox.h"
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
  if (state.updating || !session_ || !host_) return;
  cbCommPort->setEnabled(false);
  // The image must not be replaced while it is being written into the sensor.
  OpenFirmwareFile1->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);

  lastStatus_.clear();
  const int32_t result = RunOneUpdate(*this, *session_, *host_);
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
  QApplication::restoreOverrideCursor();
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
  if (state.updating && ConfirmQuitWhileUpdating()) {
    event->ignore();
    return;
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
