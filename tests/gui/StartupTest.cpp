// The window as it comes up: texts, menus by command line, the port list and the settings store.
#include <QAction>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "GuiTestSupport.h"
#include "app/SensorTypeSelection.h"
#include "bsl/CorvBSLHost.h"
#include "log/CorvLog.h"
#include "serial/CommPortEnum.h"
#include "serial/CorvSerial.h"

namespace {

// One command-line case: its test name, the arguments given, and whether file commands and factory
// mode are expected to be on.
struct FlagCase {
  const char* name;
  QStringList flags;
  bool fileCommands;
  bool factory;
};

// Each FlagCase listed in INSTANTIATE_TEST_SUITE_P below runs the same startup checks.
class StartupFlags : public GuiTest, public ::testing::WithParamInterface<FlagCase> {};

// Every port the enumeration finds right now (the window must list the same).
std::vector<CommPortEntry> PortsNow() {
  CorvSerial record;
  // The table starts with room for 16 entries. count goes in as that capacity and comes back as
  // the number found, so with 3 ports the table is resized to 3.
  std::vector<CommPortEntry> table(16);
  uint32_t count = 16;
  // A negative status is treated as finding no ports, which leaves an empty table.
  if (CommPortEnum(record, table.data(), &count, false) < 0) count = 0;
  table.resize(count);
  return table;
}

}  // namespace

TEST_P(StartupFlags, TextsAndMenusFollowTheCommandLine) {
  const FlagCase& c = GetParam();
  TfrmMain& window = StartWindow(c.flags);

  EXPECT_EQ(window.windowTitle(), "HQ-3 Sensor Firmware Updater");
  EXPECT_EQ(window.state.caption, "HQ-3 Sensor Firmware Updater");
  EXPECT_EQ(window.state.deviceName, "HQ-3 Sensor");
  EXPECT_EQ(window.ApplicationTitle(), "HQ-3 Sensor Updater");
  // Applied, not only kept: the desktop shows it for the program.
  EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "HQ-3 Sensor Updater");
  EXPECT_EQ(Child<QLabel>("userText1")->text(), "This utility updates HQ-3 Sensor firmware to");
  EXPECT_EQ(Child<QLabel>("userText2")->text(), "HQx 3.88");
  EXPECT_EQ(Child<QLabel>("commLabel")->text(), "Connect to NTB and Digital Sensor with Comm Port");
  EXPECT_EQ(Child<QLabel>("lblConnect")->text(), "Connect NTB to computer comm port.");
  EXPECT_EQ(Child<QLabel>("Label1")->text(), "Status:");
  // The status text and the new-serial label stay hidden at start.
  EXPECT_FALSE(Child<QLabel>("statusText")->isVisible());
  EXPECT_FALSE(Child<QLabel>("newSN")->isVisible());
  EXPECT_EQ(Child<QProgressBar>("statusBar")->maximum(), 100);
  EXPECT_EQ(window.state.imageFirmwareNumber, 388u);
  EXPECT_EQ(window.state.progressStep, 1);
  // The increment is the ratio 35328 / 63442, about 0.557 per step.
  EXPECT_FLOAT_EQ(window.state.progressIncrement, 35328.0f / 63442.0f);
  EXPECT_EQ(window.state.versionFinderPath, "/versionfinder/HQ3-Firmware.txt");
  EXPECT_TRUE(window.SensorMode());
  EXPECT_EQ(window.state.fileCommands, c.fileCommands);
  EXPECT_EQ(window.state.factoryMode, c.factory);

  // The log sits in the application folder and is named after the caption, at level 30.
  EXPECT_EQ(window.state.errorFilePath,
            window.state.applicationFolder + "/HQ-3 Sensor Firmware Updater.errors.txt");
  ASSERT_NE(window.Log(), nullptr);
  EXPECT_EQ(window.Log()->Level(), kLogProtocol);

  EXPECT_EQ(Child<QAction>("About1")->text(), "About HQ-3 Sensor Firmware Updater");
  EXPECT_EQ(Child<QAction>("OpenFirmwareFile1")->isEnabled(), c.fileCommands);
  EXPECT_EQ(Child<QAction>("ReplaceSerialNumber1")->isVisible(), c.factory);
  EXPECT_EQ(Child<QAction>("DontEraseData1")->isVisible(), c.factory);
  EXPECT_EQ(Child<QAction>("SetDigitalSensorto1")->isVisible(), c.factory);
  // The item is visible in factory mode, but disabled in every case.
  EXPECT_FALSE(Child<QAction>("SetDigitalSensorto1")->isEnabled());
  EXPECT_FALSE(Child<QAction>("DumpFirmwareImage1")->isVisible());
  EXPECT_TRUE(Child<QAction>("VerboseErrorFile1")->isChecked());
  EXPECT_FALSE(Child<QAction>("VerboseErrorFile1")->isEnabled());
  for (const SensorTypeItem& item : kSensorTypeItems) {
    QAction* action = Child<QAction>(item.name);
    ASSERT_NE(action, nullptr);
    // An item shows only when factory mode is on and the item is marked for factory display. Only
    // code 112 starts checked, whatever the flags.
    EXPECT_EQ(action->isVisible(), c.factory && item.shownInFactoryMode) << item.name;
    EXPECT_EQ(action->isChecked(), item.code == 112) << item.name;
  }

  // The digital sensor keeps its data, so the web check follows, not the erase warning.
  EXPECT_FALSE(Child<QTimer>("timerEraseWarn")->isActive());
  EXPECT_TRUE(Child<QTimer>("tWebCheck")->isActive());
  // This timer is idle at a normal start; the damaged-image test below starts it by hand.
  EXPECT_FALSE(Child<QTimer>("timerConstructorErrors")->isActive());
  // Nothing is shown to the user at a normal start.
  QTest::qWait(700);
  EXPECT_TRUE(answerer_->Boxes().empty());
  EXPECT_TRUE(window.isVisible());
}

