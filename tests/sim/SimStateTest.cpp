// The simulator keeps a sensor between runs: flash, settings and loader state in its state file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "FileText.h"
#include "JsonBytes.h"
#include "Options.h"
#include "Report.h"
#include "SimHarness.h"
#include "SimLine.h"

namespace {

// Gives each test its own temporary folder and state file path, so no run sees another test's
// sensor.
class SimStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    char dir[] = "/tmp/corvsim-state-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    statePath_ = dir_ + "/sensor.json";
  }
  void TearDown() override {
    // The file goes first because rmdir only removes an empty folder.
    std::remove(statePath_.c_str());
    ::rmdir(dir_.c_str());
  }

  std::string dir_;
  std::string statePath_;
};

// The first run stops mid-update, after one erase and one word and before any vectors; the second
// run, on the same state file, must find the address, loader state, flash and CRC as they were.
TEST_F(SimStateTest, InterruptedUpdateIsFoundAgainByTheNextRun) {
  corvsim::SimConfig config;
  config.statePath = statePath_;
  uint16_t crcBefore = 0;
  {
    auto sim = simharness::StartSimulator(config);
    ASSERT_NE(sim, nullptr);
    SimLine line(sim->PortPath());
    ASSERT_TRUE(line.ok());
    line.Send("[");
    EXPECT_EQ(line.Ask("0A7!", '\r'), "7\r");
    ASSERT_TRUE(StartLoader(line));
    EXPECT_EQ(line.Frame('X', "8000"), "+\r");
    EXPECT_EQ(line.Frame('@', "8000"), "+\r");
    // Word 0x3412 is stored low byte first, 0x12 at 0x8000 and 0x34 at 0x8001, and moves the write
    // address to 0x8002.
    EXPECT_EQ(line.Frame('W', "3412"), "+\r");
    crcBefore = sim->Report().crcComputed;
    sim->Stop();
  }
  auto sim = simharness::StartSimulator(config);
  ASSERT_NE(sim, nullptr);
  corvsim::SimReport report = sim->Report();
  EXPECT_EQ(report.address, '7');
  EXPECT_EQ(report.loader, "connected");
  EXPECT_EQ(report.crcComputed, crcBefore);
  EXPECT_FALSE(report.crcMatches);
  sim->WithModel([](corvsim::Model& m) {
    EXPECT_EQ(m.flash.Read(0x8000), 0x12);
    EXPECT_EQ(m.flash.Read(0x8001), 0x34);
    EXPECT_EQ(m.sensor.loader().writeAddress(), 0x8002u);
  });
  // The new run starts in command mode and meets the loader already active behind the bridge.
  SimLine line(sim->PortPath());
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line.Ask("get -ver\r", '>'), "\r\nNTB 1.23\r\n>");
  line.Send("]");
  // A connected loader answers a bare carriage return with "?\r", where a waiting one would answer
  // "$".
  EXPECT_EQ(line.Ask("\r", '\r'), "?\r");
}

// All but the vectors are written in the first run, which leaves its block with no explicit Stop;
// the second run sends only the vectors, so "Code Good" depends on what the first run wrote, the
// top segment included, coming back from the state file.
TEST_F(SimStateTest, TopSegmentGatheredBeforeVectorsSurvivesARestart) {
  corvsim::SimConfig config;
  config.statePath = statePath_;
  TestImage image = MakeTestImage(5);
  {
    auto sim = simharness::StartSimulator(config);
    ASSERT_NE(sim, nullptr);
    SimLine line(sim->PortPath());
    ASSERT_TRUE(StartLoader(line));
    ProgramOptions noVectors;
    noVectors.sendVectors = false;
    std::string failure;
    ASSERT_TRUE(ProgramImage(line, image, noVectors, &failure)) << failure;
  }
  auto sim = simharness::StartSimulator(config);
  ASSERT_NE(sim, nullptr);
  SimLine line(sim->PortPath());
  line.Send("]");
  std::string words;
  char buf[8];
  // Hex4 sits in SimLine.cpp's anonymous namespace, so the 64 hex digits ProgramImage would send
  // are built again here.
  for (uint16_t v : image.vectors) {
    std::snprintf(buf, sizeof buf, "%04X", v);
    words += buf;
  }
  EXPECT_EQ(line.Frame('V', words), "+");
  line.Send("[");
  EXPECT_EQ(line.Ask("?post!", '\r'), "0Code Good\r");
}

