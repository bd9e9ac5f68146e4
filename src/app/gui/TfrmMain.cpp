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
// The height stays fixed; ApplyClientWidth changes only the width.
constexpr int kClientHeight = 262;
// Room kept right of a text, and the widest the window grows for long texts.
constexpr int kRightMargin = 10;
// Widths are clamped between 313 and 560; a text needing 700 gets 560 and may be cut off.
constexpr int kMaxClientWidth = 560;

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// kMsgPlain and any other kind fall to the default case and show no icon.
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

// The window's commands, as the menus, buttons and keys name them.
using WindowCommand = void (TfrmMain::*)();

// The position and size match the 48 × 48 picture from ProductPicture.
QLabel* MakeProductImage(QWidget* parent) {
  auto* image = new QLabel(parent);
  image->setObjectName(QStringLiteral("Image1"));
  image->setGeometry(16, 16, 48, 48);
  image->setPixmap(ProductPicture());
  return image;
}

CommPortComboBox* MakePortList(QWidget* parent) {
  auto* list = new CommPortComboBox(parent);
  list->setObjectName(QStringLiteral("cbCommPort"));
  list->setEditable(false);
  QFont bold = list->font();
  bold.setBold(true);
  list->setFont(bold);
  list->setToolTip(QStringLiteral("Pick your comm port from this list."));
  // The width of 288 is the design width; ApplyClientWidth adds the same extra to it as to the
  // panel.
  list->setGeometry(12, 24, 288, list->sizeHint().height());
  return list;
}

QProgressBar* MakeProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QStringLiteral("statusBar"));
  bar->setGeometry(12, 80, 288, 17);
  bar->setRange(0, 100);
  bar->setValue(0);
  // The percentage beside the bar says how far the run is when the bar alone is hard to judge.
  bar->setTextVisible(true);
  // %p shows the value as a percentage of the 0 to 100 range set above.
  bar->setFormat(QStringLiteral("%p%"));
  return bar;
}

// Hidden until a factory update replaces the serial number.
QLineEdit* MakeSerialNumberEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("newSNstr"));
  // The field accepts at most 15 characters.
  edit->setMaxLength(15);
  edit->setGeometry(12, 120, 93, edit->sizeHint().height());
  edit->hide();
  return edit;
}

// One of the two buttons at the foot of the panel, side by side.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  // Both buttons are 75 wide on row 120; Close at 144 and Start at 225 leave a gap of 6.
  button->setGeometry(left, 120, 75, 25);
  button->setAutoDefault(true);
  return button;
}

// The shortcut is owned by the window and stays active while the window has focus, independently
// of any menu item.
void AddKey(TfrmMain* window, const QKeySequence& keys, WindowCommand command) {
  auto* shortcut = new QShortcut(keys, window);
  QObject::connect(shortcut, &QShortcut::activated, window, command);
}

// ExistingFile accepts only a file that exists. The first filter, *.txt, is the one selected when
// the dialog opens.
QFileDialog* MakeOpenFirmwareDialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent, QStringLiteral("Please select a firmware file"));
  dialog->setObjectName(QStringLiteral("OpenDialog1"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters({QStringLiteral("Firmware File (*.txt)"), QStringLiteral("Any File (*)")});
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  return dialog;
}

// AnyFile allows a new name; the default suffix is added when the typed name has none.
QFileDialog* MakeSaveImageDialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent, QStringLiteral("Save Firmware Image"));
  dialog->setObjectName(QStringLiteral("SaveDialog1"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  return dialog;
}

QMenu* AddMenu(QMenuBar* bar, const char* name, const QString& caption) {
  QMenu* menu = bar->addMenu(caption);
  menu->setObjectName(QString::fromLatin1(name));
  return menu;
}

// A menu item with the object name the user interface knows it by.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(QString::fromLatin1(name));
  return item;
}

