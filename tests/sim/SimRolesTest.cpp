// Each role of the simulator answering through the product's serial driver: the communication
// device in command mode, the SDI-12 sensor behind its relay, and the sensor's loader.
#include <gtest/gtest.h>

#include "SimLineFixture.h"

namespace {

class SimRolesTest : public SimLineFixture {
 protected:
  void SetUp() override { Start(corvsim::SimConfig{}); }
};

TEST_F(SimRolesTest, CommandModeAnswersEndWithThePrompt) {
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"get -ver\r", "\r\nNTB 1.23\r\n>"},
      {"get -hver\r", "\r\nB\r\n>"},
      {"get -batt\r", "\r87\r\n>"},
      {"set -baud 0\r", "\r\nOK\r\n>"},
      {"logout\r", "\r\nOK\r\n>"},
      {"get -foo\r", "\r\nERROR\r\n>"},
      {"set -baud 9\r", "\r\nERROR\r\n>"},
      {"\r", "\r\n>"},
  };
  for (const Case& c : cases) EXPECT_EQ(line().Ask(c.command, '>'), c.answer) << c.command;
}

TEST_F(SimRolesTest, ConfiguredDeviceAnswersAndBaudChange) {
  corvsim::SimConfig config;
  config.device.versionText = "JD 1.22";
  config.device.hardwareRevision = "A";
  config.device.batteryPercent = 9;
  config.device.unknownAnswer = "?";
  Start(config);
  EXPECT_EQ(line().Ask("get -ver\r", '>'), "\r\nJD 1.22\r\n>");
  EXPECT_EQ(line().Ask("get -hver\r", '>'), "\r\nA\r\n>");
  EXPECT_EQ(line().Ask("get -batt\r", '>'), "\r9\r\n>");
  EXPECT_EQ(line().Ask("what\r", '>'), "\r\n?\r\n>");
  EXPECT_EQ(line().Ask("set -baud 3\r", '>'), "\r\nOK\r\n>");
  EXPECT_EQ(sim_->Report().lineRate, 57600u);
}

TEST_F(SimRolesTest, SensorAnswersThroughTheRelay) {
  line().Send("[");
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"|?!", "0\r"},
      {"|?I!", "013CORVANE HQ-3  388001\r"},
      {"|?X8!", "0p\r"},
      {"|?X#!", "0 HQ3-104711\r"},
      {"|?X4!", "0 0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0\r"},
      {"|?Xa!", "0\r"},
      {"|0I!", "013CORVANE HQ-3  388001\r"},
      {"|?post!", "0Code Good\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(line().Ask(c.command, '\r'), c.answer) << c.command;
  // The version field sits at positions 17 to 19 of the identification.
  EXPECT_EQ(line().Ask("?I!", '\r').substr(17, 3), "388");
}

TEST_F(SimRolesTest, SensorStoresWhatTheSetCommandsSend) {
  line().Send("[");
  EXPECT_EQ(line().Ask("?X51.5 +0 +0!", '\r'), "0OK\r");
  EXPECT_EQ(line().Ask("?Xb1 1.39619 2.03054!", '\r'), "0OK\r");
  EXPECT_EQ(line().Ask("?X#SN-77!", '\r'), "0OK\r");
  EXPECT_EQ(line().Ask("?X9 z!", '\r'), "0OK\r");
  EXPECT_EQ(line().Ask("?X4!", '\r'), "0 1.5 +0 +0\r");
  EXPECT_EQ(line().Ask("?Xa!", '\r'), "0 1 1.39619 2.03054\r");
  EXPECT_EQ(line().Ask("?X#!", '\r'), "0 SN-77\r");
  EXPECT_EQ(line().Ask("?X8!", '\r'), "0z\r");

  // A new address answers under it; the old one is no longer heard.
  EXPECT_EQ(line().Ask("0A3!", '\r'), "3\r");
  EXPECT_EQ(line().Ask("0I!", '\r', 300), "");
  EXPECT_EQ(line().Ask("?!", '\r'), "3\r");
  corvsim::SimReport report = sim_->Report();
  EXPECT_EQ(report.address, '3');
  EXPECT_EQ(report.calibrationX4, "1.5 +0 +0");
  EXPECT_EQ(report.serialNumber, "SN-77");
  EXPECT_EQ(report.type, 'z');
}