// The fault and the address are set only in this first configuration; the second run starts from
// defaults and must still get both from the file.
TEST_F(SimStateTest, FreshSensorIsWrittenOutAndReadBackUnchanged) {
  corvsim::SimConfig config;
  config.statePath = statePath_;
  config.sensor.address = 'b';
  config.faults.corruptCode = true;
  uint16_t crc = 0;
  {
    auto sim = simharness::StartSimulator(config);
    ASSERT_NE(sim, nullptr);
    crc = sim->Report().crcComputed;
  }
  // The first run, already destroyed, must have left a readable file behind.
  ASSERT_EQ(::access(statePath_.c_str(), R_OK), 0);
  // The file, not the configuration, decides what the next run's sensor holds.
  corvsim::SimConfig other;
  other.statePath = statePath_;
  auto sim = simharness::StartSimulator(other);
  ASSERT_NE(sim, nullptr);
  corvsim::SimReport report = sim->Report();
  EXPECT_EQ(report.address, 'b');
  EXPECT_EQ(report.crcComputed, crc);
  EXPECT_FALSE(report.crcMatches);
}

// A state file as earlier simulators wrote it: one-space indent, bytes outside printable ASCII as
// upper-case \u00XX, every number an integer. It must still load, byte for byte.
TEST_F(SimStateTest, StateFileOfAnEarlierSimulatorStillLoads) {
  // The temporary stream writes and closes at the end of this statement, so the file is complete
  // before the simulator reads it.
  std::ofstream(statePath_, std::ios::trunc) << R"({
 "format": "corvsim-state",
 "version": 1,
 "sensor": {
  "address": "5",
  "type": "p",
  "version": 391,
  "serialNumber": "HQ3-\u00E9\u007F\u0001",
  "calibrationX4": "0.500 -1.000000e+03 \"q\" \\ 7.0",
  "calibrationXa": ""
 },
 "loader": {
  "state": "waiting",
  "writeAddress": 32770,
  "top": "A1B2"
 },
 "flash": [
  {
   "address": 32768,
   "data": "0102030405060708090A0B0C0D0E0F10"
  }
 ]
}
)";
  corvsim::SimConfig config;
  config.statePath = statePath_;
  auto sim = simharness::StartSimulator(config);
  ASSERT_NE(sim, nullptr);
  corvsim::SimReport report = sim->Report();
  EXPECT_EQ(report.address, '5');
  EXPECT_EQ(report.version, 391);
  EXPECT_EQ(report.serialNumber, std::string("HQ3-\xE9\x7F\x01"));
  EXPECT_EQ(report.calibrationX4, "0.500 -1.000000e+03 \"q\" \\ 7.0");
  EXPECT_EQ(report.loader, "waiting");
  sim->WithModel([](corvsim::Model& m) {
    // The 16 bytes at 32768 (0x8000) fill 0x8000 to 0x800F; 0x8010 stays erased at 0xFF.
    EXPECT_EQ(m.flash.Read(0x8000), 0x01);
    EXPECT_EQ(m.flash.Read(0x800F), 0x10);
    EXPECT_EQ(m.flash.Read(0x8010), 0xFF);
    // writeAddress 32770 is 0x8002; the top text "A1B2" gives bytes 0xA1, 0xB2, followed by 0xFF.
    EXPECT_EQ(m.sensor.loader().writeAddress(), 0x8002u);
    const std::vector<uint8_t>& top = m.sensor.loader().topBuffer();
    // Keeps a short buffer from being indexed below; the test fails here instead.
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(top[0], 0xA1);
    EXPECT_EQ(top[1], 0xB2);
    EXPECT_EQ(top[2], 0xFF);
  });
}

