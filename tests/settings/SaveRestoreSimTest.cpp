// Saving a sensor's settings before an update and writing them back afterwards, against the
// simulated sensor behind a communication device in its SDI-12 bridge.
#include <cerrno>

#include "SettingsTestSupport.h"
#include "SimHarness.h"
#include "common/CorvCodes.h"
#include "protocol/SettingsFile.h"
#include "serial/CorvSerial.h"
#include "serial/Timing.h"

using namespace settingstest;

namespace {

class SaveRestoreSimTest : public ScratchFixture {
 protected:
  // Starts a simulated sensor and puts the session's port in the bridge, ready for SDI-12.
  std::unique_ptr<corvsim::Simulator> StartSensor(DPSession& session,
                                                  const corvsim::SensorConfig& sensor) {
    corvsim::SimConfig config;
    config.sensor = sensor;
    auto sim = simharness::StartSimulator(config);
    if (!sim) return nullptr;
    EXPECT_EQ(DSOpen(session.port, sim->PortPath().c_str(), kDefaultBaud), corv::kOk);
    uint32_t written = 0;
    EXPECT_GE(DSWrite(session.port, "[", 1, &written), 0);
    DelayMs(100);
    return sim;
  }

  static corvsim::SensorConfig SensorA() {
    corvsim::SensorConfig sensor;
    sensor.address = '3';
    sensor.serialNumber = "HQ3-104711";
    sensor.calibrationX4 = "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0";
    return sensor;
  }