TEST_F(SimRolesTest, SensorWithoutSerialNumberAnswersAddressOnly) {
  corvsim::SimConfig config;
  config.sensor.serialNumber.clear();
  config.sensor.address = '5';
  Start(config);
  line().Send("[");
  EXPECT_EQ(line().Ask("?X#!", '\r'), "5\r");
  EXPECT_EQ(line().Ask("0X#!", '\r', 300), "");  // not its address
  EXPECT_EQ(line().Ask("?Q!", '\r', 300), "");    // unknown: silent, as on the bus
}

TEST_F(SimRolesTest, LoaderHandshakeAndFrameChecks) {
  line().Send("]");
  EXPECT_EQ(line().Ask("\r", '$', 300), "");  // the application does not listen on the loader line
  line().Send("[");
  EXPECT_EQ(line().Ask("?B!", '\r'), "0\r");
  EXPECT_EQ(line().Ask("?!", '\r', 300), "");  // the loader does not speak SDI-12
  line().Send("]");
  EXPECT_EQ(line().Ask("\r", '$'), "$");
  EXPECT_EQ(line().Ask("P", '#'), "#");
  EXPECT_EQ(line().Ask("\r", '\r'), "?\r");
  EXPECT_EQ(line().Ask("X8000.014F\r", '\r'), "-\r");  // wrong checksum
  EXPECT_EQ(line().Ask("X8000\r", '\r'), "-\r");       // no checksum at all
  EXPECT_EQ(line().Frame('X', "8000"), "+\r");
  EXPECT_EQ(line().Frame('Q', ""), "?\r");
  EXPECT_EQ(line().Frame('X', "FA00"), "-\r");  // the loader's own flash
  EXPECT_EQ(line().Frame('X', "FE00"), "-\r");  // the vector segment is the loader's to manage
  EXPECT_EQ(line().Frame('@', "FBFE"), "+\r");
  EXPECT_EQ(line().Frame('W', "0000"), "-\r");  // writing there is refused
  EXPECT_EQ(line().Frame('@', "8000"), "+\r");
  EXPECT_EQ(line().Frame('W', "120F"), "+\r");
  EXPECT_EQ(line().Frame('W', "12"), "-\r");    // not whole words
  EXPECT_EQ(line().Frame('V', "FFFF"), "-\r");  // not 16 vectors

  corvsim::SimReport report = sim_->Report();
  EXPECT_EQ(report.loader, "connected");
  EXPECT_EQ(report.badFrames, 2u);
  // Words are sent high byte first and stored low byte first; the address advanced by the block.
  sim_->WithModel([](corvsim::Model& m) {
    EXPECT_EQ(m.flash.Read(0x8000), 0x0F);
    EXPECT_EQ(m.flash.Read(0x8001), 0x12);
    EXPECT_EQ(m.sensor.loader().writeAddress(), 0x8002u);
  });
}

TEST_F(SimRolesTest, FullProgrammingRunEndsWithGoodCodeAndBlankSettings) {
  ASSERT_TRUE(StartLoader(line()));
  TestImage image = MakeTestImage(7);
  std::string failure;
  ASSERT_TRUE(ProgramImage(line(), image, {}, &failure)) << failure;
  // The sensor restarted into its new code: it answers SDI-12 again, with what blank
  // information memory holds, and its self-check passes.
  line().Send("[");
  EXPECT_EQ(line().Ask("?post!", '\r'), "0Code Good\r");
  EXPECT_EQ(line().Ask("?X4!", '\r'), "0\r");
  EXPECT_EQ(line().Ask("?X#!", '\r'), "0\r");

  corvsim::SimReport report = sim_->Report();
  EXPECT_EQ(report.loader, "off");
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.segmentsErased, 3u + 61u);
  EXPECT_EQ(report.restarts, 1u);
  sim_->WithModel([&image](corvsim::Model& m) {
    for (uint32_t a : {0x8000u, 0x8BFFu, 0xFE00u, 0xFE7Fu, 0xFFDEu, 0xFFDFu, 0xFFFEu, 0xFFFFu}) {
      EXPECT_EQ(m.flash.Read(a), image.bytes[a]) << std::hex << a;
    }
  });
}