// triggered carries a checked flag that the command does not take; Qt drops the extra argument.
QAction* AddCommand(QMenu* menu, const char* name, const QString& caption, TfrmMain* window,
                    WindowCommand command) {
  QAction* item = AddItem(menu, name, caption);
  QObject::connect(item, &QAction::triggered, window, command);
  return item;
}

// A check item that only factory or representative mode shows.
QAction* AddHiddenToggle(QMenu* menu, const char* name, const QString& caption, TfrmMain* window,
                         WindowCommand command) {
  // Qt toggles the check state before triggered fires, so the command sees the new state.
  QAction* item = AddItem(menu, name, caption);
  item->setCheckable(true);
  item->setVisible(false);
  QObject::connect(item, &QAction::triggered, window, command);
  return item;
}

// One check item per sensor type, shown with the factory items.
std::vector<QAction*> AddSensorTypeItems(QMenu* menu, TfrmMain* window) {
  // Each item captures its own type code by value, so each item selects its own type.
  std::vector<QAction*> items;
  for (const SensorTypeItem& type : kSensorTypeItems) {
    QAction* item = AddItem(menu, type.name, QString::fromLatin1(type.caption));
    item->setCheckable(true);
    item->setVisible(false);
    const int32_t code = type.code;
    QObject::connect(item, &QAction::triggered, window, [window, code] { window->SelectSensorType(code); });
    items.push_back(item);
  }
  return items;
}

}  // namespace

// Controls come first because the menus, timers and size constraint act on a window whose client
// area already exists.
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
  // With a fixed-size constraint the window takes the size of its fixed-size client. A later
  // ApplyClientWidth therefore resizes the whole window.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmMain::~TfrmMain() {
  // The run uses the session, the host and the log: it ends before they go.
  StopRunAndWait();
  // The host may still hold the progress callback into the run's window.
  if (host_) host_->progressReport = nullptr;
}

// Plain text format keeps label texts from being read as rich text. adjustSize makes the label
// exactly as wide as its text.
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

// The window only grows here, never shrinks. For example, a label at x 12 that becomes 320 wide
// reaches 342 with the margin, so the client widens from 313 to 342.
void TfrmMain::SetLabelText(QLabel* label, const std::string& text) {
  label->setText(Q(text));
  // Labels size themselves to their text, except the fixed, word-wrapped image title.
  if (label == userText2) return;
  label->adjustSize();
  // A text longer than foreseen still shows whole.
  const int right = label->mapTo(client_, QPoint(label->width(), 0)).x() + kRightMargin;
  if (right > clientWidth_) ApplyClientWidth(right);
}

// Precomputes the widest text the labels may show for the current device name, so the window has
// its width before any of these texts appear. The result is the design width or the widest left +
// text advance + 10, capped at 560; text 300 wide at x 12 needs 322.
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
    // Connection texts are measured in bold because lblConnect is bold.
    width = std::max(width, fit(bold, 12, text));
  }
  for (const std::string& text : {"Connecting to " + d + "...",
                                  "Restarting the " + d + ", please wait...",
                                  std::string("Saving settings for this digital sensor..."),
                                  std::string("Successfully updated firmware in 9999 seconds.")}) {
    // Status texts start where statusText sits, after the "Status:" label.
    width = std::max(width, fit(plain, statusText->x(), text));
  }
  ApplyClientWidth(std::min(width, kMaxClientWidth));
}

