// A second run after a half-finished one, through the real corvbsl-cli against the simulator: the
// settings an unfinished update left are found whatever that run called its file, taken only for
// the sensor they belong to, read back before a restore counts, and never traded for another
// sensor's.
#include <filesystem>
#include <fstream>
#include <functional>

#include "SimUpdate.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const char* const kOtherX4 = "0.700 -2.000000e+03 2.000000e+02 0.000000e+00 5.0 8.0";
const char* const kOwnXa = "1 1.5 2.5 3.5 4.25";

std::string SettingsText(char address, const std::string& x4, const std::string& xa, const std::string& sn) {
  return std::string("***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n") +
         "type=\"Digital Sensor\"\r\nidentity=\"CORVANE HQ-3  388001\"\r\naddress=\"" + address + "\"\r\n" +
         "addressInt=\"" + std::to_string(static_cast<int>(address)) + "\"\r\ncalibration=\"" + x4 +
         "\"\r\ncalibration2=\"" + xa + "\"\r\nsn=\"" + sn + "\"\r\n";
}

class SettingsRecovery : public SimUpdateTest {
 protected:
  void Leave(const std::string& name, const std::string& text) {
    fs::create_directories(appFolder_);
    std::ofstream(appFolder_ + "/" + name, std::ios::binary) << text;
  }
  bool BackupHolds(const std::string& part) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(appFolder_ + "/backups", ec)) {
      if (Contains(ReadWholeFile(entry.path().string()), part)) return true;
    }
    return false;
  }
};

// A sensor without a serial number but with a calibration of its own keeps it: the file another
// sensor's unfinished update left is neither written into it nor lost.
TEST_F(SettingsRecovery, ASensorWithItsOwnCalibrationNeverTakesAnotherSensorsFile) {
  const std::string other = SettingsText('7', kOtherX4, "", "HQ3-200001");
  Leave("HQ-3 Sensor.settings.txt", other);
  config.sensor.serialNumber = "";
  StartSim();

  const CliResult run = Update();
  ASSERT_EQ(run.exitStatus, 0) << run.All();
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.address, kAddress);
  EXPECT_EQ(report.calibrationX4, kX4);
  EXPECT_EQ(report.serialNumber, "");
  // The other sensor's file was moved aside, whole, for that sensor's next run.
  EXPECT_EQ(ReadWholeFile(appFolder_ + "/HQ-3 Sensor.HQ3-200001.settings.txt"), other);
  EXPECT_TRUE(BackupHolds(kX4));
}

// A blank sensor (new firmware on erased settings) with the files of two sensors beside it: the run
// names them and stops before anything is erased; the user then chooses.
TEST_F(SettingsRecovery, ABlankSensorWithTwoCandidatesStopsWithTheListAndTakesTheChosenOne) {
  const std::string first = SettingsText('5', kX4, "", "HQ3-100005");
  const std::string second = SettingsText('7', kOtherX4, "", "HQ3-200001");
  Leave("HQ-3 Sensor.settings.txt", first);
  Leave("7QA Sensor.settings.txt", second);
  config.sensor.address = '0';
  config.sensor.serialNumber = "";
  config.sensor.calibrationX4 = "";
  StartSim();

  const CliResult stopped = Update();
  EXPECT_EQ(stopped.exitStatus, 6) << stopped.All();
  EXPECT_TRUE(Contains(stopped.err, "Error: Settings Error")) << stopped.err;
  EXPECT_TRUE(Contains(stopped.err, "found the saved settings of more than one sensor")) << stopped.err;
  EXPECT_TRUE(Contains(stopped.err, appFolder_ + "/HQ-3 Sensor.settings.txt")) << stopped.err;
  EXPECT_TRUE(Contains(stopped.err, appFolder_ + "/7QA Sensor.settings.txt")) << stopped.err;
  EXPECT_EQ(Report().segmentsErased, 0u);
  EXPECT_EQ(Report().address, '0');
  EXPECT_EQ(ReadWholeFile(settingsPath_), first);

  const CliResult chosen = Update({"--settings-from", appFolder_ + "/7QA Sensor.settings.txt"});
  ASSERT_EQ(chosen.exitStatus, 0) << chosen.All();
  const corvsim::SimReport report = Report();
  EXPECT_EQ(report.address, '7');
  EXPECT_EQ(report.serialNumber, "HQ3-200001");
  EXPECT_EQ(report.calibrationX4, kOtherX4);
  // The chosen leftover is done with; the other sensor's stays.
  EXPECT_FALSE(fs::exists(appFolder_ + "/7QA Sensor.settings.txt"));
  EXPECT_EQ(ReadWholeFile(appFolder_ + "/HQ-3 Sensor.HQ3-100005.settings.txt"), first);
}

