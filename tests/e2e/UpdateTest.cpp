// Whole updates of a simulated sensor through the real corvbsl-cli: success, resuming after a cut
// line, and the questions answered both ways.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "SimUpdate.h"
#include "common/CorvCodes.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t CountOf(const std::vector<std::string>& list, const std::string& item) {
  size_t n = 0;
  for (const std::string& s : list) n += s == item;
  return n;
}

TEST_F(SimUpdateTest, WholeUpdateProgramsTheImageAndWritesTheSettingsBack) {
  StartSim();
  const uint16_t crcBefore = Report().crcComputed;
  const CliResult run = Update();
  ASSERT_EQ(run.exitStatus, 0) << run.All();
  EXPECT_TRUE(Contains(run.out, "Successfully updated firmware in ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "You may disconnect your HQ-3 Sensor now.")) << run.out;
  // The closing summary names the sensor, its firmware before and after and its settings; the
  // internal result code is left to -v.
  EXPECT_TRUE(Contains(run.out, "\nUpdated:    HQ-3 Sensor, serial number HQ3-104711, address 3\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\nFirmware:   3.88 -> 3.88, checked by the sensor")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\nTime taken: 0:")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\nSettings:   restored and confirmed by the sensor")) << run.out;
  EXPECT_FALSE(Contains(run.out, "Result: ")) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
  // Each status with the bar's position when it showed, in order: the steps of the bar, and the
  // write moving it from 21 by 35328/63442 for every 512 characters of the image text.
  size_t at = 0;
  for (const char* line :
       {"[  0%] Connecting to HQ-3 Sensor...\n", "[  2%] Checking NTB battery power...\n",
        "[  4%] Saving settings for this digital sensor...\n", "[  6%] Starting the firmware loader...\n",
        "[  8%] Erasing firmware memory...\n", "[ 21%] Uploading new firmware code...\n",
        "[ 90%] Uploading new firmware code...  ", "[ 91%] Restarting the HQ-3 Sensor, please wait...\n",
        "[ 94%] Checking new firmware...\n", "[ 96%] Restoring settings...\n",
        "[100%] Successfully updated firmware in "}) {
    const size_t found = run.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << run.out;
    if (found != std::string::npos) at = found;
  }

  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_NE(report.crcComputed, crcBefore);
  EXPECT_TRUE(FlashHoldsBuiltInImage(*sim_));
  EXPECT_EQ(report.restarts, 1u);
  // Settings as they were read: address, serial number, calibration and type.
  EXPECT_EQ(report.address, kAddress);
  EXPECT_EQ(report.serialNumber, kSerial);
  EXPECT_EQ(report.calibrationX4, kX4);
  EXPECT_EQ(report.type, 'p');
  EXPECT_FALSE(SettingsFileExists());

  // The communication device is switched exactly: loader pass, relay, the sensor's loader start,
  // relay for the self-check, command mode at the end.
  ExpectModes({"]", "[", "]", "["});
  const std::vector<std::string> sdi = Commands("sdi");
  EXPECT_EQ(CountOf(sdi, "?B!"), 1u);
  EXPECT_EQ(CountOf(sdi, "?post!"), 1u);
  EXPECT_EQ(CountOf(sdi, "?X9 p!"), 1u);

  const std::string log = LogText();
  for (const char* milestone :
       {"DPConnect successfully connected to device", "DPCheckBattery: 87% battery",
        "BSLAttach found the CorvBSL already active", "BSLEraseINFO successful: 3 segments @ 1000",
        "BSLEraseFlash successful: segment 8000 to F9FF", "BSLSendFirmware successful",
        "BSLSendVectors successful", "SDICheckBinary found good firmware",
        "SDISetSensorAddress successfully set sensor address to '3'",
        "SDISetSensorSN successfully set sensor serial number to \"HQ3-104711\"",
        "SDISetSensorType successfully set sensor type to \"p\"",
        "CorvBSL Host: Finished updating device in "}) {
    EXPECT_TRUE(Contains(log, milestone)) << milestone;
  }
  EXPECT_FALSE(Contains(log, "ErrorOK Told User:"));
}

TEST_F(SimUpdateTest, UpdateCutOffDuringTheWriteIsFinishedByTheNextRun) {
  config.faults.cutAfterBlocks = 40;
  StartSim();
  const CliResult first = Update();
  EXPECT_EQ(first.exitStatus, 7) << first.All();
  EXPECT_TRUE(Contains(first.err, "Error: Firmware Upload Error")) << first.err;
  EXPECT_TRUE(SettingsFileExists());
  // The erased sensor's settings now live only in that file: the user is told where.
  EXPECT_TRUE(Contains(first.out, "The sensor's saved settings are kept in " + settingsPath_)) << first.out;
  EXPECT_FALSE(Report().crcMatches);

  sim_->RestoreLink();
  const size_t mark = Report().commands.size();
  const CliResult second = Update();
  ASSERT_EQ(second.exitStatus, 0) << second.All();
  EXPECT_FALSE(Contains(second.out, "saved settings are kept")) << second.out;

  // The loader was found active: the sensor was not asked for anything before the programming.
  EXPECT_TRUE(Contains(LogText(), "BSLCheck found the CorvBSL already active"));
  std::vector<std::string> sdi = Commands("sdi", mark);
  // What the run reads after the self-check is the restore being read back.
  const auto check = std::find(sdi.begin(), sdi.end(), "?post!");
  ASSERT_NE(check, sdi.end());
  sdi.erase(check, sdi.end());
  for (const char* read : {"?I!", "?X4!", "?X#!", "?X8!", "?B!"}) {
    EXPECT_EQ(CountOf(sdi, read), 0u) << read;
  }
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_TRUE(FlashHoldsBuiltInImage(*sim_));
  // Settings from the file of the first run.
  EXPECT_EQ(report.address, kAddress);
  EXPECT_EQ(report.serialNumber, kSerial);
  EXPECT_EQ(report.calibrationX4, kX4);
  EXPECT_FALSE(SettingsFileExists());
}

TEST_F(SimUpdateTest, ALoaderWaitingForAConnectionIsLeftAndTheSensorUpdatedAsUsual) {
  config.sensor.loader = corvsim::LoaderState::Waiting;
  StartSim();
  const CliResult run = Update();
  ASSERT_EQ(run.exitStatus, 0) << run.All();
  EXPECT_TRUE(Contains(LogText(), "BSLCheck found the CorvBSL waiting for a connection")) << LogText();
  // The grave accent right after the check leaves the waiting loader; the settings are then read
  // from the running application as in any update.
  ExpectModes({"]", "`", "[", "]", "["});
  const std::vector<std::string> sdi = Commands("sdi");
  EXPECT_EQ(CountOf(sdi, "?B!"), 1u);
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.address, kAddress);
  EXPECT_EQ(report.serialNumber, kSerial);
  EXPECT_EQ(report.calibrationX4, kX4);
}

