// The factory bench: several simulated sensors updated at once by one corvbsl-cli, each ending with
// its own settings; a port cut off in the middle of its write fails alone and is finished by a
// single run of its own afterwards.
#include <filesystem>

#include "CliRun.h"
#include "Simulator.h"
#include "app/UpdateHistory.h"
#include "gtest/gtest.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One simulated sensor of the bench, with settings of its own.
struct BenchSensor {
  char address;
  std::string serial;
  std::string x4;
  std::string link;  // a stable port name: the pseudo-terminal's number changes between runs
  std::unique_ptr<corvsim::Simulator> sim;
};

class BenchTest : public testing::Test {
 protected:
  void SetUp() override {
    dataHome_ = MakeTempFolder("bench");
    appFolder_ = dataHome_ + "/Corvane/CorvBSL";
  }
  void TearDown() override {
    for (BenchSensor& s : sensors_) {
      if (s.sim) s.sim->Stop();
    }
    if (!HasFailure()) fs::remove_all(dataHome_);
    else std::printf("files kept in %s\n", dataHome_.c_str());
  }

  BenchSensor& AddSensor(char address, const std::string& serial, const std::string& x4, int cutAfterBlocks = -1,
                         int version = 388) {
    BenchSensor sensor{address, serial, x4, dataHome_ + "/port-" + serial, nullptr};
    corvsim::SimConfig config;
    config.sensor.address = address;
    config.sensor.serialNumber = serial;
    config.sensor.calibrationX4 = x4;
    config.faults.cutAfterBlocks = cutAfterBlocks;
    config.sensor.version = version;
    config.linkPath = sensor.link;
    sensor.sim = std::make_unique<corvsim::Simulator>(config);
    std::string error;
    EXPECT_TRUE(sensor.sim->Start(&error)) << error;
    sensors_.push_back(std::move(sensor));
    return sensors_.back();
  }

  // The sensor holds its own settings and good code.
  void ExpectOwnSettings(const BenchSensor& s) {
    const corvsim::SimReport report = s.sim->Report();
    EXPECT_TRUE(report.crcMatches) << s.serial;
    EXPECT_EQ(report.address, s.address) << s.serial;
    EXPECT_EQ(report.serialNumber, s.serial);
    EXPECT_EQ(report.calibrationX4, s.x4) << s.serial;
  }

  std::string dataHome_;
  std::string appFolder_;
  std::vector<BenchSensor> sensors_;
};

