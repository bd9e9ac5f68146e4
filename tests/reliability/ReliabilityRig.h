// One simulated sensor behind a fault line, updated by the real corvbsl-cli, and the check that
// decides whether its calibration survived.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "FaultLine.h"
#include "Simulator.h"

// The sensor every case starts from.
struct OriginalSensor {
  static constexpr char kAddress = '3';
  static constexpr char kType = 'p';
  static constexpr const char* kSerial = "HQ3-104711";
  static constexpr const char* kX4 = "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0";
};

class ReliabilityRig {
 public:
  // Starts the simulator (its configuration changed by `tune`, when given) and the line; `ok` false
  // (with a test failure) when either fails.
  explicit ReliabilityRig(const std::string& stem,
                          const std::function<void(corvsim::SimConfig&)>& tune = nullptr);
  ~ReliabilityRig();

  bool ok() const { return ok_; }
  CliOutcome Update(const std::vector<std::string>& extra = {}, const std::vector<std::string>& env = {},
                    uint64_t fileSizeLimit = 0);

  corvsim::Simulator& sim() { return *sim_; }
  FaultLine& line() { return *line_; }
  CliProcess& cli() { return cli_; }
  const std::string& dataHome() const { return dataHome_; }
  std::string AppFolder() const { return dataHome_ + "/Corvane/CorvBSL"; }
  std::string SettingsPath() const { return AppFolder() + "/HQ-3 Sensor.settings.txt"; }
  std::string LogPath() const { return AppFolder() + "/HQ-3 Sensor Firmware Updater.errors.txt"; }

  // Whether the sensor runs good code with every original setting (a text naming what differs).
  ::testing::AssertionResult SensorGoodWithOriginalSettings();
  // Whether the sensor still holds its original application, never erased.
  ::testing::AssertionResult OriginalApplicationUntouched();

 private:
  bool ok_ = false;
  std::string dataHome_;
  std::unique_ptr<corvsim::Simulator> sim_;
  std::unique_ptr<FaultLine> line_;
  CliProcess cli_;
};

// What a case measured, one line of the outcome table (kept in the build folder as well).
void RecordOutcome(const std::string& caseName, const std::string& row);

// The words of the outcome table: how a run ended ("exit 7", "killed"), whether the sensor's
// application is "untouched" or "ERASED", whether it runs good code with its settings.
std::string ExitText(const CliOutcome& outcome);
std::string ApplicationText(ReliabilityRig& rig);
std::string RestoredText(ReliabilityRig& rig);