// Only the exact lowercase -rep and -factory, and their double-dash forms, turn the options on.
// Capitalised forms, a slash, three dashes and bare words leave both off. The lambda names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, StartupFlags,
    ::testing::Values(FlagCase{"none", {}, false, false},
                      FlagCase{"rep", {"-rep"}, true, false},
                      FlagCase{"factory", {"-factory"}, true, true},
                      FlagCase{"both", {"-rep", "-factory"}, true, true},
                      FlagCase{"capitalFactory", {"-Factory"}, false, false},
                      FlagCase{"capitalRep", {"-REP"}, false, false},
                      FlagCase{"slashFactory", {"/factory"}, false, false},
                      // The double-dash forms, as options are written elsewhere on this system.
                      FlagCase{"doubleDashRep", {"--rep"}, true, false},
                      FlagCase{"doubleDashFactory", {"--factory"}, true, true},
                      FlagCase{"tripleDash", {"---rep"}, false, false},
                      FlagCase{"other", {"factory", "x"}, false, false}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST_F(GuiTest, WindowHasItsFixedClientSizeAndMenus) {
  TfrmMain& window = StartWindow();
  QWidget* client = window.centralWidget();
  ASSERT_NE(client, nullptr);
  EXPECT_GE(client->width(), 313);
  EXPECT_GE(client->height(), 262);
  // Equal minimum and maximum sizes fix the window's size.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());  // not resizable
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);

  // In a QAction text a single & marks the mnemonic, and && shows a literal ampersand, as in the
  // KLT21 caption.
  const std::pair<const char*, const char*> captions[] = {
      {"OpenFirmwareFile1", "&Open Firmware File..."},
      {"UpdateFirmware1", "&Update Firmware"},
      {"DumpFirmwareImage1", "&Dump Firmware Image..."},
      {"Exit1", "&Exit"},
      {"VerboseErrorFile1", "&Verbose Error File"},
      {"ForceFindAllCommPorts1", "Force Find All &Comm Ports"},
      {"DontEraseData1", "&Don't Erase Data"},
      {"ReplaceSerialNumber1", "&Replace Serial Number"},
      {"SetDigitalSensorto1", "Set Digital Sensor to:"},
      {"KLT21", "KLT-2 && KLT-6"},
      {"Help2", "&Help"},
      {"SendFeedbacktoCorvane1", "Send Feedback to Corvane..."},
      {"CheckforNewerFirmwareVersion1", "Check for Newer Firmware Version"},
  };
  for (const auto& [name, caption] : captions) {
    QAction* action = Child<QAction>(name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), caption) << name;
  }
  EXPECT_EQ(Child<QAction>("OpenFirmwareFile1")->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(Child<QAction>("UpdateFirmware1")->shortcut(), QKeySequence("Ctrl+F"));
  EXPECT_EQ(Child<QAction>("Exit1")->shortcut(), QKeySequence("Ctrl+Q"));
  EXPECT_EQ(Child<QAction>("Help2")->shortcut(), QKeySequence(Qt::Key_F1));

  // Controls by name and place.
  EXPECT_EQ(Child<QWidget>("Image1")->geometry(), QRect(16, 16, 48, 48));
  EXPECT_EQ(Child<QWidget>("Panel1")->pos(), QPoint(0, 106));
  // The right-hand controls keep their places from the right edge when the texts widen the window.
  QWidget* panel = Child<QWidget>("Panel1");
  const QRect start = Child<QWidget>("btnStart")->geometry();
  const QRect close = Child<QWidget>("btnClose")->geometry();
  EXPECT_EQ(start.size(), QSize(75, 25));
  EXPECT_EQ(close.size(), QSize(75, 25));
  EXPECT_EQ(start.top(), 120);
  EXPECT_EQ(close.top(), 120);
  // With 75-pixel buttons, an 81-pixel offset puts Close left of Start with a 6-pixel gap.
  EXPECT_EQ(start.left() - close.left(), 81);
  // Start's right edge sits 10 pixels inside the panel, and the panel is 3 pixels narrower than
  // the client area.
  EXPECT_EQ(panel->width() - (start.left() + start.width()), 10);
  EXPECT_EQ(client->width() - panel->width(), 3);
  EXPECT_EQ(Child<QPushButton>("btnStart")->text(), "Start");
  EXPECT_EQ(Child<QPushButton>("btnClose")->text(), "Close");
  EXPECT_TRUE(Child<QPushButton>("btnStart")->isDefault());
  EXPECT_EQ(Child<QComboBox>("cbCommPort")->toolTip(), "Pick your comm port from this list.");
  EXPECT_EQ(Child<QLineEdit>("newSNstr")->maxLength(), 15);
}

