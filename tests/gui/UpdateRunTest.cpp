// Whole update runs started with the Start button against the simulated NTB and sensor.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "GuiTestSupport.h"
#include "SimHarness.h"

namespace fs = std::filesystem;

namespace {

// What the window looked like while the run was going on, sampled as the events come.
struct RunObservation {
  bool sawUpdating = false;
  bool controlsLockedThroughout = true;
  bool sawSettingsFile = false;
  int highestProgress = 0;
};

class UpdateRun : public GuiTest {
 protected:
  void StartSimulator(const corvsim::SimConfig& config = {}) {
    sim_ = simharness::StartSimulator(config);
    ASSERT_NE(sim_, nullptr);
    SetExtraPorts({sim_->PortPath()});
    StoreSetting("CommPort", QString::fromStdString(sim_->PortPath()));
  }

  // Presses Start and waits for the run to end, watching the window meanwhile. `during` is called
  // on every sample while the run is on.
  RunObservation PressStartAndWait(const std::function<void()>& during = {}) {
    RunObservation seen;
    TfrmMain& window = *window_;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      if (!window.state.updating) return;
      seen.sawUpdating = true;
      seen.highestProgress = std::max(seen.highestProgress, Child<QProgressBar>("statusBar")->value());
      const bool locked = !Child<QPushButton>("btnStart")->isEnabled() &&
                          !Child<QPushButton>("btnClose")->isEnabled() &&
                          !Child<QAction>("UpdateFirmware1")->isEnabled() &&
                          !Child<QComboBox>("cbCommPort")->isEnabled();
      seen.controlsLockedThroughout = seen.controlsLockedThroughout && locked;
      if (!window.state.settingsFilePath.empty() && fs::exists(window.state.settingsFilePath)) {
        seen.sawSettingsFile = true;
      }
      if (during) during();
    });
    sampler.start(20);
    Child<QPushButton>("btnStart")->click();
    EXPECT_FALSE(Child<QPushButton>("btnStart")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("btnClose")->isEnabled());
    EXPECT_FALSE(Child<QAction>("UpdateFirmware1")->isEnabled());
    EXPECT_TRUE(WaitUntil([&] { return seen.sawUpdating && !window.state.updating; }, 150000));
    sampler.stop();
    return seen;
  }

  void ExpectControlsRestored() {
    EXPECT_TRUE(Child<QPushButton>("btnStart")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("btnClose")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("btnClose")->isDefault());
    EXPECT_FALSE(Child<QPushButton>("btnStart")->isDefault());
    EXPECT_TRUE(Child<QAction>("UpdateFirmware1")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>("cbCommPort")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>("newSNstr")->isVisible());
    EXPECT_FALSE(Child<QAction>("ReplaceSerialNumber1")->isChecked());
    EXPECT_FALSE(window_->ReplaceSerialNumber());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  std::unique_ptr<corvsim::Simulator> sim_;
};

}  // namespace

TEST_F(UpdateRun, StartUpdatesTheSensorAndDeletesTheSettingsFile) {
  StartSimulator();
  TfrmMain& window = StartWindow({"-factory"});
  ASSERT_EQ(window.state.portName, sim_->PortPath());
  // A replacement serial number typed before the run is cleared after it.
  Child<QAction>("ReplaceSerialNumber1")->trigger();
  Child<QLineEdit>("newSNstr")->setText("HQ3-1");

  // The image cannot be swapped while it is written: Open is off for the run, back after it.
  bool openOffDuringRun = true;
  const RunObservation seen = PressStartAndWait(
      [&] { openOffDuringRun = openOffDuringRun && !Child<QAction>("OpenFirmwareFile1")->isEnabled(); });
  EXPECT_TRUE(openOffDuringRun);
  EXPECT_TRUE(Child<QAction>("OpenFirmwareFile1")->isEnabled());
  EXPECT_TRUE(seen.controlsLockedThroughout);
  EXPECT_TRUE(seen.sawSettingsFile);
  EXPECT_GE(seen.highestProgress, 90);
  EXPECT_TRUE(answerer_->Boxes().empty()) << answerer_->Boxes()[0].title.toStdString() << ": "
                                          << answerer_->Boxes()[0].text.toStdString();

  EXPECT_EQ(Child<QProgressBar>("statusBar")->value(), 100);
  const QString status = Child<QLabel>("statusText")->text();
  EXPECT_TRUE(status.startsWith("Successfully updated firmware in ")) << status.toStdString();
  EXPECT_TRUE(status.endsWith(" seconds."));
  EXPECT_TRUE(Child<QLabel>("statusText")->isVisible());
  EXPECT_EQ(Child<QLabel>("lblConnect")->text(), "You may disconnect your HQ-3 Sensor now.");
  EXPECT_EQ(window.state.settingsFilePath,
            window.state.applicationFolder + "/HQ-3 Sensor.settings.txt");
  EXPECT_FALSE(fs::exists(window.state.settingsFilePath));
  EXPECT_TRUE(Child<QLineEdit>("newSNstr")->text().isEmpty());
  ExpectControlsRestored();

  const corvsim::SimReport report = sim_->Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.serialNumber, "HQ3-104711");  // the sensor's settings came back
  EXPECT_NE(LogText().find("CorvBSL Host: Finished updating device in "), std::string::npos);
}