// Whatever bytes a host stored in the sensor (any encoding or none) come back from the state file
// and through the report unchanged.
TEST_F(SimStateTest, StoredBytesSurviveTheStateFileAndTheReport) {
  std::string everyByte;
  // Every byte value except zero, 255 in all.
  for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
  corvsim::SimConfig config;
  config.statePath = statePath_;
  {
    auto sim = simharness::StartSimulator(config);
    ASSERT_NE(sim, nullptr);
    // The settings are changed straight in the model and then written with SaveState, not sent
    // over the line.
    sim->WithModel([&](corvsim::Model& m) {
      m.sensor.settings().serialNumber = everyByte;
      m.sensor.settings().calibrationXa = "\xC3\xA9 and \xE9";  // UTF-8 and Latin-1 side by side
    });
    std::string error;
    ASSERT_TRUE(sim->SaveState(&error)) << error;
    corvsim::JsonValue json;
    // The report's JSON form must round-trip too: parsed back into a SimReport it gives the same
    // bytes.
    ASSERT_TRUE(corvsim::ParseJson(sim->ReportJson(), &json, &error)) << error;
    corvsim::SimReport report;
    ASSERT_TRUE(corvsim::ReportFromJson(json, &report));
    EXPECT_EQ(report.serialNumber, everyByte);
    EXPECT_EQ(report.calibrationXa, "\xC3\xA9 and \xE9");
  }
  const std::string text = ReadWholeFile(statePath_);
  // Bytes of 0x80 and up have to be escaped, so every byte of the saved file must be below 0x80.
  for (unsigned char c : text) EXPECT_LT(c, 0x80) << "the file is plain ASCII";
  auto sim = simharness::StartSimulator(config);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->Report().serialNumber, everyByte);
  EXPECT_EQ(sim->Report().calibrationXa, "\xC3\xA9 and \xE9");
}

TEST_F(SimStateTest, UnreadableStateFileStopsTheStartWithItsName) {
  // One text each: not JSON, a wrong format name, an empty address, an unknown loader state, a
  // flash block at 0xFFFF whose two bytes reach past it, a top-level array, members of the wrong
  // kinds, and a raw 0xE9 byte inside a string.
  const char* broken[] = {
      "not json",
      R"({"format":"something else","version":1})",
      R"({"format":"corvsim-state","version":1,"sensor":{"address":"","type":"p","version":388},)"
      R"("loader":{"state":"off","top":""},"flash":[]})",
      R"({"format":"corvsim-state","version":1,"sensor":{"address":"0","type":"p","version":388},)"
      R"("loader":{"state":"dancing","top":""},"flash":[]})",
      R"({"format":"corvsim-state","version":1,"sensor":{"address":"0","type":"p","version":388},)"
      R"("loader":{"state":"off","top":""},"flash":[{"address":65535,"data":"0000"}]})",
      R"([1, 2, 3])",
      R"({"format":"corvsim-state","version":1,"sensor":"5","loader":[],"flash":{}})",
      "{\"format\":\"corvsim-state\",\"version\":1,\"sensor\":{\"address\":\"\xE9\"}}",
  };
  for (const char* text : broken) {
    std::ofstream(statePath_, std::ios::trunc) << text;
    corvsim::SimConfig config;
    config.statePath = statePath_;
    // A Simulator built here and started by hand, so the error text of Start can be checked: each
    // refusal must name the state file.
    corvsim::Simulator sim(config);
    std::string error;
    EXPECT_FALSE(sim.Start(&error)) << text;
    EXPECT_NE(error.find(statePath_), std::string::npos) << error;
  }
}

}  // namespace
