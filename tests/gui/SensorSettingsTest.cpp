// The sensor's settings in the window: choosing the sensor's own file when several saved sets could
// be a blank sensor's, and the factory menu's save and restore against the simulated NTB and sensor.
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <memory>

#include "FileText.h"
#include "GuiTestSupport.h"
#include "SimHarness.h"

namespace fs = std::filesystem;

namespace {

const char* const kOwnX4 = "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0";
const char* const kOtherX4 = "0.700 -2.000000e+03 2.000000e+02 0.000000e+00 5.0 8.0";

std::string SettingsText(char address, const std::string& x4, const std::string& sn) {
  return std::string("***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n") +
         "type=\"Digital Sensor\"\r\nidentity=\"CORVANE HQ-3  388001\"\r\naddress=\"" + address + "\"\r\n" +
         "addressInt=\"" + std::to_string(static_cast<int>(address)) + "\"\r\ncalibration=\"" + x4 +
         "\"\r\ncalibration2=\"\"\r\nsn=\"" + sn + "\"\r\n";
}

class SensorSettings : public GuiTest {
 protected:
  void StartSimulator(const corvsim::SimConfig& config = {}) {
    sim_ = simharness::StartSimulator(config);
    ASSERT_NE(sim_, nullptr);
    SetExtraPorts({sim_->PortPath()});
    StoreSetting("CommPort", QString::fromStdString(sim_->PortPath()));
  }

  void Leave(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Presses Start and waits until the run (and whatever the window offers after it) has ended.
  int PressStartAndWait() {
    int result = 1;
    bool ended = false;
    const QMetaObject::Connection watch =
        QObject::connect(window_.get(), &TfrmMain::runEnded, window_.get(), [&](int r) {
          result = r;
          ended = true;
        });
    Child<QPushButton>("btnStart")->click();
    EXPECT_TRUE(WaitUntil([&] { return ended; }, 150000));
    QObject::disconnect(watch);
    return result;
  }

  // Triggers a settings menu item and waits until its job has ended; false when none ran.
  bool TriggerAndWait(const char* item, int* result) {
    bool ended = false;
    const QMetaObject::Connection watch =
        QObject::connect(window_.get(), &TfrmMain::settingsJobEnded, window_.get(), [&](int r) {
          *result = r;
          ended = true;
        });
    bool lockedMeanwhile = true;
    bool sawJob = false;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      if (!window_->state.updating) return;
      sawJob = true;
      lockedMeanwhile = lockedMeanwhile && !Child<QPushButton>("btnStart")->isEnabled() &&
                        !Child<QAction>("UpdateFirmware1")->isEnabled() &&
                        !Child<QAction>("SaveSensorSettings1")->isEnabled() &&
                        !Child<QAction>("RestoreSensorSettings1")->isEnabled();
    });
    sampler.start(10);
    Child<QAction>(item)->trigger();
    WaitUntil([&] { return ended; }, 60000);
    sampler.stop();
    QObject::disconnect(watch);
    EXPECT_TRUE(!sawJob || lockedMeanwhile) << "Start or the settings items stayed enabled during the job";
    EXPECT_TRUE(Child<QPushButton>("btnStart")->isEnabled());
    return ended;
  }

  std::unique_ptr<corvsim::Simulator> sim_;
};

// Selects the row of `path` in the choice dialog and presses its OK button.
std::function<void(QWidget*)> Choose(const std::string& path, QStringList* rowsSeen) {
  return [path, rowsSeen](QWidget* modal) {
    auto* list = modal->findChild<QTreeWidget*>(QStringLiteral("settingsChoiceList"));
    ASSERT_NE(list, nullptr) << "not the settings choice: " << modal->windowTitle().toStdString();
    auto* buttons = modal->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // Nothing is chosen for the user.
    EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = list->topLevelItem(i);
      rowsSeen->push_back(row->text(0) + "|" + row->text(1) + "|" + row->text(2) + "|" + row->text(3));
      if (row->text(0).toStdString() == path) list->setCurrentItem(row);
    }
    buttons->button(QDialogButtonBox::Ok)->click();
  };
}

}  // namespace