TEST_F(SettingsRecovery, AChosenFileOfAnotherSensorOrAMissingOneIsRefused) {
  const std::string other = SettingsText('7', kOtherX4, "", "HQ3-200001");
  Leave("other.settings.txt", other);
  StartSim();
  const CliResult refused = Update({"--settings-from", appFolder_ + "/other.settings.txt"});
  EXPECT_EQ(refused.exitStatus, 6) << refused.All();
  EXPECT_TRUE(Contains(refused.err, "holds the settings of another sensor")) << refused.err;
  EXPECT_EQ(Report().segmentsErased, 0u);
  EXPECT_EQ(Report().serialNumber, kSerial);

  const CliResult missing = Update({"--settings-from", appFolder_ + "/none.settings.txt"});
  EXPECT_EQ(missing.exitStatus, 6) << missing.All();
  EXPECT_TRUE(Contains(missing.err, "cannot restore from " + appFolder_ + "/none.settings.txt")) << missing.err;
}

struct RefusedRestoreCase {
  friend void PrintTo(const RefusedRestoreCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void(corvsim::SimConfig&)> setUp;
  std::vector<std::string> options;
};

class RefusedRestore : public SettingsRecovery, public testing::WithParamInterface<RefusedRestoreCase> {};

// A restore the sensor refused, or confirmed and stored wrongly, is no success; the run again that
// the user is told to make restores from the kept file, not from the half-restored sensor.
TEST_P(RefusedRestore, IsNotASuccessAndTheNextRunRestoresFromTheKeptFile) {
  const RefusedRestoreCase& c = GetParam();
  config.sensor.type = 'z';
  config.sensor.calibrationXa = kOwnXa;
  c.setUp(config);
  StartSim();

  const CliResult first = Update(c.options);
  EXPECT_EQ(first.exitStatus, 10) << first.All();
  EXPECT_TRUE(Contains(first.err, "Error: Settings Error")) << first.err;
  const std::string keptPath = appFolder_ + "/7QA Sensor.settings.txt";
  EXPECT_TRUE(Contains(first.err, "The saved settings are kept in " + keptPath)) << first.err;
  ASSERT_TRUE(fs::exists(keptPath));
  const std::string kept = ReadWholeFile(keptPath);

  sim_->Update([](corvsim::SimConfig& s) { s.faults.commands.clear(); });
  const CliResult second = Update(c.options);
  ASSERT_EQ(second.exitStatus, 0) << second.All();
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.address, kAddress);
  EXPECT_EQ(report.serialNumber, kSerial);
  EXPECT_EQ(report.calibrationX4, kX4);
  EXPECT_EQ(report.calibrationXa, kOwnXa);
  EXPECT_FALSE(fs::exists(keptPath));
  EXPECT_TRUE(BackupHolds(kOwnXa));
  EXPECT_TRUE(Contains(kept, kOwnXa)) << kept;
}

INSTANTIATE_TEST_SUITE_P(
    E2E, RefusedRestore,
    testing::Values(
        RefusedRestoreCase{"AddressRefused",
                           [](corvsim::SimConfig& s) {
                             s.faults.commands.push_back({corvsim::FaultKind::ErrorAnswer, "0A", 0});
                           },
                           {"--sensor-type", "7QA"}},
        RefusedRestoreCase{"CalibrationStoredWrongly",
                           [](corvsim::SimConfig& s) {
                             s.faults.commands.push_back({corvsim::FaultKind::Misapply, "?X5", 0});
                           },
                           {"--sensor-type", "7QA"}},
        RefusedRestoreCase{"AddressStoredWrongly",
                           [](corvsim::SimConfig& s) {
                             s.faults.commands.push_back({corvsim::FaultKind::Misapply, "0A", 0});
                           },
                           {"--sensor-type", "7QA"}},
        RefusedRestoreCase{"SecondCalibrationRefused",
                           [](corvsim::SimConfig& s) {
                             s.faults.commands.push_back({corvsim::FaultKind::ErrorAnswer, "?Xb", 0});
                           },
                           {"--sensor-type", "7QA"}}),
    [](const testing::TestParamInfo<RefusedRestoreCase>& info) { return std::string(info.param.name); });

struct RecoveryCase {
  friend void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<std::string> firstOptions;
  std::vector<std::string> secondOptions;
  const char* firstFile;   // the name the first run gave its settings file
  bool dropTypeLine;       // the file is one of an older version, without the sensor type
  bool otherName = false;  // the second run's own file has another name
};

class RecoveryRun : public SettingsRecovery, public testing::WithParamInterface<RecoveryCase> {};