TEST_F(UpdateRun, AFailedRunKeepsTheSettingsFileAndLetsTheUserTryAgain) {
  corvsim::SimConfig config;
  config.sensor.hasLoader = false;
  StartSimulator(config);
  TfrmMain& window = StartWindow();

  const RunObservation seen = PressStartAndWait();
  EXPECT_TRUE(seen.controlsLockedThroughout);
  const SeenBox* box = answerer_->FirstTitled("Firmware Loader Error");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "This digital sensor does not have a working firmware loader..\n\n"
                       "Please contact Corvane for help.");
  EXPECT_NE(LogText().find("ErrorOK Told User:: " + box->text.toStdString()), std::string::npos);

  EXPECT_TRUE(fs::exists(window.state.settingsFilePath));
  EXPECT_EQ(Child<QProgressBar>("statusBar")->value(), 0);
  // The status keeps naming the step the run stopped in, once its message box is gone; the bar
  // shows its percentage.
  EXPECT_TRUE(Child<QLabel>("statusText")->isVisible());
  EXPECT_EQ(Child<QLabel>("statusText")->text(), "Failed: Starting the firmware loader...");
  EXPECT_TRUE(Child<QProgressBar>("statusBar")->isTextVisible());
  EXPECT_EQ(Child<QProgressBar>("statusBar")->text(), "0%");
  EXPECT_EQ(Child<QLabel>("lblConnect")->text(), "Connect HQ-3 Sensor to computer comm port.");
  ExpectControlsRestored();
  EXPECT_EQ(LogText().find("Finished updating device"), std::string::npos);
}

TEST_F(UpdateRun, ClosingDuringARunAsksAndTheRunGoesOn) {
  StartSimulator();
  TfrmMain& window = StartWindow();
  bool closeRequested = false;
  bool stillOpenAfterClose = false;
  const RunObservation seen = PressStartAndWait([&] {
    // Once the upload is on its way the user closes the window (title bar, Alt+F4 or Exit).
    if (!closeRequested && Child<QProgressBar>("statusBar")->value() >= 30) {
      closeRequested = true;
      window.close();
      stillOpenAfterClose = window.isVisible();
      Child<QAction>("Exit1")->trigger();
    }
  });
  ASSERT_TRUE(closeRequested);
  EXPECT_TRUE(stillOpenAfterClose);
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(answerer_->CountTitled("Don't Quit Now!"), 2);
  const SeenBox* box = answerer_->FirstTitled("Don't Quit Now!");
  EXPECT_EQ(box->icon, QMessageBox::Warning);
  EXPECT_EQ(box->text,
            "The HQ-3 Sensor Firmware Updater is updating your HQ-3 Sensor!\n"
            "This process should NOT be interrupted.\n\n"
            "Your HQ-3 Sensor may be unusable or have missing settings\n"
            "until you complete the firmware update process.\n\n"
            "Click OK to continue updating your HQ-3 Sensor.\n");
  // The run went on to its end.
  EXPECT_EQ(Child<QProgressBar>("statusBar")->value(), 100);
  EXPECT_TRUE(sim_->Report().crcMatches);
  EXPECT_FALSE(StoredSetting("VerboseLog").isValid());  // nothing was closed, nothing written
  EXPECT_TRUE(seen.controlsLockedThroughout);

  // Idle again: closing needs no confirmation.
  EXPECT_TRUE(window.close());
  EXPECT_EQ(answerer_->CountTitled("Don't Quit Now!"), 2);
}