// A blank sensor with the files of two sensors beside it: the run stops with the list, the window
// offers the choice, and the next Start restores the chosen sensor's settings.
TEST_F(SensorSettings, ABlankSensorWithTwoCandidatesOffersTheChoiceAndTheNextRunRestoresIt) {
  corvsim::SimConfig config;
  config.sensor.address = '0';
  config.sensor.serialNumber = "";
  config.sensor.calibrationX4 = "";
  StartSimulator(config);
  TfrmMain& window = StartWindow();
  const std::string first = window.state.applicationFolder + "/HQ-3 Sensor.settings.txt";
  const std::string second = window.state.applicationFolder + "/7QA Sensor.settings.txt";
  Leave(first, SettingsText('5', kOwnX4, "HQ3-100005"));
  Leave(second, SettingsText('7', kOtherX4, "HQ3-200001"));

  QStringList rows;
  QString advice;
  answerer_->Then([&](QWidget* modal) {  // the run's "Settings Error"
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    advice = box->informativeText();
    box->button(QMessageBox::Ok)->click();
  });
  answerer_->Then(Choose(second, &rows));
  EXPECT_LT(PressStartAndWait(), 0);
  const SeenBox* error = answerer_->FirstTitled("Settings Error");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text.contains("more than one sensor")) << error->text.toStdString();
  // What to do points at the list that follows, not at the wiring.
  EXPECT_TRUE(advice.contains("the window lists the files")) << advice.toStdString();
  ASSERT_EQ(rows.size(), 2);
  const QString secondRow = rows[0].startsWith(QString::fromStdString(second)) ? rows[0] : rows[1];
  EXPECT_TRUE(secondRow.startsWith(QString::fromStdString(second) + "|HQ3-200001|7|20")) << secondRow.toStdString();
  EXPECT_EQ(window.state.settingsFrom, second);
  const QString status = Child<QLabel>("statusText")->text();
  EXPECT_TRUE(status.contains("HQ3-200001")) << status.toStdString();
  EXPECT_TRUE(Child<QLabel>("statusText")->isVisible());
  EXPECT_EQ(sim_->Report().blocksWritten, 0u);  // nothing was erased or written

  EXPECT_GE(PressStartAndWait(), 0);
  const corvsim::SimReport report = sim_->Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.serialNumber, "HQ3-200001");
  EXPECT_EQ(report.address, '7');
  EXPECT_EQ(report.calibrationX4, kOtherX4);
  // The choice was for that run only.
  EXPECT_TRUE(window.state.settingsFrom.empty());
}