TEST_F(GuiTest, RememberedPortIsSelectedWhenPresent) {
  FakePort first;
  FakePort second;
  SetExtraPorts({first.Path(), second.Path()});
  const std::vector<CommPortEntry> ports = PortsNow();
  // The two added ports guarantee at least two entries, so the last entry differs from the first.
  ASSERT_GE(ports.size(), 2u);
  const std::string remembered = ports.back().portName;
  StoreSetting("CommPort", QString::fromStdString(remembered));

  TfrmMain& window = StartWindow();
  auto* list = Child<QComboBox>("cbCommPort");
  EXPECT_EQ(list->count(), static_cast<int>(ports.size()));
  // The remembered name is the last entry, so the window selects index size − 1. With 3 ports,
  // that is index 2.
  EXPECT_EQ(list->currentIndex(), static_cast<int>(ports.size()) - 1);
  EXPECT_EQ(window.state.portName, remembered);
  EXPECT_EQ(window.SelectedPortIndex(), static_cast<int>(ports.size()) - 1);
  EXPECT_TRUE(Child<QPushButton>("btnStart")->isEnabled());
}

TEST_F(GuiTest, RememberedPortThatIsGoneGivesWayToTheFirstEntry) {
  FakePort port;
  SetExtraPorts({port.Path()});
  const std::vector<CommPortEntry> ports = PortsNow();
  ASSERT_FALSE(ports.empty());
  // This path is not in the enumeration, so it cannot be selected.
  StoreSetting("CommPort", "/dev/ttyCorvGone0");
  StoreSetting("FindAllComms", true);

  TfrmMain& window = StartWindow();
  EXPECT_EQ(Child<QComboBox>("cbCommPort")->currentIndex(), 0);
  // The list shows the port's description, while the state keeps its port name.
  EXPECT_EQ(Child<QComboBox>("cbCommPort")->currentText().toStdString(),
            std::string(ports.front().description));
  EXPECT_EQ(window.state.portName, ports.front().portName);
  EXPECT_TRUE(window.FindAllPorts());
  EXPECT_TRUE(Child<QAction>("ForceFindAllCommPorts1")->isChecked());

  // The replacement is what is written back at close.
  window.close();
  // Closing stores the first entry's name, so the missing path is not kept.
  EXPECT_EQ(StoredSetting("CommPort").toString().toStdString(), ports.front().portName);
}

