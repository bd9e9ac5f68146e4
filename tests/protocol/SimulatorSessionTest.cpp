// The session and the bridge against the device simulator: a whole connect, battery, settings
// read and write-back, loader start and firmware check, and the simulator's faults.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ProtocolFixture.h"
#include "SimHarness.h"
#include "common/CorvCodes.h"
#include "protocol/DPSession.h"
#include "serial/Timing.h"

using namespace corv;

namespace {

class SimulatorSessionTest : public ProtocolFixture {
 protected:
  // Each call starts a fresh simulator from config and a new session that logs to the fixture's
  // log. Called again in a loop, it replaces both.
  void Start(const corvsim::SimConfig& config = {}) {
    sim = simharness::StartSimulator(config);
    ASSERT_NE(sim, nullptr);
    session = std::make_unique<DPSession>(log.get());
  }

  // The identity the device reported lands in found; the result is a Corv code such as kOk.
  int32_t Connect() { return DPConnect(*session, sim->PortPath().c_str(), 2, 3, &found); }

  // Puts the communication device into its SDI-12 bridge.
  void EnterBridge() {
    // One byte, '[', is the whole request and must be written in full. The pause comes before any
    // bridged command is sent.
    uint32_t written = 0;
    ASSERT_EQ(DSWrite(session->port, "[", 1, &written), 1);
    DelayMs(100);
  }