  // What a sensor holds after its information memory was erased by new firmware.
  static corvsim::SensorConfig ErasedSensor() {
    corvsim::SensorConfig sensor;
    sensor.address = '0';
    sensor.serialNumber = "";
    sensor.calibrationX4 = "";
    return sensor;
  }
};

TEST_F(SaveRestoreSimTest, CapturedSettingsTravelThroughTheFileIntoAFreshSensor) {
  const std::string path = Path("HQ-3 Sensor.settings.txt");
  {
    auto sim = StartSensor(*session_, SensorA());
    ASSERT_TRUE(sim);
    ASSERT_EQ(DPSaveInfo(*session_, path.c_str()), corv::kOk);
    EXPECT_TRUE(session_->settingsCaptured);
    EXPECT_EQ(session_->savedFlags, kSavedAddress | kSavedCalibration | kSavedSerialNumber |
                                        kSavedIdentity);
    // Cleanup only: the test has its verdict.
    (void)DSClose(session_->port);
  }
  const std::string file = ReadWholeFile(path);
  EXPECT_NE(file.find("address=\"3\"\r\naddressInt=\"51\"\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("sn=\"HQ3-104711\"\r\n"), std::string::npos) << file;
  EXPECT_EQ(FilesIn(dir_ + "/backups").size(), 1u);

  // A later run (a new session) that finds the sensor already past its update restores from the
  // file alone.
  DPSession later(log_.get());
  later.deviceType = kTypeDigitalSensor;
  auto sim = StartSensor(later, ErasedSensor());
  ASSERT_TRUE(sim);
  ASSERT_EQ(DPRestoreInfo(later, path.c_str(), nullptr), corv::kOk);
  EXPECT_TRUE(later.settingsCaptured);
  EXPECT_EQ(later.savedFlags, kSavedAddress | kSavedCalibration | kSavedSerialNumber);
  const corvsim::SimReport report = sim->Report();
  EXPECT_EQ(report.address, '3');
  EXPECT_EQ(report.serialNumber, "HQ3-104711");
  EXPECT_EQ(report.calibrationX4, SensorA().calibrationX4);
  // Cleanup only: the test has its verdict.
  (void)DSClose(later.port);
}

// An earlier run that could not read the sensor's own second calibration saved a generic table in
// its place and stopped before the erase; the next run finds the sensor still holding its own and
// keeps it rather than write the table over it.
TEST_F(SaveRestoreSimTest, AGenericTableInALeftFileNeverReplacesTheSensorsOwnXa) {
  const std::string path = Path("7QB Sensor.settings.txt");
  corvsim::SensorConfig sensor = SensorA();
  sensor.type = 'x';
  sensor.version = 388;
  sensor.calibrationXa = "1 1.39619 2.03054 2.54573 2.9907";  // the table the earlier read put in
  {
    auto sim = StartSensor(*session_, sensor);
    ASSERT_TRUE(sim);
    ASSERT_EQ(DPSaveInfo(*session_, path.c_str()), corv::kOk);
    // Cleanup only: the test has its verdict.
    (void)DSClose(session_->port);
  }
  ASSERT_NE(ReadWholeFile(path).find("1 1.39619 2.03054 2.54573 2.9907"), std::string::npos);

  sensor.calibrationXa = "1 3.3514 2.7053 1.2 2.83";
  DPSession later(log_.get());
  later.deviceType = kTypeDigitalSensor;
  auto sim = StartSensor(later, sensor);
  ASSERT_TRUE(sim);
  ASSERT_EQ(DPSaveInfo(later, path.c_str()), corv::kOk);
  EXPECT_STREQ(later.sdiBridge->calibrationXa, "1 3.3514 2.7053 1.2 2.83");
  EXPECT_STREQ(later.sdiBridge->calibrationX4, sensor.calibrationX4.c_str());
  EXPECT_NE(ReadWholeFile(path).find("1 3.3514 2.7053 1.2 2.83"), std::string::npos);
  // Cleanup only: the test has its verdict.
  (void)DSClose(later.port);
}

TEST_F(SaveRestoreSimTest, UnwritableFileStopsTheSaveButKeepsTheCaptureForThisRun) {
  WriteRaw(Path("plain"), "a file, not a folder");
  const std::string badPath = Path("plain") + "/HQ-3 Sensor.settings.txt";
  auto sim = StartSensor(*session_, SensorA());
  ASSERT_TRUE(sim);

  EXPECT_EQ(DPSaveInfo(*session_, badPath.c_str()), corv::PlatformError(ENOTDIR));
  EXPECT_EQ(DPSaveInfo(*session_, ""), corv::kErrMissingArgument);
  EXPECT_TRUE(session_->settingsCaptured);
  EXPECT_NE(LogText().find("DPSaveInfo could not write the settings file (" + std::to_string(corv::PlatformError(ENOTDIR)) + ")"),
            std::string::npos);

  // What was captured in this run is written back from memory, with a serial number given by the
  // caller taking the place of the sensor's own; no file is needed.
  sim->WithModel([](corvsim::Model& m) {
    m.sensor.settings().address = '0';
    m.sensor.settings().serialNumber.clear();
    m.sensor.settings().calibrationX4.clear();
  });
  ASSERT_EQ(DPRestoreInfo(*session_, badPath.c_str(), "HQ3-999"), corv::kOk);
  const corvsim::SimReport report = sim->Report();
  EXPECT_EQ(report.address, '3');
  EXPECT_EQ(report.serialNumber, "HQ3-999");
  EXPECT_EQ(report.calibrationX4, SensorA().calibrationX4);
  // Cleanup only: the test has its verdict.
  (void)DSClose(session_->port);
}

TEST_F(SaveRestoreSimTest, NothingCapturedAndNoFileSendsNothingToTheSensor) {
  auto sim = StartSensor(*session_, ErasedSensor());
  ASSERT_TRUE(sim);
  EXPECT_EQ(DPRestoreInfo(*session_, Path("missing.settings.txt").c_str(), nullptr),
            corv::kErrSettingsNotFound);
  EXPECT_FALSE(session_->settingsCaptured);
  for (const std::string& command : sim->Report().commands) {
    EXPECT_EQ(command.rfind("sdi ", 0), std::string::npos) << command;
  }
  // Cleanup only: the test has its verdict.
  (void)DSClose(session_->port);
}

TEST_F(SaveRestoreSimTest, ASensorThatDoesNotAnswerIsNotCapturedAndNoFileIsWritten) {
  corvsim::SensorConfig sensor = SensorA();
  auto sim = StartSensor(*session_, sensor);
  ASSERT_TRUE(sim);
  sim->Update([](corvsim::SimConfig& c) {
    c.faults.commands.push_back({corvsim::FaultKind::NoAnswer, "?I!", 0});
    c.faults.commands.push_back({corvsim::FaultKind::NoAnswer, "?!", 0});
  });
  const std::string path = Path("HQ-3 Sensor.settings.txt");
  WriteRaw(path, "the settings of the sensor before");
  EXPECT_LT(DPSaveInfo(*session_, path.c_str()), 0);
  EXPECT_FALSE(session_->settingsCaptured);
  EXPECT_EQ(ReadWholeFile(path), "the settings of the sensor before");
  // Cleanup only: the test has its verdict.
  (void)DSClose(session_->port);
}

}  // namespace
