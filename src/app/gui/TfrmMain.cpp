// The window's controls, menus and timers, and the primitives the update workflow calls.
#include "app/UserAdvice.h"
#include "app/gui/MessageSound.h"
#include "app/gui/TfrmMain.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

#include "app/SensorTypeSelection.h"
#include "app/gui/CommPortComboBox.h"
#include "app/gui/MarshalledWindow.h"
#include "app/gui/ProductIcon.h"
#include "bsl/CorvBSLHost.h"
#include "log/CorvLog.h"
#include "protocol/DPSession.h"
#include "serial/CorvSerial.h"

namespace {

// The client area the window was designed for.
constexpr int kClientWidth = 313;
constexpr int kClientHeight = 262;
// Room kept right of a text, and the widest the window grows for long texts.
constexpr int kRightMargin = 10;
constexpr int kMaxClientWidth = 560;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QMessageBox::Icon IconOfKind(MessageKind kind) {
  switch (kind) {
    case kMsgWarning:
      return QMessageBox::Warning;
    case kMsgError:
      return QMessageBox::Critical;
    case kMsgInformation:
      return QMessageBox::Information;
    case kMsgQuestion:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

TfrmMain::TfrmMain(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(arguments) {
  setObjectName(QStringLiteral("frmMain"));
  // A fixed dialog-like frame: title bar with the system menu and close box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowIcon(ProductIcon());
  BuildControls();
  BuildMenus();
  BuildTimers();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmMain::~TfrmMain() {
  // The run uses the session, the host and the log: it ends before they go.
  StopRunAndWait();
  // The host may still hold the progress callback into the run's window.
  if (host_) host_->progressReport = nullptr;
}

QLabel* TfrmMain::MakeLabel(QWidget* parent, const char* name, int left, int top,
                            const QString& text, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  label->move(left, top);
  label->adjustSize();
  return label;
}

void TfrmMain::SetLabelText(QLabel* label, const std::string& text) {
  label->setText(Q(text));
  // Labels size themselves to their text, except the fixed, word-wrapped image title.
  if (label == userText2) return;
  label->adjustSize();
  // A text longer than foreseen still shows whole.
  const int right = label->mapTo(client_, QPoint(label->width(), 0)).x() + kRightMargin;
  if (right > clientWidth_) ApplyClientWidth(right);
}

void TfrmMain::FitClientWidth() {
  const std::string& d = state.deviceName;
  QFont boldFont = font();
  boldFont.setBold(true);
  const QFontMetrics plain(font());
  const QFontMetrics bold(boldFont);
  auto fit = [](const QFontMetrics& metrics, int left, const std::string& text) {
    return left + metrics.horizontalAdvance(Q(text)) + kRightMargin;
  };
  int width = kClientWidth;
  width = std::max(width, fit(plain, 76, userText1->text().toStdString()));
  width = std::max(width, fit(plain, 12, commLabel->text().toStdString()));
  // What the connection line and the status line say during and after a run.
  for (const std::string& text : {"Connect " + d + " to computer comm port.",
                                  "Do NOT disconnect " + d + " until finished.",
                                  "You may disconnect your " + d + " now.",
                                  lblConnect->text().toStdString()}) {
    width = std::max(width, fit(bold, 12, text));
  }
  for (const std::string& text : {"Connecting to " + d + "...",
                                  "Restarting the " + d + ", please wait...",
                                  std::string("Saving settings for this digital sensor..."),
                                  std::string("Successfully updated firmware in 9999 seconds.")}) {
    width = std::max(width, fit(plain, statusText->x(), text));
  }
  ApplyClientWidth(std::min(width, kMaxClientWidth));
}

void TfrmMain::ApplyClientWidth(int width) {
  width = std::clamp(width, kClientWidth, kMaxClientWidth);
  if (width == clientWidth_) return;
  clientWidth_ = width;
  const int extra = width - kClientWidth;
  client_->setFixedSize(width, kClientHeight);
  Panel1->resize(310 + extra, 153);
  userText2->resize(224 + extra, 34);
  cbCommPort->resize(288 + extra, cbCommPort->height());
  statusBar->resize(288 + extra, 17);
  btnClose->move(144 + extra, 120);
  btnStart->move(225 + extra, 120);
}

void TfrmMain::BuildControls() {
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  client_->setFixedSize(kClientWidth, kClientHeight);
  clientWidth_ = kClientWidth;
  setCentralWidget(client_);

  Image1 = new QLabel(client_);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(16, 16, 48, 48);
  Image1->setPixmap(ProductPicture());

  userText1 = MakeLabel(client_, "userText1", 76, 24,
                        QStringLiteral("This utility updates instrument firmware to"), false);
  userText2 = MakeLabel(client_, "userText2", 76, 40, QStringLiteral("Instrument x.yy"), true);
  userText2->setWordWrap(true);
  userText2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  userText2->setGeometry(76, 40, 224, 34);
  lblConnect = MakeLabel(client_, "lblConnect", 12, 80,
                         QStringLiteral("Connect instrument to computer comm port."), true);

  Panel1 = new QWidget(client_);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 106, 310, 153);

  commLabel = MakeLabel(Panel1, "commLabel", 12, 8, QStringLiteral("Use computer comm port:"),
                        false);
  cbCommPort = new CommPortComboBox(Panel1);
  cbCommPort->setObjectName(QStringLiteral("cbCommPort"));
  cbCommPort->setEditable(false);
  QFont bold = cbCommPort->font();
  bold.setBold(true);
  cbCommPort->setFont(bold);
  cbCommPort->setToolTip(QStringLiteral("Pick your comm port from this list."));
  cbCommPort->setGeometry(12, 24, 288, cbCommPort->sizeHint().height());
  connect(cbCommPort, &CommPortComboBox::dropDown, this, &TfrmMain::PortListDropDown);
  // Only a choice by the user counts, not the window's own selection.
  connect(cbCommPort, &QComboBox::activated, this, &TfrmMain::PortChosen);

  Label1 = MakeLabel(Panel1, "Label1", 12, 64, QStringLiteral("Status:"), true);
  // The status text follows "Status:" at its designed place, or later where the bold label is wider.
  statusText = MakeLabel(Panel1, "statusText", std::max(56, Label1->x() + Label1->width() + 4), 64,
                         QString(), false);
  statusText->hide();

  statusBar = new QProgressBar(Panel1);
  statusBar->setObjectName(QStringLiteral("statusBar"));
  statusBar->setGeometry(12, 80, 288, 17);
  statusBar->setRange(0, 100);
  statusBar->setValue(0);
  // The percentage beside the bar says how far the run is when the bar alone is hard to judge.
  statusBar->setTextVisible(true);
  statusBar->setFormat(QStringLiteral("%p%"));

  newSN = MakeLabel(Panel1, "newSN", 12, 104, QStringLiteral("New Serial Number"), false);
  newSN->hide();
  newSNstr = new QLineEdit(Panel1);
  newSNstr->setObjectName(QStringLiteral("newSNstr"));
  newSNstr->setMaxLength(15);
  newSNstr->setGeometry(12, 120, 93, newSNstr->sizeHint().height());
  newSNstr->hide();

  btnClose = new QPushButton(QStringLiteral("Close"), Panel1);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setGeometry(144, 120, 75, 25);
  btnClose->setAutoDefault(true);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

  btnStart = new QPushButton(QStringLiteral("Start"), Panel1);
  btnStart->setObjectName(QStringLiteral("btnStart"));
  btnStart->setGeometry(225, 120, 75, 25);
  btnStart->setAutoDefault(true);
  connect(btnStart, &QPushButton::clicked, this, &TfrmMain::StartClick);
  SetDefaultButton(btnStart);

  // Start comes first in the tab order and has the focus at start.
  setTabOrder(btnStart, cbCommPort);
  setTabOrder(cbCommPort, newSNstr);
  setTabOrder(newSNstr, btnClose);
  btnStart->setFocus();

  // Enter presses the default button, Esc the Close button (as the Cancel button of a dialog).
  auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
  connect(enter, &QShortcut::activated, this, &TfrmMain::PressDefaultButton);
  auto* enterPad = new QShortcut(QKeySequence(Qt::Key_Enter), this);
  connect(enterPad, &QShortcut::activated, this, &TfrmMain::PressDefaultButton);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &TfrmMain::PressCancelButton);

  OpenDialog1 = new QFileDialog(this, QStringLiteral("Please select a firmware file"));
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setNameFilters({QStringLiteral("Firmware File (*.txt)"),
                               QStringLiteral("Any File (*)")});
  OpenDialog1->setDefaultSuffix(QStringLiteral("txt"));

  SaveDialog1 = new QFileDialog(this, QStringLiteral("Save Firmware Image"));
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
  SaveDialog1->setDefaultSuffix(QStringLiteral("txt"));
}

void TfrmMain::BuildMenus() {
  auto action = [this](QMenu* menu, const char* name, const QString& caption) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    return item;
  };

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  OpenFirmwareFile1 = action(file, "OpenFirmwareFile1", QStringLiteral("&Open Firmware File..."));
  OpenFirmwareFile1->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  OpenFirmwareFile1->setEnabled(false);
  connect(OpenFirmwareFile1, &QAction::triggered, this, &TfrmMain::OpenFirmwareFile);
  UpdateFirmware1 = action(file, "UpdateFirmware1", QStringLiteral("&Update Firmware"));
  UpdateFirmware1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
  connect(UpdateFirmware1, &QAction::triggered, this, &TfrmMain::StartClick);
  DumpFirmwareImage1 = action(file, "DumpFirmwareImage1", QStringLiteral("&Dump Firmware Image..."));
  DumpFirmwareImage1->setVisible(false);
  connect(DumpFirmwareImage1, &QAction::triggered, this, &TfrmMain::DumpFirmwareImage);
  // A hidden menu item's shortcut is not active in Qt; the key gets a shortcut of its own.
  dumpShortcut_ = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+D")), this);
  dumpShortcut_->setObjectName(QStringLiteral("DumpFirmwareImageShortcut"));
  connect(dumpShortcut_, &QShortcut::activated, this, &TfrmMain::DumpFirmwareImage);
  file->addSeparator();
  Exit1 = action(file, "Exit1", QStringLiteral("&Exit"));
  Exit1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  connect(Exit1, &QAction::triggered, this, &TfrmMain::ExitClick);

  QMenu* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
  settings->setObjectName(QStringLiteral("Settings1"));
  VerboseErrorFile1 = action(settings, "VerboseErrorFile1", QStringLiteral("&Verbose Error File"));
  VerboseErrorFile1->setCheckable(true);
  VerboseErrorFile1->setChecked(true);
  VerboseErrorFile1->setEnabled(false);
  ForceFindAllCommPorts1 =
      action(settings, "ForceFindAllCommPorts1", QStringLiteral("Force Find All &Comm Ports"));
  ForceFindAllCommPorts1->setCheckable(true);
  connect(ForceFindAllCommPorts1, &QAction::triggered, this, &TfrmMain::ToggleFindAllPorts);
  DontEraseData1 = action(settings, "DontEraseData1", QStringLiteral("&Don't Erase Data"));
  DontEraseData1->setCheckable(true);
  DontEraseData1->setVisible(false);
  connect(DontEraseData1, &QAction::triggered, this, &TfrmMain::ToggleDontEraseData);
  ReplaceSerialNumber1 =
      action(settings, "ReplaceSerialNumber1", QStringLiteral("&Replace Serial Number"));
  ReplaceSerialNumber1->setCheckable(true);
  ReplaceSerialNumber1->setVisible(false);
  connect(ReplaceSerialNumber1, &QAction::triggered, this, &TfrmMain::ToggleReplaceSerialNumber);
  // Factory mode: the sensor's settings on their own, outside an update.
  SaveSensorSettings1 = action(settings, "SaveSensorSettings1", QStringLiteral("Save Sensor Settings..."));
  SaveSensorSettings1->setVisible(false);
  connect(SaveSensorSettings1, &QAction::triggered, this, &TfrmMain::SaveSensorSettings);
  RestoreSensorSettings1 =
      action(settings, "RestoreSensorSettings1", QStringLiteral("Restore Sensor Settings..."));
  RestoreSensorSettings1->setVisible(false);
  connect(RestoreSensorSettings1, &QAction::triggered, this, &TfrmMain::RestoreSensorSettings);
  SensorTypeSeparator1 = settings->addSeparator();
  SensorTypeSeparator1->setObjectName(QStringLiteral("N2"));
  SensorTypeSeparator1->setVisible(false);
  SetDigitalSensorTo1 =
      action(settings, "SetDigitalSensorto1", QStringLiteral("Set Digital Sensor to:"));
  SetDigitalSensorTo1->setVisible(false);
  SetDigitalSensorTo1->setEnabled(false);
  for (const SensorTypeItem& type : kSensorTypeItems) {
    QAction* item = action(settings, type.name, QString::fromLatin1(type.caption));
    item->setCheckable(true);
    item->setVisible(false);
    const int32_t code = type.code;
    connect(item, &QAction::triggered, this, [this, code] { SelectSensorType(code); });
    sensorTypeItems_.push_back(item);
  }

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  Help2 = action(help, "Help2", QStringLiteral("&Help"));
  Help2->setShortcut(QKeySequence(Qt::Key_F1));
  connect(Help2, &QAction::triggered, this, &TfrmMain::ShowHelp);
  SendFeedback1 = action(help, "SendFeedbacktoCorvane1", QStringLiteral("Send Feedback to Corvane..."));
  connect(SendFeedback1, &QAction::triggered, this, &TfrmMain::SendFeedback);
  CheckForNewerVersion1 = action(help, "CheckforNewerFirmwareVersion1",
                                 QStringLiteral("Check for Newer Firmware Version"));
  connect(CheckForNewerVersion1, &QAction::triggered, this, &TfrmMain::CheckForNewerVersion);
  help->addSeparator();
  About1 = action(help, "About1", QStringLiteral("&About..."));
  connect(About1, &QAction::triggered, this, &TfrmMain::ShowAbout);
}

void TfrmMain::BuildTimers() {
  auto timer = [this](const char* name, int interval, void (TfrmMain::*handler)()) {
    auto* t = new QTimer(this);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(interval);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, handler);
    return t;
  };
  timerStart = timer("timerStart", 100, &TfrmMain::RunUpdate);
  timerConstructorErrors = timer("timerConstructorErrors", 100, &TfrmMain::ReportConstructorError);
  timerEraseWarn = timer("timerEraseWarn", 500, &TfrmMain::EraseWarning);
  tWebCheck = timer("tWebCheck", 500, &TfrmMain::WebCheck);
}

void TfrmMain::SetDefaultButton(QPushButton* button) {
  if (defaultButton_ != nullptr) defaultButton_->setDefault(false);
  defaultButton_ = button;
  if (button != nullptr) button->setDefault(true);
}

void TfrmMain::PressDefaultButton() {
  if (defaultButton_ != nullptr && defaultButton_->isEnabled()) defaultButton_->click();
}

void TfrmMain::PressCancelButton() {
  if (btnClose->isEnabled()) btnClose->click();
}

// ---- Primitives of the update window --------------------------------------------------------

void TfrmMain::ShowMessage(const std::string& text, const std::string& title, MessageKind kind) {
  QMessageBox box(IconOfKind(kind), Q(title), Q(text), QMessageBox::Ok, this,
                  Qt::Dialog | Qt::WindowStaysOnTopHint);
  box.setTextFormat(Qt::PlainText);
  // The message's own text stays as it is; what to do next goes beneath it.
  if (kind == kMsgError || kind == kMsgWarning) {
    const std::string advice = AdviceFor(title, text, state);
    if (!advice.empty()) box.setInformativeText(Q("What to do: " + advice));
  }
  Beep(kind);
  box.exec();
}

bool TfrmMain::AskOkCancel(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Warning, Q(title), Q(text),
                  QMessageBox::Ok | QMessageBox::Cancel, this,
                  Qt::Dialog | Qt::WindowStaysOnTopHint);
  box.setTextFormat(Qt::PlainText);
  Beep(kMsgWarning);
  return box.exec() == QMessageBox::Ok;
}

void TfrmMain::ShowStatus(const std::string& text) {
  lastStatus_ = text;
  SetLabelText(statusText, text);
  statusText->show();
  statusText->repaint();
}

void TfrmMain::HideStatus() { statusText->hide(); }

void TfrmMain::DisplayProgress(int position) { statusBar->setValue(position); }

void TfrmMain::SetConnectText(const std::string& text) { SetLabelText(lblConnect, text); }

void TfrmMain::ProcessEvents() {
  repaint();
  QCoreApplication::processEvents();
}

void TfrmMain::Beep(MessageKind kind) { PlayMessageSound(kind); }