TEST_F(GuiTest, NoPortsDisablesStartUntilAPortIsChosen) {
  // A machine without serial ports: the listing finds nothing until a port appears.
  FakePort port;
  bool portPresent = false;
  // The window is built here rather than through StartWindow, so the enumerator can be set before
  // show.
  window_ = std::make_unique<TfrmMain>(QStringList{"corvbsl"});
  window_->SetPortEnumerator([&](CorvSerial& record, CommPortEntry* entries, uint32_t* count,
                                 bool findAll) {
    // While no port is present, the listing reports zero entries and success.
    if (!portPresent) {
      *count = 0;
      return 0;
    }
    SetExtraPorts({port.Path()});
    // The capacity is saved because the call overwrites *count with the number found; the loop
    // stays within both.
    const uint32_t capacity = *count;
    const int32_t status = CommPortEnum(record, entries, count, findAll);
    // Only the appeared port counts on this imaginary machine.
    for (uint32_t i = 0; i < *count && i < capacity; ++i) {
      if (entries[i].portName == port.Path()) {
        // The matching entry is moved to slot 0 and the count is set to 1, which hides every other
        // port.
        entries[0] = entries[i];
        *count = 1;
        return status;
      }
    }
    *count = 0;
    return 0;
  });
  StoreSetting("CommPort", "/dev/ttyCorvGone0");
  window_->show();
  TfrmMain& window = *window_;
  auto* list = Child<QComboBox>("cbCommPort");
  auto* start = Child<QPushButton>("btnStart");
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(list->itemText(0), "No Comm Ports Found");
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(window.state.portName, "");

  // Picking the "No Comm Ports Found" line changes nothing.
  emit list->activated(0);
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(window.state.portName, "");

  // A port appears; opening the list finds it, choosing it enables Start.
  portPresent = true;
  // Opening the popup refreshes the list; hiding it closes the popup again.
  list->showPopup();
  list->hidePopup();
  ASSERT_EQ(list->count(), 1);
  EXPECT_NE(list->itemText(0), "No Comm Ports Found");
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(window.state.portName, "");  // a refresh alone remembers nothing
  emit list->activated(0);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_EQ(window.state.portName, port.Path());

  // The chosen port is what the store keeps.
  window.close();
  EXPECT_EQ(StoredSetting("CommPort").toString().toStdString(), port.Path());
}

TEST_F(GuiTest, DropDownKeepsTheChosenLineAndFallsBackToTheFirst) {
  FakePort first;
  FakePort second;
  SetExtraPorts({first.Path(), second.Path()});
  TfrmMain& window = StartWindow();
  auto* list = Child<QComboBox>("cbCommPort");
  const int last = list->count() - 1;
  ASSERT_GE(last, 1);
  // Emitting activated on the last line chooses it as the user would.
  emit list->activated(last);
  EXPECT_EQ(window.state.portName, second.Path());

  list->showPopup();
  list->hidePopup();
  EXPECT_EQ(list->currentIndex(), last);

  // The chosen port goes away: the refreshed list shows its first line, the name stays.
  SetExtraPorts({first.Path()});
  list->showPopup();
  list->hidePopup();
  // The refreshed list falls back to index 0, but the stored name still refers to the removed
  // port.
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_EQ(window.state.portName, second.Path());
}

TEST_F(GuiTest, SettingsAreWrittenAtClose) {
  FakePort port;
  SetExtraPorts({port.Path()});
  TfrmMain& window = StartWindow();
  EXPECT_FALSE(window.FindAllPorts());
  Child<QAction>("ForceFindAllCommPorts1")->trigger();
  EXPECT_TRUE(window.FindAllPorts());
  // isValid is false when the key is absent, which shows the store holds nothing before close.
  EXPECT_FALSE(StoredSetting("FindAllComms").isValid());  // nothing before close

  EXPECT_TRUE(window.close());
  EXPECT_TRUE(StoredSetting("FindAllComms").toBool());
  EXPECT_TRUE(StoredSetting("VerboseLog").toBool());
  EXPECT_EQ(StoredSetting("CommPort").toString().toStdString(), window.state.portName);
  // A successful close also clears keepGoing.
  EXPECT_FALSE(window.state.keepGoing);
}

