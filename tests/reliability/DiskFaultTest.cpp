// Disk and file faults around an update: the data folder cannot be made, the settings file cannot be
// written, the disk fills while the settings file is written, the log cannot be written, the
// settings file is damaged by hand between an interrupted run and the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileText.h"
#include "ReliabilityRig.h"

namespace {

namespace fs = std::filesystem;

TEST(DiskFaults, DataFolderThatCannotBeMadeFallsBackToTheProgramFolder) {
  ReliabilityRig rig("nofolder");
  ASSERT_TRUE(rig.ok());
  // The data folder is a regular file: nothing can be created below it, not even as root. A copy
  // of the program keeps what falls back to the program's folder inside this test's folder.
  const std::string blocker = rig.dataHome() + "/blocked";
  std::ofstream(blocker) << "not a folder";
  const fs::path programFolder = fs::path(rig.dataHome()) / "program";
  fs::create_directories(programFolder);
  fs::copy_file(CliProgramPath(), programFolder / "corvbsl-cli");
  CliProcess cli;
  cli.SetProgram((programFolder / "corvbsl-cli").string());
  const CliOutcome run = cli.Run({"update", "--port", rig.line().PortPath(), "--yes"}, blocker);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find(programFolder.string()), std::string::npos) << run.output;
  EXPECT_TRUE(rig.SensorGoodWithOriginalSettings()) << run.output;
  RecordOutcome("disk_data_folder", "| data folder cannot be created | " + ExitText(run) +
                                        " (files in the program's folder) | " + RestoredText(rig) + " |");
}

TEST(DiskFaults, SettingsFileThatCannotBeWrittenStopsTheRunBeforeAnythingIsErased) {
  ReliabilityRig rig("nosettings");
  ASSERT_TRUE(rig.ok());
  // A folder stands where the settings file goes: it cannot be replaced, not even by root.
  fs::create_directories(fs::path(rig.SettingsPath()) / "in-the-way");
  const CliOutcome first = rig.Update();
  EXPECT_EQ(first.exitStatus, 6) << first.output;
  EXPECT_TRUE(rig.OriginalApplicationUntouched()) << first.output;
  RecordOutcome("disk_settings_unwritable",
                "| settings file cannot be written | " + ExitText(first) + " | " + ApplicationText(rig) + " |");

  fs::remove_all(rig.SettingsPath());
  const CliOutcome second = rig.Update();
  EXPECT_EQ(second.exitStatus, 0) << second.output;
  EXPECT_TRUE(rig.SensorGoodWithOriginalSettings());
}

TEST(DiskFaults, DiskFullWhileTheSettingsAreWrittenStopsTheRunBeforeAnythingIsErased) {
  ReliabilityRig rig("diskfull");
  ASSERT_TRUE(rig.ok());
  // Smaller than any settings file: its write fails as on a full disk (and so does the log's).
  const CliOutcome first = rig.Update({}, {}, 120);
  EXPECT_NE(first.exitStatus, 0) << first.output;
  EXPECT_FALSE(first.killed) << "the updater died on the full disk";
  EXPECT_TRUE(rig.OriginalApplicationUntouched()) << first.output;
  // No cut file may stand for the settings.
  const std::string kept = ReadWholeFile(rig.SettingsPath());
  EXPECT_TRUE(kept.empty() || kept.find(OriginalSensor::kX4) != std::string::npos) << kept;
  RecordOutcome("disk_full", "| disk full while the settings file is written | " + ExitText(first) + " | " +
                                 ApplicationText(rig) + " |");

  const CliOutcome second = rig.Update();
  EXPECT_EQ(second.exitStatus, 0) << second.output;
  EXPECT_TRUE(rig.SensorGoodWithOriginalSettings());
}

TEST(DiskFaults, UnwritableLogDoesNotStopTheUpdate) {
  ReliabilityRig rig("nolog");
  ASSERT_TRUE(rig.ok());
  // A folder where the log file should be: it cannot be opened for writing, the settings file can.
  fs::create_directories(rig.LogPath());
  const CliOutcome run = rig.Update();
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(rig.SensorGoodWithOriginalSettings());
  RecordOutcome("disk_log", "| log file cannot be written | " + ExitText(run) + " | " + RestoredText(rig) + " |");
}

TEST(DiskFaults, SettingsFileDamagedBetweenRunsIsNeverReportedAsSuccess) {
  ReliabilityRig rig("damaged");
  ASSERT_TRUE(rig.ok());
  // The first run dies once the sensor is erased: the settings file is all that holds its settings.
  rig.line().Arm(LineFault::kKill, {"", "X8000", 1}, "", [&rig] { rig.cli().Kill(); });
  const CliOutcome first = rig.Update();
  rig.line().Disarm();
  ASSERT_TRUE(first.killed);
  const std::string original = ReadWholeFile(rig.SettingsPath());
  ASSERT_NE(original.find(OriginalSensor::kX4), std::string::npos) << "no settings file after the first run";

  // Cut in the middle by an editor, say: the address line is gone.
  std::ofstream(rig.SettingsPath(), std::ios::binary | std::ios::trunc) << original.substr(0, original.size() / 3);
  const CliOutcome second = rig.Update();
  const bool good = rig.SensorGoodWithOriginalSettings();
  if (second.exitStatus == 0) {
    EXPECT_TRUE(good) << "success reported with wrong settings\n" << second.output;
  }
  EXPECT_NE(second.output.find("Settings"), std::string::npos) << second.output;

  // The dated copy beside it still holds the sensor's settings.
  bool copyHoldsSettings = false;
  for (const auto& entry : fs::directory_iterator(fs::path(rig.AppFolder()) / "backups")) {
    if (ReadWholeFile(entry.path()).find(OriginalSensor::kX4) != std::string::npos) copyHoldsSettings = true;
  }
  EXPECT_TRUE(copyHoldsSettings);
  RecordOutcome("disk_damaged", "| settings file damaged between runs | killed, erased | " + ExitText(second) + " | " +
                                    (good ? "good, settings restored" : "NOT restored; copy in backups/") + " |");
}

}  // namespace