  std::unique_ptr<corvsim::Simulator> sim;
  std::unique_ptr<DPSession> session;
  // Filled by DPConnect in Connect.
  DeviceIdentity found{};
};

TEST_F(SimulatorSessionTest, DeviceLeftInABridgeIsTakenBackToCommandMode) {
  // Devices that do not watch DTR, left by an earlier host in either bridge.
  const struct {
    const char* name;
    char bridge;
    corvsim::LoaderState loader;
  } cases[] = {
      {"loader bridge, loader connected", ']', corvsim::LoaderState::Connected},
      {"loader bridge, loader waiting", ']', corvsim::LoaderState::Waiting},
      {"SDI-12 relay", '[', corvsim::LoaderState::Off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    corvsim::SimConfig config;
    config.device.startBridge = c.bridge;
    config.device.ignoreDtr = true;
    config.sensor.loader = c.loader;
    Start(config);
    EXPECT_EQ(Connect(), kOk);
    EXPECT_EQ(session->deviceType, kTypeNTB);
    const corvsim::SimReport report = sim->Report();
    EXPECT_EQ(report.mode, "command");
    // A connected loader stays for the update to resume; a waiting one gave up.
    EXPECT_EQ(report.loader, c.loader == corvsim::LoaderState::Connected ? "connected" : "off");
    (void)DPLogout(*session, false);  // closing the port; nothing to check here
    // The session goes before the simulator, so the port is closed while its other end still
    // exists.
    session.reset();
    sim.reset();
  }
}

TEST_F(SimulatorSessionTest, ConnectBatteryAndLogout) {
  // Both families answer "1.23", which the session keeps as firmware number 123; the battery
  // percent comes back unchanged.
  const struct {
    const char* version;
    uint8_t type;
    int battery;
  } cases[] = {{"NTB 1.23", kTypeNTB, 87}, {"JD 1.23", kTypeDialMate, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    corvsim::SimConfig config;
    config.device.versionText = c.version;
    config.device.batteryPercent = c.battery;
    Start(config);
    ASSERT_EQ(Connect(), kOk);
    EXPECT_EQ(session->deviceType, c.type);
    EXPECT_EQ(session->loggerSettings.firmwareNumber, 123u);
    int32_t percent = 0;
    EXPECT_EQ(DPCheckBattery(*session, &percent), kOk);
    EXPECT_EQ(percent, c.battery);
    EXPECT_EQ(DPLogout(*session, true), kOk);
    EXPECT_FALSE(session->port.IsOpen());
    // Closing the port on logout counts as at least one hang-up at the simulator.
    EXPECT_GE(sim->Report().hangups, 1u);
  }
}

TEST_F(SimulatorSessionTest, DeviceFaults) {
  // Each fault is set by a captureless lambda, converted to a plain function pointer. All four
  // refuse the connection as a wrong device version, "TQ30 1.02" included.
  const struct {
    const char* name;
    void (*setup)(corvsim::SimConfig&);
    int32_t result;
  } cases[] = {
      {"echoed commands", [](corvsim::SimConfig& c) { c.faults.echo = true; }, kErrWrongDeviceVersion},
      {"prompt only", [](corvsim::SimConfig& c) { c.faults.promptOnly = true; }, kErrWrongDeviceVersion},
      {"unknown device", [](corvsim::SimConfig& c) { c.device.versionText = "ZZ9 1.00"; }, kErrWrongDeviceVersion},
      {"old firmware", [](corvsim::SimConfig& c) { c.device.versionText = "TQ30 1.02"; }, kErrWrongDeviceVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    corvsim::SimConfig config;
    c.setup(config);
    Start(config);
    EXPECT_EQ(Connect(), c.result);
    // Cleanup only: the test has its verdict.
    (void)DPLogout(*session, false);
  }
}

TEST_F(SimulatorSessionTest, BatteryAnsweredWithError) {
  corvsim::SimConfig config;
  // The simulator answers "get -batt" with an error, so percent must be set to -1 rather than left
  // at 0.
  config.faults.commands.push_back({corvsim::FaultKind::ErrorAnswer, "get -batt", 0});
  Start(config);
  ASSERT_EQ(Connect(), kOk);
  int32_t percent = 0;
  EXPECT_EQ(DPCheckBattery(*session, &percent), kErrDeviceError);
  EXPECT_EQ(percent, -1);
}

// Settings are read into sdi, then the sensor's serial number and calibration are erased. The
// write-back must restore them from what sdi holds.
TEST_F(SimulatorSessionTest, SettingsSurviveAnErasedSensor) {
  Start();
  ASSERT_EQ(Connect(), kOk);
  EnterBridge();
  CorvSDI12& sdi = *session->sdiBridge;
  ASSERT_EQ(SDIGetSensorSettings(sdi), kOk);
  EXPECT_EQ(sdi.address, '0');
  EXPECT_EQ(sdi.sensorType, 'p');
  EXPECT_EQ(sdi.version, 388);
  EXPECT_STREQ(sdi.serialNumber, "HQ3-104711");
  EXPECT_STREQ(sdi.calibrationX4, "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0");

  // The sensor as new firmware finds it; the bridge writes back what it read.
  sim->WithModel([](corvsim::Model& m) {
    m.sensor.settings().serialNumber.clear();
    m.sensor.settings().calibrationX4.clear();
  });
  EXPECT_EQ(SDISetSensorSettings(sdi), kOk);
  EXPECT_EQ(SDISetSensorType(sdi, 'p'), kOk);
  EXPECT_EQ(SDICheckBinary(sdi), kOk);
  const corvsim::SimReport report = sim->Report();
  EXPECT_EQ(report.serialNumber, "HQ3-104711");
  EXPECT_EQ(report.calibrationX4, "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0");
  EXPECT_EQ(report.address, '0');
}

TEST_F(SimulatorSessionTest, SevenQaCalibrationKeepsItsExponents) {
  corvsim::SimConfig config;
  config.sensor.type = 'z';
  config.sensor.model = "7QA";
  // The -1 fields come back as "+0" while the mantissas keep their e notation. The empty Xa in the
  // config still reads back as the five values below.
  config.sensor.calibrationX4 = "1.5e-1 -1 2.5e-1 -1";
  config.sensor.calibrationXa = "";
  Start(config);
  ASSERT_EQ(Connect(), kOk);
  EnterBridge();
  CorvSDI12& sdi = *session->sdiBridge;
  ASSERT_EQ(SDIGetSensorSettings(sdi), kOk);
  EXPECT_EQ(sdi.sensorType, 'z');
  EXPECT_STREQ(sdi.calibrationX4, "1.5e-1 +0 2.5e-1 +0");
  EXPECT_STREQ(sdi.calibrationXa, "1 1.39619 2.03054 2.54573 2.9907");

  // With nullptr, what sdi holds is written back; the simulator then reports both strings exactly
  // as they were read.
  EXPECT_EQ(SDISetSensorCalibration(sdi, nullptr), kOk);
  EXPECT_EQ(sim->Report().calibrationX4, "1.5e-1 +0 2.5e-1 +0");
  EXPECT_EQ(sim->Report().calibrationXa, "1 1.39619 2.03054 2.54573 2.9907");
}

TEST_F(SimulatorSessionTest, LoaderStart) {
  for (bool hasLoader : {false, true}) {
    SCOPED_TRACE(hasLoader);
    corvsim::SimConfig config;
    config.sensor.hasLoader = hasLoader;
    Start(config);
    ASSERT_EQ(Connect(), kOk);
    EnterBridge();
    // Without a loader the start fails with kErrNoLoader and the simulator's loader stays off.
    // With one, the loader is no longer off afterwards.
    EXPECT_EQ(SDIInvokeCorvBSL(*session->sdiBridge), hasLoader ? kOk : kErrNoLoader);
    EXPECT_EQ(sim->Report().loader == "off", !hasLoader);
    // Cleanup only: the test has its verdict.
    (void)DPLogout(*session, false);
  }
}

TEST_F(SimulatorSessionTest, SensorThatNeverAnswersEndsWithNoAnswer) {
  corvsim::SimConfig config;
  config.faults.commands.push_back({corvsim::FaultKind::NoAnswer, "?post!", 0});
  Start(config);
  ASSERT_EQ(Connect(), kOk);
  EnterBridge();
  CorvSDI12& sdi = *session->sdiBridge;
  // Two tries of 300 ms keep the wait short. The sensor never answers "?post!", so every try runs
  // out.
  sdi.tries = 2;
  sdi.timeoutMs = 300;
  EXPECT_EQ(SDICheckBinary(sdi), kErrNoAnswerAllTries);
  // The log line is matched as written, spelling included.
  EXPECT_NE(LogText().find("SDICheckBinary recieved error -22"), std::string::npos);
}

}  // namespace