TEST_F(SimRolesTest, WriteWithoutEraseIsCaughtBySelfCheck) {
  ASSERT_TRUE(StartLoader(line()));
  ProgramOptions noErase;
  noErase.eraseMain = false;
  std::string failure;
  ASSERT_TRUE(ProgramImage(line(), MakeTestImage(9), noErase, &failure)) << failure;
  line().Send("[");
  EXPECT_EQ(line().Ask("?post!", '\r'), "0Code Corrupt\r");
  EXPECT_FALSE(sim_->Report().crcMatches);
}

TEST_F(SimRolesTest, WrongWordOrderIsCaughtBySelfCheck) {
  ASSERT_TRUE(StartLoader(line()));
  TestImage image = MakeTestImage(11);
  TestImage swapped = image;
  for (uint32_t a = 0x8000; a < 0x10000; a += 2) std::swap(swapped.bytes[a], swapped.bytes[a + 1]);
  std::string failure;
  ASSERT_TRUE(ProgramImage(line(), swapped, {}, &failure)) << failure;
  line().Send("[");
  EXPECT_EQ(line().Ask("?post!", '\r'), "0Code Corrupt\r");
}

TEST_F(SimRolesTest, HangUpReturnsToCommandModeButTheLoaderKeepsRunning) {
  ASSERT_TRUE(StartLoader(line()));
  EXPECT_EQ(sim_->Report().mode, "loader-bridge");
  line_.reset();  // the host closes the port: DTR drops
  for (int i = 0; i < 100 && sim_->Report().hangups == 0; ++i) DelayMs(10);
  corvsim::SimReport report = sim_->Report();
  EXPECT_EQ(report.hangups, 1u);
  EXPECT_EQ(report.mode, "command");
  EXPECT_EQ(report.loader, "connected");

  line_ = std::make_unique<SimLine>(sim_->PortPath());
  ASSERT_TRUE(line().ok());
  EXPECT_EQ(line().Ask("get -ver\r", '>'), "\r\nNTB 1.23\r\n>");
  line().Send("]");
  EXPECT_EQ(line().Ask("\r", '\r'), "?\r");  // what a host resuming an interrupted update meets
}

TEST_F(SimRolesTest, WaitingLoaderGivesUpWhenTheBridgeIsLeftButAConnectedOneStays) {
  line().Send("[");
  EXPECT_EQ(line().Ask("?B!", '\r'), "0\r");
  line().Send("]");
  EXPECT_EQ(line().Ask("\r", '$'), "$");
  line().Send("`");
  line().Send("[");
  EXPECT_EQ(line().Ask("?!", '\r'), "0\r");  // back in its application

  ASSERT_TRUE(StartLoader(line()));
  line().Send("`");
  line().Send("]");
  EXPECT_EQ(line().Ask("\r", '\r'), "?\r");
}

TEST_F(SimRolesTest, CloseAndReopenWhileTheDeviceIsBusyIsAHangUpAndTheOldAnswerIsLost) {
  corvsim::SimConfig config;
  config.faults.slowAnswerMs = 600;
  Start(config);
  line().Send("[");
  line().Send("?I!");
  DelayMs(150);      // taken in; the answer is due in 600 ms
  line_.reset();     // DTR drops while the device works...
  line_ = std::make_unique<SimLine>(sim_->PortPath());  // ...and is back before it is done
  ASSERT_TRUE(line().ok());
  EXPECT_EQ(line().Ask("get -ver\r", '>', 3000), "\r\nNTB 1.23\r\n>");
  corvsim::SimReport report = sim_->Report();
  EXPECT_EQ(report.hangups, 1u);
  EXPECT_EQ(report.mode, "command");
}

TEST_F(SimRolesTest, NoLoaderAnswersNoBsl) {
  corvsim::SimConfig config;
  config.sensor.hasLoader = false;
  Start(config);
  line().Send("[");
  EXPECT_EQ(line().Ask("?B!", '\r'), "0No BSL\r");
  EXPECT_EQ(sim_->Report().loader, "off");
}

}  // namespace