TEST_F(GuiTest, ExitMenuClosesTheIdleWindow) {
  TfrmMain& window = StartWindow();
  Child<QAction>("Exit1")->trigger();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(StoredSetting("VerboseLog").toBool());
  // An idle window closes without raising the "Don't Quit Now!" warning.
  EXPECT_EQ(answerer_->CountTitled("Don't Quit Now!"), 0);
}

TEST_F(GuiTest, FactoryTogglesSetTheirFlags) {
  TfrmMain& window = StartWindow({"-factory"});
  // Each trigger flips the checkable action, so two triggers bring the flag back to off.
  Child<QAction>("DontEraseData1")->trigger();
  EXPECT_TRUE(window.DontEraseData());
  EXPECT_TRUE(Child<QAction>("DontEraseData1")->isChecked());
  Child<QAction>("DontEraseData1")->trigger();
  EXPECT_FALSE(window.DontEraseData());

  Child<QAction>("ReplaceSerialNumber1")->trigger();
  EXPECT_TRUE(window.ReplaceSerialNumber());
  EXPECT_TRUE(Child<QLineEdit>("newSNstr")->isVisible());
  EXPECT_TRUE(Child<QLabel>("newSN")->isVisible());
  Child<QAction>("ReplaceSerialNumber1")->trigger();
  EXPECT_FALSE(window.ReplaceSerialNumber());
  EXPECT_FALSE(Child<QLineEdit>("newSNstr")->isVisible());
}

TEST_F(GuiTest, EveryLabelShowsItsTextWhole) {
  TfrmMain& window = StartWindow({"-factory"});
  QWidget* client = window.centralWidget();
  auto checkLabels = [&](const char* when) {
    for (QLabel* label : client->findChildren<QLabel*>()) {
      // Both skipped labels are excluded from the width check.
      if (label->objectName() == "Image1" || label->objectName() == "userText2") continue;
      // mapTo turns the label's size-hint right edge into client coordinates. A label at x 100
      // with a hint of 150 ends at 250, which must not pass the client's width.
      const int right = label->mapTo(client, QPoint(label->sizeHint().width(), 0)).x();
      EXPECT_LE(right, client->width()) << when << ": " << label->objectName().toStdString();
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    }
  };
  checkLabels("start");
  const QLabel* status = Child<QLabel>("statusText");
  const QLabel* heading = Child<QLabel>("Label1");
  // The status text starts past the heading's full hint width, so the two don't overlap.
  EXPECT_GE(status->x(), heading->x() + heading->sizeHint().width());  // "Status:" stays readable
  Child<QAction>("KLT21")->trigger();  // a long type name
  checkLabels("long type");
  window.ShowStatus("Successfully updated firmware in 1234 seconds.");
  window.SetConnectText("Do NOT disconnect " + window.state.deviceName + " until finished.");
  checkLabels("run texts");
  window.ShowStatus("A status text much longer than any the updater is expected to show here");
  checkLabels("unforeseen text");
}

TEST_F(GuiTest, ADamagedBuiltInImageIsReportedAndEndsTheProgram) {
  TfrmMain& window = StartWindow();
  // As if the host had found its built-in image damaged while the window came up.
  window.Host()->status = -101;
  QTimer* report = Child<QTimer>("timerConstructorErrors");
  EXPECT_EQ(report->interval(), 100);
  report->start();
  // The report is expected to close the window within 3000 ms.
  ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, 3000));
  ASSERT_EQ(answerer_->Boxes().size(), 1u);
  const SeenBox& box = answerer_->Boxes()[0];
  EXPECT_EQ(box.title, "Application Launch Error");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.text, "The internal firware file for this HQ-3 Sensor Firmware Updater is corrupt.\n\n"
                      "Please restart this application and try again.");
  const std::string log = LogText();
  EXPECT_NE(log.find("ErrorOK Told User:: " + box.text.toStdString()), std::string::npos);
  // The log also keeps the host's status code next to the user's message.
  EXPECT_NE(log.find("CorvBSL frmMain: HostBSL class got an constructor error (-101)"),
            std::string::npos);
  // The timer stops once it has reported, so the box is shown only once.
  EXPECT_FALSE(report->isActive());
}
