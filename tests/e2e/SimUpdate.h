// A simulated NTB with its sensor in this process, and the real corvbsl-cli updating it in a child
// process with a data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CliRun.h"
#include "Simulator.h"

class SimUpdateTest : public testing::Test {
 protected:
  // The sensor every test starts from, unless a test changes it before StartSim.
  static constexpr char kAddress = '3';
  static constexpr const char* kSerial = "HQ3-104711";
  static constexpr const char* kX4 = "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0";

  void SetUp() override;
  void TearDown() override;

  // Starts the simulator with `config` (call once the test has set it up).
  void StartSim();
  // Runs "corvbsl-cli update --port <sim> <extra>".
  CliResult Update(const std::vector<std::string>& extra = {});

  corvsim::SimReport Report() const { return sim_->Report(); }
  // The commands the simulator saw from index `from` on, of one role ("sdi", "mode", "bsl", "cmd").
  std::vector<std::string> Commands(const std::string& role, size_t from = 0) const;

  // The mode characters the device saw are `modes`, followed by the grave accent that leaves the
  // bridge (written right before the port is closed).
  void ExpectModes(const std::vector<std::string>& modes) const;

  std::string LogText() const { return ReadWholeFile(logPath_); }
  bool SettingsFileExists() const;

  corvsim::SimConfig config;
  std::unique_ptr<corvsim::Simulator> sim_;
  std::string dataHome_;
  std::string appFolder_;
  std::string logPath_;
  std::string settingsPath_;
};

// Whether the sensor's flash holds every byte of the built-in image.
::testing::AssertionResult FlashHoldsBuiltInImage(corvsim::Simulator& sim);