// Moves and stretches the controls by the extra over the design width. For example, width 400
// gives extra 87: the panel becomes 397 wide, Close moves to 231 and Start to 312. That keeps
// Start's right edge 13 from the client's edge, as at design size.
void TfrmMain::ApplyClientWidth(int width) {
  width = std::clamp(width, kClientWidth, kMaxClientWidth);
  // Skips all resizing when the width is unchanged; clientWidth_ must already hold the current
  // width for this check to hold.
  if (width == clientWidth_) return;
  clientWidth_ = width;
  const int extra = width - kClientWidth;
  client_->setFixedSize(width, kClientHeight);
  // The heights stay at their design values; only widths and the button positions follow the
  // extra.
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
  // Set before any label text is changed, since SetLabelText and ApplyClientWidth compare against
  // it.
  clientWidth_ = kClientWidth;
  setCentralWidget(client_);

  Image1 = MakeProductImage(client_);
  userText1 = MakeLabel(client_, "userText1", 76, 24,
                        QStringLiteral("This utility updates instrument firmware to"), false);
  userText2 = MakeLabel(client_, "userText2", 76, 40, QStringLiteral("Instrument x.yy"), true);
  userText2->setWordWrap(true);
  userText2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Its geometry is fixed and it word-wraps; SetLabelText does not resize it, and only
  // ApplyClientWidth widens it.
  userText2->setGeometry(76, 40, 224, 34);
  lblConnect = MakeLabel(client_, "lblConnect", 12, 80,
                         QStringLiteral("Connect instrument to computer comm port."), true);

  Panel1 = new QWidget(client_);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // The panel ends at 106 + 153 = 259, inside the client height of 262.
  Panel1->setGeometry(0, 106, 310, 153);
  commLabel = MakeLabel(Panel1, "commLabel", 12, 8, QStringLiteral("Use computer comm port:"),
                        false);
  cbCommPort = MakePortList(Panel1);
  connect(cbCommPort, &CommPortComboBox::dropDown, this, &TfrmMain::PortListDropDown);
  // Only a choice by the user counts, not the window's own selection.
  connect(cbCommPort, &QComboBox::activated, this, &TfrmMain::PortChosen);
  Label1 = MakeLabel(Panel1, "Label1", 12, 64, QStringLiteral("Status:"), true);
  // The status text follows "Status:" at its designed place, or later where the bold label is wider.
  statusText = MakeLabel(Panel1, "statusText", std::max(56, Label1->x() + Label1->width() + 4), 64,
                         QString(), false);
  // The status text stays hidden until ShowStatus shows it; HideStatus hides it again.
  statusText->hide();
  statusBar = MakeProgressBar(Panel1);
  newSN = MakeLabel(Panel1, "newSN", 12, 104, QStringLiteral("New Serial Number"), false);
  newSN->hide();
  newSNstr = MakeSerialNumberEdit(Panel1);
  btnClose = MakeButton(Panel1, "btnClose", QStringLiteral("Close"), 144);
  // Close goes through close(), the same path as the title bar's close box.
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  btnStart = MakeButton(Panel1, "btnStart", QStringLiteral("Start"), 225);
  connect(btnStart, &QPushButton::clicked, this, &TfrmMain::StartClick);
  // Enter presses this button through PressDefaultButton.
  SetDefaultButton(btnStart);

  // Start comes first in the tab order and has the focus at start.
  setTabOrder(btnStart, cbCommPort);
  setTabOrder(cbCommPort, newSNstr);
  setTabOrder(newSNstr, btnClose);
  btnStart->setFocus();

  // Enter presses the default button, Esc the Close button (as the Cancel button of a dialog).
  AddKey(this, QKeySequence(Qt::Key_Return), &TfrmMain::PressDefaultButton);
  AddKey(this, QKeySequence(Qt::Key_Enter), &TfrmMain::PressDefaultButton);
  AddKey(this, QKeySequence(Qt::Key_Escape), &TfrmMain::PressCancelButton);

  // Both dialogs are created once and owned by the window, so each later use reuses the same
  // dialog object.
  OpenDialog1 = MakeOpenFirmwareDialog(this);
  SaveDialog1 = MakeSaveImageDialog(this);
}