TEST_F(BenchTest, ThreeSensorsAtOnceOneCutOffMidWriteTheOthersSucceedAndItResumesAlone) {
  sensors_.reserve(3);
  AddSensor('1', "BENCH-A", "1.0 2.0 3.0 4.0 5.0 6.0");
  AddSensor('2', "BENCH-B", "7.0 8.0 9.0 10.0 11.0 12.0", 30);
  AddSensor('3', "BENCH-C", "13.0 14.0 15.0 16.0 17.0 18.0");
  ASSERT_FALSE(HasFailure());

  const CliResult bench = RunCli({"update", "--port", sensors_[0].link, "--port", sensors_[1].link, "--port",
                                  sensors_[2].link, "--yes"},
                                 dataHome_);
  // The failing port's status, and it is named.
  EXPECT_EQ(bench.exitStatus, 7) << bench.All();
  EXPECT_TRUE(Contains(bench.err, "1 of 3 ports failed: " + sensors_[1].link + " (exit status 7)")) << bench.err;
  EXPECT_TRUE(Contains(bench.err, sensors_[1].link + ": Error: Firmware Upload Error")) << bench.err;
  // The summary: one row per port with its serial number and outcome.
  for (const BenchSensor& s : sensors_) EXPECT_TRUE(Contains(bench.out, s.serial)) << bench.out;
  EXPECT_TRUE(Contains(bench.out, "updated (exit status 0)")) << bench.out;
  EXPECT_TRUE(Contains(bench.out, "failed (exit status 7)")) << bench.out;

  ExpectOwnSettings(sensors_[0]);
  ExpectOwnSettings(sensors_[2]);
  EXPECT_FALSE(sensors_[1].sim->Report().crcMatches);
  // Each port its own settings file: the cut one keeps its own, the others are gone after success.
  const std::string keptFile = appFolder_ + "/HQ-3 Sensor (port-BENCH-B).settings.txt";
  EXPECT_TRUE(fs::exists(keptFile));
  EXPECT_TRUE(Contains(bench.out, "kept in " + keptFile)) << bench.out;
  EXPECT_FALSE(fs::exists(appFolder_ + "/HQ-3 Sensor (port-BENCH-A).settings.txt"));
  EXPECT_FALSE(fs::exists(appFolder_ + "/HQ-3 Sensor.settings.txt"));

  // The log's lines are tagged with their port.
  const std::string log = ReadWholeFile(appFolder_ + "/HQ-3 Sensor Firmware Updater.errors.txt");
  EXPECT_TRUE(Contains(log, "[port-BENCH-A] CorvBSL Host: Finished updating device")) << log.substr(0, 2000);
  EXPECT_TRUE(Contains(log, "[port-BENCH-B] ErrorOK Told User:"));

  // A single run on the cut port finds the port's file and finishes that sensor with its settings.
  sensors_[1].sim->RestoreLink();
  const CliResult single = RunCli({"update", "--port", sensors_[1].link, "--yes"}, dataHome_);
  ASSERT_EQ(single.exitStatus, 0) << single.All();
  ExpectOwnSettings(sensors_[1]);
  EXPECT_FALSE(fs::exists(keptFile));
  // The others were not touched by it.
  ExpectOwnSettings(sensors_[0]);
  ExpectOwnSettings(sensors_[2]);

  // Every run is in the history: three of the bench, one single.
  std::vector<UpdateRecord> history;
  int skipped = 0;
  ASSERT_EQ(ReadUpdateHistory(appFolder_ + "/history.csv", &history, &skipped), 1);
  EXPECT_EQ(skipped, 0);
  ASSERT_EQ(history.size(), 4u);
  int failures = 0;
  for (const UpdateRecord& r : history) failures += r.exitStatus != 0;
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(history.back().port, sensors_[1].link);
  EXPECT_EQ(history.back().serialNumber, "BENCH-B");
  EXPECT_EQ(history.back().result, "updated");
  EXPECT_EQ(history.back().firmwareAfter, "3.88");
  EXPECT_EQ(history.back().settingsFile, keptFile);
}

TEST_F(BenchTest, WithoutAnAnswerQuestionsAreCancelledAndAnUnpluggedPortFailsAlone) {
  sensors_.reserve(1);
  // A sensor with newer firmware than the image: the "Newer Firmware" question.
  BenchSensor& newer = AddSensor('4', "BENCH-N", "1.0 2.0 3.0 4.0 5.0 6.0", -1, 399);
  const std::string missing = dataHome_ + "/no-such-port";
  const CliResult run = RunCli({"update", "--port", newer.link, "--port", missing}, dataHome_);
  EXPECT_EQ(run.exitStatus, 5) << run.All();  // the first failing port in the order given
  EXPECT_TRUE(Contains(run.out, "any question is answered Cancel")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Cancel (several ports: nobody is asked")) << run.out;
  EXPECT_TRUE(Contains(run.err, missing + ": Error: Connection Error")) << run.err;
  EXPECT_TRUE(Contains(run.err, "2 of 2 ports failed")) << run.err;
  EXPECT_EQ(newer.sim->Report().blocksWritten, 0u);  // cancelled before anything was erased
}

TEST_F(BenchTest, PortsWhoseNamesWouldShareASettingsFileAreRefused) {
  fs::create_directories(dataHome_ + "/a");
  fs::create_directories(dataHome_ + "/b");
  const CliResult run = RunCli({"update", "--port", dataHome_ + "/a/tty", "--port", dataHome_ + "/b/tty", "--yes"},
                               dataHome_);
  EXPECT_EQ(run.exitStatus, 2) << run.All();
  EXPECT_TRUE(Contains(run.err, "have the same name \"tty\"")) << run.err;
}

}  // namespace