TEST_F(SimUpdateTest, SettingsThatCannotBeWrittenBackKeepTheSettingsFile) {
  config.faults.commands.push_back({corvsim::FaultKind::ErrorAnswer, "?X5", 0});
  StartSim();
  const CliResult run = Update();
  // The firmware is in, but the calibration is not: the file is its only copy now.
  EXPECT_EQ(run.exitStatus, 10) << run.All();
  EXPECT_TRUE(Contains(run.err, "Error: Settings Error\n  The HQ-3 Sensor Firmware Updater failed to restore the "
                                "calibration and address\n  for your HQ-3 Sensor.")) << run.err;
  EXPECT_TRUE(Contains(run.out, "Settings:   NOT restored; kept in " + settingsPath_)) << run.out;
  EXPECT_TRUE(Contains(run.err, "What to do: The firmware is updated. Run the same update again to write the "
                                "settings back")) << run.err;
  EXPECT_TRUE(Report().crcMatches);
  EXPECT_TRUE(Report().calibrationX4.empty());
  ASSERT_TRUE(SettingsFileExists());
  EXPECT_TRUE(Contains(ReadWholeFile(settingsPath_), kX4));
  EXPECT_TRUE(Contains(run.out, "The sensor's saved settings are kept in " + settingsPath_)) << run.out;
}

TEST_F(SimUpdateTest, QuestionsAnsweredOkLetTheUpdateGoOn) {
  config.sensor.type = 'z';     // a 7QA, while the updater is set to HQ-3
  config.sensor.version = 399;  // newer than the image's 3.88
  StartSim();
  const CliResult run = Update({"--yes"});
  ASSERT_EQ(run.exitStatus, 0) << run.All();
  EXPECT_TRUE(Contains(run.out, "Question: Newer Firmware")) << run.out;
  EXPECT_TRUE(Contains(run.out, "The firmware in your HQ-3 Sensor\n  is newer than the version in this updater."));
  EXPECT_TRUE(Contains(run.out, "  Your HQ-3 Sensor: 3.99\n  This updater: 3.88 (the built-in image HQx 3.88)\n"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "Question: Wrong Sensor Type")) << run.out;
  EXPECT_TRUE(Contains(run.out, "The attached sensor is claiming to be a \"7QA Sensor\""));
  EXPECT_TRUE(Report().crcMatches);
  // The type selected in the updater is what the sensor is set to.
  EXPECT_EQ(Commands("sdi").back(), "?X9 p!");
  EXPECT_EQ(Report().type, 'p');
}

struct QuestionCase {
  friend void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  char type;
  int version;
  std::vector<std::string> options;
  const char* title;
  int result = -40;
  std::function<void(corvsim::SimConfig&)> setUp = nullptr;
};

class QuestionCancel : public SimUpdateTest, public testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionCancel, CancelEndsTheRunBeforeAnythingIsErased) {
  const QuestionCase& c = GetParam();
  config.sensor.type = c.type;
  config.sensor.version = c.version;
  if (c.setUp) c.setUp(config);
  StartSim();
  std::vector<std::string> options = c.options;
  options.push_back("-v");
  const CliResult run = Update(options);
  EXPECT_EQ(run.exitStatus, 5) << run.All();
  EXPECT_TRUE(Contains(run.out, std::string("Question: ") + c.title)) << run.out;
  EXPECT_TRUE(Contains(run.out, "Result: " + std::to_string(c.result) + "\n")) << run.out;
  const corvsim::SimReport report = Report();
  EXPECT_EQ(report.segmentsErased, 0u);
  EXPECT_EQ(report.loaderStarts, 0u);
  EXPECT_TRUE(report.crcMatches);  // the old application is still there
  // Only the loader pass and the relay were used, and the run gave the port back.
  ExpectModes({"]", "["});
}

