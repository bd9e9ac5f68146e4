// Start-up: what the window does when it is first shown, the sensor-type selection and the port list.
#include <QAbstractItemView>
#include <QAction>
#include <QGuiApplication>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>

#include "app/AppPaths.h"
#include "app/SensorTypeSelection.h"
#include "app/gui/CommPortComboBox.h"
#include "app/gui/SettingsStore.h"
#include "app/gui/TfrmMain.h"
#include "bsl/CorvBSLHost.h"
#include "catalogue/DeviceCatalogue.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "serial/CorvSerial.h"

namespace {

constexpr int32_t kStartSensorType = 112;  // HQ-3

}  // namespace

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (startedUp_ || event->spontaneous()) return;
  startedUp_ = true;
  FormShow();
  // Centred on the screen at the size the texts gave it.
  layout()->activate();
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TfrmMain::FormShow() {
  // 1. The start-up sensor type.
  SelectSensorType(kStartSensorType);
  // 2. This updater talks to digital sensors through the NTB.
  longConnectName_ = "NTB and Digital Sensor";
  shortConnectName_ = "NTB";
  sensorMode_ = true;
  // 3. Names that keep the start-up type for the whole session.
  state.caption = state.deviceName + " Firmware Updater";
  setWindowTitle(QString::fromStdString(state.caption));
  applicationTitle_ = state.deviceName + " Updater";
  // The desktop shows it in the task list and beside the window's own title.
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(applicationTitle_));
  About1->setText(QString::fromStdString("About " + state.deviceName + " Firmware Updater"));
  // 4.-6. Command line and the commands it unlocks.
  ReadCommandLine();
  OpenFirmwareFile1->setEnabled(state.fileCommands);
  if (state.factoryMode) {
    ReplaceSerialNumber1->setVisible(true);
    DontEraseData1->setVisible(true);
    SaveSensorSettings1->setVisible(true);
    RestoreSensorSettings1->setVisible(true);
    if (sensorMode_) {
      SensorTypeSeparator1->setVisible(true);
      SetDigitalSensorTo1->setVisible(true);
      for (int i = 0; i < kSensorTypeItemCount; ++i) {
        sensorTypeItems_[i]->setVisible(kSensorTypeItems[i].shownInFactoryMode);
      }
    }
  }
  // 7. Settings store.
  bool portRemembered = false;
  ReadSettings(&portRemembered);
  // 8.-10. Files, log and the long-lived objects.
  state.applicationFolder = ApplicationFolder();
  state.errorFilePath = ErrorFilePath(state.applicationFolder, state.caption);
  CreateLongLivedObjects();
  // 11. Port list.
  FillPortListAtStart(portRemembered);
  // 12. Texts.
  SetLabelText(userText2, host_->imageIdentity);
  SetLabelText(userText1, "This utility updates " + state.deviceName + " firmware to");
  SetLabelText(commLabel, "Connect to " + longConnectName_ + " with Comm Port");
  SetLabelText(lblConnect, "Connect " + shortConnectName_ + " to computer comm port.");
  FitClientWidth();
  // 13. Progress for the built-in image.
  state.progressStep = 1;
  state.progressIncrement = kProgressSpan / static_cast<float>(kBuiltInImageLength);
  state.imageFirmwareNumber = kBuiltInFirmwareNumber;
  // 14. Either the data-erase warning (which then starts the web check) or the web check.
  if (UpdateErasesStoredData(kTypeDigitalSensor) && !state.fileCommands && !state.factoryMode) {
    timerEraseWarn->start();
  } else {
    tWebCheck->start();
  }
  // 15. A host that could not take its image is reported, then the program ends.
  if (host_->status < 0) timerConstructorErrors->start();
}

void TfrmMain::ReadCommandLine() {
  // Exact, case-sensitive words; anything else on the command line is ignored.
  for (int i = 1; i < arguments_.size(); ++i) {
    // The double-dash forms are how options are written everywhere else on this system.
    if (arguments_[i] == QLatin1String("-factory") || arguments_[i] == QLatin1String("--factory")) {
      state.factoryMode = true;
      state.fileCommands = true;
    } else if (arguments_[i] == QLatin1String("-rep") || arguments_[i] == QLatin1String("--rep")) {
      state.fileCommands = true;
    }
  }
}

void TfrmMain::ReadSettings(bool* portRemembered) {
  QSettings store(QString::fromLatin1(kSettingsOrganisation),
                  QString::fromLatin1(kSettingsApplication));
  findAllPorts_ = store.value(kSettingFindAllComms, false).toBool();
  ForceFindAllCommPorts1->setChecked(findAllPorts_);
  verboseLog_ = true;
  VerboseErrorFile1->setChecked(true);
  *portRemembered = store.contains(kSettingCommPort);
  state.portName = *portRemembered ? store.value(kSettingCommPort).toString().toStdString() : "";
}