TEST_F(UpdateRun, ABoxOpenDuringARunDoesNotHoldTheUpdate) {
  StartSimulator();
  TfrmMain& window = StartWindow();
  auto* bar = Child<QProgressBar>("statusBar");
  int atOpen = -1;
  int atClose = -1;
  bool opened = false;
  // The About box stays open until the bar has moved on by ten, or for at most 30 s: a run that
  // the box holds does not move the bar at all.
  answerer_->Then([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    atOpen = bar->value();
    auto* poll = new QTimer(box);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, box, [&, box, poll, clock] {
      if (bar->value() < atOpen + 10 && window.state.updating && clock->elapsed() < 30000) return;
      poll->stop();
      atClose = bar->value();
      box->button(QMessageBox::Ok)->click();
    });
    poll->start(20);
  });
  const RunObservation seen = PressStartAndWait([&] {
    // At the first sample of the run: connecting, the battery, the settings and the erase all
    // lie ahead, so the bar moves on only while the run goes on.
    if (!opened) {
      opened = true;
      Child<QAction>("About1")->trigger();  // returns when the box has been closed
    }
  });
  ASSERT_TRUE(opened);
  ASSERT_EQ(answerer_->CountTitled("About HQ-3 Sensor Firmware Updater"), 1);
  EXPECT_GE(atClose, atOpen + 10) << "the bar stood at " << atOpen << " while the box was open";
  EXPECT_TRUE(seen.controlsLockedThroughout);
  EXPECT_EQ(bar->value(), 100);
  EXPECT_TRUE(sim_->Report().crcMatches);
}

TEST_F(UpdateRun, ClosingAnywayStopsTheRunAtItsNextStepAndThenCloses) {
  corvsim::SimConfig config;
  config.timing.deviceTimes = true;  // an erase and a write that take their time
  StartSimulator(config);
  TfrmMain& window = StartWindow();
  // The quit question is closed without its OK button.
  answerer_->Then([](QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(0);
  });
  bool closeRequested = false;
  bool closedAtOnce = false;
  PressStartAndWait([&] {
    if (!closeRequested && Child<QProgressBar>("statusBar")->value() >= 22) {
      closeRequested = true;
      closedAtOnce = window.close();
    }
  });
  ASSERT_TRUE(closeRequested);
  // The window stayed while the run used the port, told why the run ended, then closed.
  EXPECT_FALSE(closedAtOnce);
  ASSERT_EQ(answerer_->CountTitled("Don't Quit Now!"), 1);
  const SeenBox* told = answerer_->FirstTitled("Firmware Upload Error");
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->text.endsWith("[Error -40]")) << told->text.toStdString();
  EXPECT_TRUE(WaitUntil([&] { return !window.isVisible(); }, 5000));
  EXPECT_TRUE(StoredSetting("VerboseLog").isValid());  // closed as when idle: settings written
  const corvsim::SimReport report = sim_->Report();
  EXPECT_FALSE(report.crcMatches);
  EXPECT_GE(report.hangups, 1u);  // the port was given back
}

TEST_F(UpdateRun, AWindowDestroyedDuringARunWaitsForTheRunToStop) {
  corvsim::SimConfig config;
  config.timing.deviceTimes = true;
  StartSimulator(config);
  StartWindow();
  auto* bar = Child<QProgressBar>("statusBar");
  Child<QPushButton>("btnStart")->click();
  ASSERT_TRUE(WaitUntil([&] { return bar->value() >= 22; }, 60000));
  // The run uses the window's session, loader host and log: they go only after it has stopped.
  window_.reset();
  const corvsim::SimReport report = sim_->Report();
  EXPECT_FALSE(report.crcMatches);
  EXPECT_GE(report.hangups, 1u);
  EXPECT_TRUE(answerer_->Boxes().empty());  // nobody was left to be told
}