INSTANTIATE_TEST_SUITE_P(
    E2E, QuestionCancel,
    testing::Values(QuestionCase{"WrongTypeNo", 'z', 388, {"--no"}, "Wrong Sensor Type"},
                    QuestionCase{"NewerFirmwareNo", 'p', 399, {"--no"}, "Newer Firmware"},
                    // Nobody to ask (no terminal) and no answer given: Cancel.
                    QuestionCase{"WrongTypeUnanswered", 'z', 388, {}, "Wrong Sensor Type"},
                    // With a file command the firmware window and an unreadable sensor are
                    // questions instead of the end of the run.
                    QuestionCase{"FirmwareTooOldNo", 'p', 387, {"--rep", "--no"}, "Wrong Firmware Version", -120},
                    QuestionCase{"SettingsUnreadableNo", 'p', 388, {"--factory", "--no"}, "Settings Retrieve Error",
                                 -40,
                                 [](corvsim::SimConfig& c) {
                                   c.faults.commands.push_back({corvsim::FaultKind::NoAnswer, "?I!", 0});
                                 }}),
    [](const testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });


// With a file command the user may go on when the calibration cannot be read; the run then restores
// what the settings file an earlier run left holds, which is right only for the same sensor.
struct LeftFileCase {
  friend void PrintTo(const LeftFileCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* fileSerial;
  int exitStatus;
  bool restored;
};

class CalibrationUnreadable : public SimUpdateTest, public testing::WithParamInterface<LeftFileCase> {};

TEST_P(CalibrationUnreadable, TheLeftSettingsFileIsRestoredOnlyToItsOwnSensor) {
  const LeftFileCase& c = GetParam();
  const std::string fileX4 = "0.700 -2.000000e+03 2.000000e+02 0.000000e+00 5.0 8.0";
  const std::string fileText = std::string("***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n") +
                               "type=\"Digital Sensor\"\r\nidentity=\"CORVANE HQ-3  388001\"\r\naddress=\"7\"\r\n" +
                               "addressInt=\"55\"\r\ncalibration=\"" + fileX4 + "\"\r\ncalibration2=\"\"\r\nsn=\"" +
                               c.fileSerial + "\"\r\n";
  std::filesystem::create_directories(appFolder_);
  std::ofstream(settingsPath_, std::ios::binary) << fileText;
  // Once: the restore is read back, and a calibration that never reads is never restored.
  config.faults.commands.push_back({corvsim::FaultKind::ErrorAnswer, "?X4!", 1});
  StartSim();

  const CliResult run = Update({"--rep", "--yes"});
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.All();
  // A single refused read is asked again (settings are read until two answers agree), so the run
  // reads the sensor itself; the file decides only where it names this sensor.
  const corvsim::SimReport report = Report();
  EXPECT_TRUE(report.crcMatches);
  if (c.restored) {
    EXPECT_EQ(report.address, '7');
    EXPECT_EQ(report.calibrationX4, fileX4);
    EXPECT_FALSE(SettingsFileExists());
  } else {
    // Another sensor's address and calibration are never written into this one; its file is
    // moved aside whole, for that sensor's next run.
    EXPECT_NE(report.calibrationX4, fileX4);
    EXPECT_NE(report.address, '7');
    EXPECT_EQ(ReadWholeFile(appFolder_ + "/HQ-3 Sensor.HQ3-200001.settings.txt"), fileText);
  }
}

INSTANTIATE_TEST_SUITE_P(E2E, CalibrationUnreadable,
                         testing::Values(LeftFileCase{"SameSensor", "HQ3-104711", 0, true},
                                         LeftFileCase{"AnotherSensor", "HQ3-200001", 0, false}),
                         [](const testing::TestParamInfo<LeftFileCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A folder where the settings file belongs: the file error is reported as a platform error and
// never as one of the product's codes (EISDIR is 21; -21 would read as "no answer").
TEST_F(SimUpdateTest, ASettingsPathThatIsAFolderIsAFileErrorNotANoAnswer) {
  StartSim();
  std::filesystem::create_directories(settingsPath_);
  const CliResult run = Update({"-v"});
  EXPECT_EQ(run.exitStatus, 6) << run.All();
  EXPECT_TRUE(Contains(run.err, "Error: Settings Error")) << run.err;
  EXPECT_FALSE(Contains(run.out, "Result: -21")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Result: " + std::to_string(corv::PlatformError(EISDIR)) + "\n")) << run.out;
  EXPECT_EQ(Report().segmentsErased, 0u);
  EXPECT_TRUE(Report().crcMatches);
}

}  // namespace