void TfrmMain::CreateLongLivedObjects() {
  log_ = std::make_unique<CorvLog>(state.errorFilePath.c_str(),
                                   verboseLog_ ? kLogProtocol : kLogError);
  state.log = log_.get();
  session_ = std::make_unique<DPSession>(log_.get());
  host_ = std::make_unique<CorvBSLHost>(log_.get());
  enumPort_ = std::make_unique<CorvSerial>(log_.get());
}

int32_t TfrmMain::EnumeratePorts() {
  portTable_.assign(kPortTableCapacity, CommPortEntry{});
  uint32_t count = kPortTableCapacity;
  const int32_t status = enumerator_(*enumPort_, portTable_.data(), &count, findAllPorts_);
  if (status < 0 || count > kPortTableCapacity) count = 0;
  portTable_.resize(count);
  return status;
}

void TfrmMain::FillPortListAtStart(bool portRemembered) {
  cbCommPort->clear();
  EnumeratePorts();
  for (const CommPortEntry& entry : portTable_) {
    cbCommPort->addItem(QString::fromLocal8Bit(entry.description));
  }
  if (portTable_.empty()) {
    cbCommPort->addItem(QStringLiteral("No Comm Ports Found"));
    cbCommPort->setCurrentIndex(0);
    state.portName.clear();
    btnStart->setEnabled(false);
    return;
  }
  int selected = 0;
  if (portRemembered) {
    for (size_t i = 0; i < portTable_.size(); ++i) {
      if (portTable_[i].portName == state.portName) {
        selected = static_cast<int>(i);
        break;
      }
    }
  }
  cbCommPort->setCurrentIndex(selected);
  // The list index follows the shown entry, so a later refresh shows the same port again.
  selectedPortIndex_ = selected;
  state.portName = portTable_[selected].portName;
}

void TfrmMain::PortListDropDown() {
  cbCommPort->clear();
  const int32_t status = EnumeratePorts();
  if (status >= 1 && !portTable_.empty()) {
    for (const CommPortEntry& entry : portTable_) {
      cbCommPort->addItem(QString::fromLocal8Bit(entry.description));
    }
    // Ports come and go, so a line number may now name another port: the list shows the port that
    // Start will use, found by its name.
    const int shown = PortIndexOf(state.portName);
    cbCommPort->setCurrentIndex(shown);
    if (shown >= 0) {
      selectedPortIndex_ = shown;
    } else {
      ForgetPort();
    }
  } else {
    portTable_.clear();
    cbCommPort->addItem(QStringLiteral("No Comm Ports Found"));
    cbCommPort->setCurrentIndex(0);
    ForgetPort();
  }
  // The opened list shows every description whole, even where the closed box cuts it.
  cbCommPort->view()->setMinimumWidth(cbCommPort->view()->sizeHintForColumn(0) + 8);
}

int TfrmMain::PortIndexOf(const std::string& portName) const {
  if (portName.empty()) return -1;
  for (size_t i = 0; i < portTable_.size(); ++i) {
    if (portTable_[i].portName == portName) return static_cast<int>(i);
  }
  return -1;
}

// The chosen port is gone: nothing is selected and Start waits until the user picks a port, so a
// run never goes to a port the list does not show.
void TfrmMain::ForgetPort() {
  state.portName.clear();
  selectedPortIndex_ = 0;
  btnStart->setEnabled(false);
}

void TfrmMain::PortChosen(int index) {
  // "No Comm Ports Found" has no table entry behind it: nothing to remember.
  if (index < 0 || index >= static_cast<int>(portTable_.size())) return;
  selectedPortIndex_ = index;
  state.portName = portTable_[index].portName;
  if (!state.portName.empty()) btnStart->setEnabled(true);
}

void TfrmMain::SelectSensorType(int32_t code) {
  for (QAction* item : sensorTypeItems_) item->setChecked(false);
  const int index = ::SelectSensorType(state, code);
  if (index >= 0) sensorTypeItems_[index]->setChecked(true);
  SetLabelText(userText1, "This utility updates " + state.deviceName + " firmware to");
  if (startedUp_) FitClientWidth();
}

void TfrmMain::ToggleFindAllPorts() { findAllPorts_ = ForceFindAllCommPorts1->isChecked(); }

void TfrmMain::ToggleDontEraseData() { dontEraseData_ = DontEraseData1->isChecked(); }

void TfrmMain::ToggleReplaceSerialNumber() {
  replaceSerialNumber_ = ReplaceSerialNumber1->isChecked();
  newSN->setVisible(replaceSerialNumber_);
  newSNstr->setVisible(replaceSerialNumber_);
  if (replaceSerialNumber_) newSNstr->setFocus();
}