void TfrmMain::BuildMenus() {
  QMenu* file = AddMenu(menuBar(), "File1", QStringLiteral("&File"));
  OpenFirmwareFile1 = AddCommand(file, "OpenFirmwareFile1", QStringLiteral("&Open Firmware File..."), this,
                                 &TfrmMain::OpenFirmwareFile);
  OpenFirmwareFile1->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  // Opening a firmware file starts disabled.
  OpenFirmwareFile1->setEnabled(false);
  UpdateFirmware1 =
      AddCommand(file, "UpdateFirmware1", QStringLiteral("&Update Firmware"), this, &TfrmMain::StartClick);
  UpdateFirmware1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
  DumpFirmwareImage1 = AddCommand(file, "DumpFirmwareImage1", QStringLiteral("&Dump Firmware Image..."), this,
                                  &TfrmMain::DumpFirmwareImage);
  // The dump command stays hidden from the menu; only the separate shortcut below reaches it.
  DumpFirmwareImage1->setVisible(false);
  // A hidden menu item's shortcut is not active in Qt; the key gets a shortcut of its own.
  dumpShortcut_ = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+D")), this);
  dumpShortcut_->setObjectName(QStringLiteral("DumpFirmwareImageShortcut"));
  connect(dumpShortcut_, &QShortcut::activated, this, &TfrmMain::DumpFirmwareImage);
  file->addSeparator();
  Exit1 = AddCommand(file, "Exit1", QStringLiteral("&Exit"), this, &TfrmMain::ExitClick);
  Exit1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

  QMenu* settings = AddMenu(menuBar(), "Settings1", QStringLiteral("&Settings"));
  VerboseErrorFile1 = AddItem(settings, "VerboseErrorFile1", QStringLiteral("&Verbose Error File"));
  VerboseErrorFile1->setCheckable(true);
  VerboseErrorFile1->setChecked(true);
  // The item is shown checked and disabled and has no command connected, so the user cannot change
  // it.
  VerboseErrorFile1->setEnabled(false);
  ForceFindAllCommPorts1 = AddCommand(settings, "ForceFindAllCommPorts1", QStringLiteral("Force Find All &Comm Ports"),
                                      this, &TfrmMain::ToggleFindAllPorts);
  ForceFindAllCommPorts1->setCheckable(true);
  DontEraseData1 = AddHiddenToggle(settings, "DontEraseData1", QStringLiteral("&Don't Erase Data"), this,
                                   &TfrmMain::ToggleDontEraseData);
  ReplaceSerialNumber1 = AddHiddenToggle(settings, "ReplaceSerialNumber1", QStringLiteral("&Replace Serial Number"),
                                         this, &TfrmMain::ToggleReplaceSerialNumber);
  // Factory mode: the sensor's settings on their own, outside an update.
  SaveSensorSettings1 = AddCommand(settings, "SaveSensorSettings1", QStringLiteral("Save Sensor Settings..."), this,
                                   &TfrmMain::SaveSensorSettings);
  SaveSensorSettings1->setVisible(false);
  RestoreSensorSettings1 = AddCommand(settings, "RestoreSensorSettings1",
                                      QStringLiteral("Restore Sensor Settings..."), this,
                                      &TfrmMain::RestoreSensorSettings);
  RestoreSensorSettings1->setVisible(false);
  SensorTypeSeparator1 = settings->addSeparator();
  SensorTypeSeparator1->setObjectName(QStringLiteral("N2"));
  // The separator is hidden together with the sensor-type items it sets apart.
  SensorTypeSeparator1->setVisible(false);
  SetDigitalSensorTo1 = AddItem(settings, "SetDigitalSensorto1", QStringLiteral("Set Digital Sensor to:"));
  SetDigitalSensorTo1->setVisible(false);
  // A disabled heading above the sensor-type items; it runs no command.
  SetDigitalSensorTo1->setEnabled(false);
  sensorTypeItems_ = AddSensorTypeItems(settings, this);

  QMenu* help = AddMenu(menuBar(), "Help1", QStringLiteral("&Help"));
  Help2 = AddCommand(help, "Help2", QStringLiteral("&Help"), this, &TfrmMain::ShowHelp);
  Help2->setShortcut(QKeySequence(Qt::Key_F1));
  SendFeedback1 = AddCommand(help, "SendFeedbacktoCorvane1", QStringLiteral("Send Feedback to Corvane..."), this,
                             &TfrmMain::SendFeedback);
  CheckForNewerVersion1 = AddCommand(help, "CheckforNewerFirmwareVersion1",
                                     QStringLiteral("Check for Newer Firmware Version"), this,
                                     &TfrmMain::CheckForNewerVersion);
  help->addSeparator();
  About1 = AddCommand(help, "About1", QStringLiteral("&About..."), this, &TfrmMain::ShowAbout);
}

