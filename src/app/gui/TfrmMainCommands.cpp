// The File menu's firmware file commands and the Help menu.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "app/FirmwareFileOpen.h"
#include "app/gui/HelpTexts.h"
#include "app/gui/TfrmMain.h"
#include "bsl/CorvBSLHost.h"
#include "catalogue/DeviceCatalogue.h"
#include "common/Version.h"
#include "web/qt/FeedbackDialog.h"
#include "web/qt/VersionCheck.h"

// Does nothing without a loader host, while file commands are off or during a run. The chosen file
// goes to ::OpenFirmwareFile, and only a non-negative result changes the labels and enables Start,
// so a refused file leaves the window as it was.
void TfrmMain::OpenFirmwareFile() {
  if (!host_ || !state.fileCommands || state.updating) return;
  OpenDialog1->setDirectory(QDir::currentPath());
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  if (::OpenFirmwareFile(*this, *host_, chosen.first().toStdString()) < 0) return;

  // The window now names the device the file is for; the caption keeps the start-up type.
  const std::string& name = state.deviceName;
  // The second line shows the loaded image's identity under the sentence that ends in "firmware
  // to".
  SetLabelText(userText2, host_->imageIdentity);
  SetLabelText(userText1, "This utility updates " + name + " firmware to");
  SetLabelText(commLabel, "Connect to " + name + " with Comm Port");
  SetLabelText(lblConnect, "Connect " + name + " to computer comm port.");
  // The new device name can lengthen three labels at once, so the width is fitted after all of
  // them are set.
  FitClientWidth();
  btnStart->setEnabled(true);
  UpdateFirmware1->setEnabled(true);
}

// Writes the loader host's current image to the chosen file. Unlike opening a file, this does not
// need file commands to be enabled, but it is still refused during a run. A negative result from
// BSLWriteTIFile is shown as its number in a warning.
void TfrmMain::DumpFirmwareImage() {
  if (!host_ || state.updating) return;
  if (SaveDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = SaveDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  const int32_t result = BSLWriteTIFile(*host_, chosen.first().toStdString().c_str());
  if (result < 0) {
    TellUser("Error saving firmware image: " + std::to_string(result), "Error", kMsgWarning);
  }
}

void TfrmMain::ShowHelp() {
  // The erase note is worked out for the digital sensor type, whatever device the loaded file
  // names.
  TellUser(BuildHelpText(state.caption, state.deviceName,
                         UpdateErasesStoredData(kTypeDigitalSensor)),
           "Help", kMsgPlain);
}

void TfrmMain::ShowAbout() {
  TellUser(BuildAboutText(CorvFileVersion()), "About " + state.deviceName + " Firmware Updater",
           kMsgInformation);
}

void TfrmMain::SendFeedback() {
  FeedbackDialog dialog(this, log_.get(), windowTitle());
  dialog.exec();
}

void TfrmMain::CheckForNewerVersion() {
  // The fourth argument is false, so unlike the timed check in WebCheck this one is not quiet.
  RunVersionCheck(this, state.imageFirmwareNumber, QString::fromStdString(state.versionFinderPath),
                  false, QString::fromStdString(state.deviceName + " Firmware Updater"));
}

void TfrmMain::WebCheck() {
  // Stopped first so the timer does not fire again while the check is running.
  tWebCheck->stop();
  // Quiet: only the offer of a newer version is shown; a host that cannot be reached says nothing.
  RunVersionCheck(this, state.imageFirmwareNumber, QString::fromStdString(state.versionFinderPath),
                  true, QString::fromStdString(state.deviceName + " Firmware Updater"));
}