// The first run is cut off while it writes the flash; the second finds the loader active, cannot ask
// the sensor, and restores everything (the second calibration too) from the file the first left.
TEST_P(RecoveryRun, RestoresEverySettingFromTheFileTheFirstRunLeft) {
  const RecoveryCase& c = GetParam();
  config.sensor.type = 'z';
  config.sensor.calibrationXa = kOwnXa;
  config.faults.cutAfterBlocks = 40;
  StartSim();

  const CliResult first = Update(c.firstOptions);
  EXPECT_EQ(first.exitStatus, 7) << first.All();
  const std::string leftPath = appFolder_ + "/" + c.firstFile;
  ASSERT_TRUE(fs::exists(leftPath)) << first.All();
  EXPECT_TRUE(Contains(first.out, "The sensor's saved settings are kept in " + leftPath)) << first.out;
  if (c.dropTypeLine) {
    std::string text = ReadWholeFile(leftPath);
    const size_t at = text.find("sensorType=");
    ASSERT_NE(at, std::string::npos) << text;
    text.erase(at);
    std::ofstream(leftPath, std::ios::binary | std::ios::trunc) << text;
  }

  sim_->RestoreLink();
  const CliResult second = Update(c.secondOptions);
  ASSERT_EQ(second.exitStatus, 0) << second.All();
  if (c.otherName) {
    EXPECT_TRUE(Contains(second.out, "Settings taken from " + leftPath)) << second.out;
  }
  EXPECT_TRUE(Contains(LogText(), "BSLCheck found the CorvBSL already active"));
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.address, kAddress);
  EXPECT_EQ(report.serialNumber, kSerial);
  EXPECT_EQ(report.calibrationX4, kX4);
  EXPECT_EQ(report.calibrationXa, kOwnXa);
  EXPECT_FALSE(fs::exists(leftPath));
  EXPECT_FALSE(SettingsFileExists());
}

INSTANTIATE_TEST_SUITE_P(
    E2E, RecoveryRun,
    testing::Values(
        // The type the file recorded tells the restore that a 7QA has a second calibration.
        RecoveryCase{"TypeFromTheFile", {"--yes"}, {"--yes"}, "HQ-3 Sensor.settings.txt", false},
        // An older file without it: the type being set tells.
        RecoveryCase{"TypeBeingSet", {"--sensor-type", "7QA"}, {"--sensor-type", "7QA"}, "7QA Sensor.settings.txt",
                     true},
        // The first run was for another sensor type: its file has another name, and is found.
        RecoveryCase{"FileOfARunForAnotherType", {"--sensor-type", "7QA"}, {"--yes"}, "7QA Sensor.settings.txt",
                     false, true}),
    [](const testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

// With the loader active and the files of two sensors beside it, nothing says whose the sensor is.
TEST_F(SettingsRecovery, ALoaderFoundActiveWithTwoCandidatesStopsWithTheList) {
  Leave("HQ-3 Sensor.settings.txt", SettingsText('5', kX4, "", "HQ3-100005"));
  Leave("7QA Sensor.settings.txt", SettingsText('7', kOtherX4, "", "HQ3-200001"));
  config.sensor.loader = corvsim::LoaderState::Connected;
  StartSim();
  const CliResult run = Update();
  EXPECT_EQ(run.exitStatus, 6) << run.All();
  EXPECT_TRUE(Contains(run.err, "found the saved settings of more than one sensor")) << run.err;
  EXPECT_EQ(Report().segmentsErased, 0u);

  const CliResult chosen = Update({"--settings-from", appFolder_ + "/HQ-3 Sensor.settings.txt"});
  ASSERT_EQ(chosen.exitStatus, 0) << chosen.All();
  EXPECT_EQ(Report().address, '5');
  EXPECT_EQ(Report().serialNumber, "HQ3-100005");
  EXPECT_TRUE(fs::exists(appFolder_ + "/7QA Sensor.settings.txt"));
}

}  // namespace

// A run that stops before it asks the sensor to start its loader leaves the sensor as it was, so
// the settings file it wrote is not needed: kept, a later update of the same sensor, recalibrated
// meanwhile, would take that stale copy for an unfinished update's and write it over the new
// calibration.
TEST_F(SettingsRecovery, AFileOfARunThatStoppedBeforeTheLoaderIsNotTakenOverANewerCalibration) {
  StartSim();
  const CliResult stopped = Update({"--sensor-type", "7QA", "--no"});
  ASSERT_EQ(stopped.exitStatus, 5) << stopped.All();
  EXPECT_EQ(Report().segmentsErased, 0u);
  EXPECT_FALSE(fs::exists(appFolder_ + "/7QA Sensor.settings.txt")) << stopped.All();
  EXPECT_TRUE(BackupHolds(kX4));

  // The sensor is recalibrated before its next update.
  sim_->Stop();
  sim_.reset();
  config.sensor.calibrationX4 = kOtherX4;
  StartSim();
  const CliResult updated = Update();
  ASSERT_EQ(updated.exitStatus, 0) << updated.All();
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.calibrationX4, kOtherX4);
  EXPECT_EQ(report.serialNumber, kSerial);
}
