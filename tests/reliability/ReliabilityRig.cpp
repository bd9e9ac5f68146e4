/*
 * Sets up one simulated sensor for a test case and updates it through the command-line updater.
 * The constructor makes a fresh data folder, starts a simulator holding the original sensor's
 * settings, and puts a fault line in front of its port. Update runs the updater against the line's
 * port, and the two checks compare the simulator's report with the original settings. The
 * destructor stops the line and the simulator, and keeps the folder when the test failed. The free
 * functions turn outcomes into table words and save one row per case in the build folder.
 */
#include "ReliabilityRig.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

ReliabilityRig::ReliabilityRig(const std::string& stem, const std::function<void(corvsim::SimConfig&)>& tune) {
  // The static counter and the process id give every rig its own folder, in one process or in
  // parallel ones; for example, stem "cut" gives "cut_4242_0", then "cut_4242_1".
  static std::atomic<int> counter{0};
  dataHome_ = (fs::path(testing::TempDir()) /
               (stem + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
                  .string();
  // Clears anything an earlier run left under this name, so the updater starts without saved
  // settings.
  fs::remove_all(dataHome_);
  fs::create_directories(dataHome_);

  corvsim::SimConfig config;
  config.sensor.address = OriginalSensor::kAddress;
  config.sensor.type = OriginalSensor::kType;
  config.sensor.serialNumber = OriginalSensor::kSerial;
  config.sensor.calibrationX4 = OriginalSensor::kX4;
  // `tune` runs after the defaults, so it can override any original setting.
  if (tune) tune(config);
  sim_ = std::make_unique<corvsim::Simulator>(config);
  std::string error;
  // On failure `ok_` stays false and `line_` may be null, and Update dereferences `line_`, so
  // callers must check ok() first.
  if (!sim_->Start(&error)) {
    ADD_FAILURE() << "simulator: " << error;
    return;
  }
  line_ = std::make_unique<FaultLine>(sim_->PortPath());
  if (!line_->Start(&error)) {
    ADD_FAILURE() << "fault line: " << error;
    return;
  }
  ok_ = true;
}

ReliabilityRig::~ReliabilityRig() {
  // The line, which relays the simulator's port, stops first.
  if (line_) line_->Stop();
  if (sim_) sim_->Stop();
  // HasFailure covers the whole current test, so a failure anywhere keeps the folder for
  // inspection.
  if (!::testing::Test::HasFailure()) {
    std::error_code ignored;
    fs::remove_all(dataHome_, ignored);
  } else {
    std::printf("data folder kept: %s\n", dataHome_.c_str());
  }
}

CliOutcome ReliabilityRig::Update(const std::vector<std::string>& extra, const std::vector<std::string>& env,
                                  uint64_t fileSizeLimit) {
  std::vector<std::string> args{"update", "--port", line_->PortPath(), "--yes"};
  args.insert(args.end(), extra.begin(), extra.end());
  CliOutcome outcome = cli_.Run(args, dataHome_, env, fileSizeLimit);
  // The line passes the hang-up on to the device a moment after the updater lets go.
  usleep(150000);
  return outcome;
}

::testing::AssertionResult ReliabilityRig::SensorGoodWithOriginalSettings() {
  const corvsim::SimReport r = sim_->Report();
  std::string wrong;
  // Every difference is appended, so one message names them all, for example " loader on; address
  // '5';".
  if (!r.crcMatches) wrong += " code corrupt;";
  if (r.loader != "off") wrong += " loader " + r.loader + ";";
  if (r.address != OriginalSensor::kAddress) wrong += std::string(" address '") + r.address + "';";
  if (r.type != OriginalSensor::kType) wrong += std::string(" type '") + r.type + "';";
  if (r.serialNumber != OriginalSensor::kSerial) wrong += " serial \"" + r.serialNumber + "\";";
  if (r.calibrationX4 != OriginalSensor::kX4) wrong += " X4 \"" + r.calibrationX4 + "\";";
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "sensor:" << wrong;
}

::testing::AssertionResult ReliabilityRig::OriginalApplicationUntouched() {
  // Unlike SensorGoodWithOriginalSettings, this check does not require the loader to be off, and
  // it does not compare the type.
  const corvsim::SimReport r = sim_->Report();
  // A loader left waiting keeps the application as it was; the sensor runs it again once it is
  // powered anew.
  if (r.segmentsErased == 0 && r.blocksWritten == 0 && r.crcMatches && r.address == OriginalSensor::kAddress &&
      r.calibrationX4 == OriginalSensor::kX4 && r.serialNumber == OriginalSensor::kSerial) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "erased " << r.segmentsErased << " segments, wrote "
                                       << r.blocksWritten << " blocks, loader " << r.loader;
}

void RecordOutcome(const std::string& caseName, const std::string& row) {
  std::printf("OUTCOME %s\n", row.c_str());
  const char* dir = std::getenv("CORV_BINARY_DIR");
  // The environment variable, when set, takes precedence over the compile-time folder.
  const fs::path folder = fs::path(dir != nullptr ? dir : CORV_BINARY_DIR) / "reliability-outcomes";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  // The file is named after the case and rewritten on each run, so it holds only the latest row.
  std::ofstream(folder / (caseName + ".txt")) << row << "\n";
}

std::string ExitText(const CliOutcome& outcome) {
  // A killed run reads "killed" even when a signal number is also set.
  if (outcome.killed) return "killed";
  if (outcome.signal != 0) return "ended by signal " + std::to_string(outcome.signal);
  return "exit " + std::to_string(outcome.exitStatus);
}

std::string ApplicationText(ReliabilityRig& rig) {
  // Runs the check afresh, so it describes the simulator at the moment of the call.
  return rig.OriginalApplicationUntouched() ? "untouched" : "ERASED";
}

std::string RestoredText(ReliabilityRig& rig) {
  return rig.SensorGoodWithOriginalSettings() ? "good, settings restored" : "NOT restored";
}