// Every timer fires once per start, after 100 or 500 ms, and runs its handler on the window's
// thread.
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
  // Clears the flag on the previous button so at most one button is the default; null leaves none.
  if (defaultButton_ != nullptr) defaultButton_->setDefault(false);
  defaultButton_ = button;
  if (button != nullptr) button->setDefault(true);
}

void TfrmMain::PressDefaultButton() {
  // A disabled default button ignores Enter.
  if (defaultButton_ != nullptr && defaultButton_->isEnabled()) defaultButton_->click();
}

void TfrmMain::PressCancelButton() {
  // Esc does nothing while Close is disabled.
  if (btnClose->isEnabled()) btnClose->click();
}

// ---- Primitives of the update window --------------------------------------------------------

void TfrmMain::ShowMessage(const std::string& text, const std::string& title, MessageKind kind) {
  // The box is modal; exec runs its own event loop until the user answers.
  QMessageBox box(IconOfKind(kind), Q(title), Q(text), QMessageBox::Ok, this,
                  Qt::Dialog | Qt::WindowStaysOnTopHint);
  // Plain text keeps the message and its advice from being read as markup.
  box.setTextFormat(Qt::PlainText);
  // The message's own text stays as it is; what to do next goes beneath it.
  if (kind == kMsgError || kind == kMsgWarning) {
    const std::string advice = AdviceFor(title, text, state);
    if (!advice.empty()) box.setInformativeText(Q("What to do: " + advice));
  }
  // The sound is played before exec because exec does not return until the box is closed.
  Beep(kind);
  box.exec();
}

bool TfrmMain::AskOkCancel(const std::string& text, const std::string& title) {
  // Ok and Cancel with a warning icon and the warning sound.
  QMessageBox box(QMessageBox::Warning, Q(title), Q(text),
                  QMessageBox::Ok | QMessageBox::Cancel, this,
                  Qt::Dialog | Qt::WindowStaysOnTopHint);
  box.setTextFormat(Qt::PlainText);
  Beep(kMsgWarning);
  // Only Ok returns true; Cancel, Esc or closing the box return false.
  return box.exec() == QMessageBox::Ok;
}

void TfrmMain::ShowStatus(const std::string& text) {
  // The last status text is kept even after HideStatus hides the label.
  lastStatus_ = text;
  SetLabelText(statusText, text);
  statusText->show();
  // repaint paints at once instead of scheduling a paint, so the text shows even when the next
  // step keeps the event loop from running.
  statusText->repaint();
}

void TfrmMain::HideStatus() { statusText->hide(); }

// Sets the bar directly; the marshalled window goes through SetProgress instead.
void TfrmMain::DisplayProgress(int position) { statusBar->setValue(position); }

void TfrmMain::SetConnectText(const std::string& text) { SetLabelText(lblConnect, text); }

// Paints first, then dispatches pending events, so the window shows its current state even if an
// event starts a long handler.
void TfrmMain::ProcessEvents() {
  repaint();
  QCoreApplication::processEvents();
}

// Every message box, question and posted beep reaches the sound through here.
void TfrmMain::Beep(MessageKind kind) { PlayMessageSound(kind); }