TEST_F(SensorSettings, CancellingTheChoiceLeavesNoFileChosen) {
  corvsim::SimConfig config;
  config.sensor.address = '0';
  config.sensor.serialNumber = "";
  config.sensor.calibrationX4 = "";
  StartSimulator(config);
  TfrmMain& window = StartWindow();
  Leave(window.state.applicationFolder + "/HQ-3 Sensor.settings.txt", SettingsText('5', kOwnX4, "HQ3-100005"));
  Leave(window.state.applicationFolder + "/7QA Sensor.settings.txt", SettingsText('7', kOtherX4, "HQ3-200001"));
  bool offered = false;
  answerer_->ThenBox(QMessageBox::Ok);
  answerer_->Then([&](QWidget* modal) {
    offered = modal->findChild<QTreeWidget*>(QStringLiteral("settingsChoiceList")) != nullptr;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  EXPECT_LT(PressStartAndWait(), 0);
  EXPECT_TRUE(offered);
  EXPECT_TRUE(window.state.settingsFrom.empty());
  EXPECT_EQ(Child<QLabel>("statusText")->text(), "No settings file chosen.");
}

TEST_F(SensorSettings, TheSettingsItemsAreFactoryOnly) {
  StartWindow({"-rep"});
  EXPECT_FALSE(Child<QAction>("SaveSensorSettings1")->isVisible());
  EXPECT_FALSE(Child<QAction>("RestoreSensorSettings1")->isVisible());
  TearDown();
  SetUp();
  StartWindow({"-factory"});
  EXPECT_TRUE(Child<QAction>("SaveSensorSettings1")->isVisible());
  EXPECT_EQ(Child<QAction>("SaveSensorSettings1")->text(), "Save Sensor Settings...");
  EXPECT_EQ(Child<QAction>("RestoreSensorSettings1")->text(), "Restore Sensor Settings...");
}

// Save reads the sensor without erasing it and writes a file named after its serial number, which
// reads back as the sensor's settings.
TEST_F(SensorSettings, SaveWritesTheSensorsSettingsToAFileNamedAfterItsSerialNumber) {
  StartSimulator();
  TfrmMain& window = StartWindow({"-factory"});
  QString offeredName;
  answerer_->Then([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    offeredName = dialog->selectedFiles().value(0);
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  int result = 0;
  ASSERT_TRUE(TriggerAndWait("SaveSensorSettings1", &result));
  EXPECT_GE(result, 0);
  const std::string expected = window.state.applicationFolder + "/saved/HQ-3 Sensor (SN HQ3-104711).settings.txt";
  EXPECT_EQ(offeredName.toStdString(), expected);
  ASSERT_TRUE(fs::exists(expected));
  const std::string text = ReadWholeFile(expected);
  EXPECT_NE(text.find("sn=\"HQ3-104711\""), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("calibration=\"") + kOwnX4 + "\""), std::string::npos) << text;
  const SeenBox* told = answerer_->FirstTitled("Save Sensor Settings");
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->text.contains(QString::fromStdString(expected)));
  // Nothing was erased or written into the sensor.
  const corvsim::SimReport report = sim_->Report();
  EXPECT_EQ(report.segmentsErased, 0u);
  EXPECT_EQ(report.serialNumber, "HQ3-104711");
  EXPECT_TRUE(report.crcMatches);
}

// Restore shows current -> saved, writes on OK and reads the sensor back; Cancel writes nothing.
TEST_F(SensorSettings, RestoreWritesTheSavedSettingsBackAfterAskingAndCancelLeavesTheSensor) {
  StartSimulator();
  TfrmMain& window = StartWindow({"-factory"});
  const std::string file = window.state.applicationFolder + "/saved/old.settings.txt";
  Leave(file, SettingsText('3', kOtherX4, "HQ3-777777"));

  answerer_->ThenFile(QString::fromStdString(file));
  answerer_->ThenBox(QMessageBox::Cancel);
  int result = 0;
  ASSERT_TRUE(TriggerAndWait("RestoreSensorSettings1", &result));
  EXPECT_EQ(sim_->Report().serialNumber, "HQ3-104711");

  answerer_->ThenFile(QString::fromStdString(file));
  answerer_->ThenBox(QMessageBox::Ok);
  ASSERT_TRUE(TriggerAndWait("RestoreSensorSettings1", &result));
  EXPECT_GE(result, 0);
  const SeenBox* question = answerer_->FirstTitled("Restore Sensor Settings");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->text.contains("serial number: \"HQ3-104711\" -> \"HQ3-777777\"")) << question->text.toStdString();
  EXPECT_TRUE(question->text.contains("address: \"0\" -> \"3\"")) << question->text.toStdString();
  const corvsim::SimReport report = sim_->Report();
  EXPECT_EQ(report.serialNumber, "HQ3-777777");
  EXPECT_EQ(report.address, '3');
  EXPECT_EQ(report.calibrationX4, kOtherX4);
  EXPECT_TRUE(answerer_->Boxes().back().text.startsWith("Restored and read back")) << answerer_->Boxes().back().text.toStdString();
}

TEST_F(SensorSettings, RestoreRefusesADamagedFileWithoutTouchingTheSensor) {
  StartSimulator();
  TfrmMain& window = StartWindow({"-factory"});
  const std::string file = window.state.applicationFolder + "/saved/damaged.settings.txt";
  Leave(file, "type=\"Digital Sensor\"\r\naddress=\"");
  answerer_->ThenFile(QString::fromStdString(file));
  Child<QAction>("RestoreSensorSettings1")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return answerer_->FirstTitled("Settings Error") != nullptr; }, 5000));
  EXPECT_TRUE(answerer_->FirstTitled("Settings Error")->text.contains("cannot be restored from"));
  EXPECT_FALSE(window.state.updating);
  EXPECT_EQ(sim_->Report().bytesIn, 0u);
}
