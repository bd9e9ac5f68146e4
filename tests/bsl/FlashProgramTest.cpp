// Erasing and programming flash against the device simulator (its loader reached through the
// communication device's loader bridge), and the erase jump over the loader on a scripted line.
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "BslTestUtil.h"
#include "PtyPeer.h"
#include "SimHarness.h"
#include "bsl/CorvBSLHost.h"
#include "common/CorvCodes.h"
#include "log/CorvLog.h"
#include "serial/CorvSerial.h"
#include "serial/Timing.h"

namespace {

struct ProgressCall {
  uint32_t total;
  uint32_t done;
  int phase;
  char letter;
  bool operator==(const ProgressCall& other) const {
    return std::tie(total, done, phase, letter) == std::tie(other.total, other.done, other.phase, other.letter);
  }
};

std::ostream& operator<<(std::ostream& out, const ProgressCall& call) {
  return out << "(" << call.total << ", " << call.done << ", " << call.phase << ", " << call.letter << ")";
}

class FlashTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }

  // A sensor whose loader is already connected, reached through the loader bridge.
  void Start(const std::function<void(corvsim::SimConfig&)>& configure = {}) {
    corvsim::SimConfig config;
    config.sensor.loader = corvsim::LoaderState::Connected;
    if (configure) configure(config);
    sim = simharness::StartSimulator(config);
    ASSERT_NE(sim, nullptr);
    logPath = dir.File("log.txt");
    log = std::make_unique<CorvLog>(logPath.c_str(), kLogSerial);
    host = std::make_unique<CorvBSLHost>(log.get());
    channel = std::make_unique<CorvSerial>(log.get());
    ASSERT_EQ(DSOpen(*channel, sim->PortPath().c_str(), 9600), corv::kOk);
    uint32_t written = 0;
    ASSERT_EQ(DSWrite(*channel, "]", 1, &written), 1);
    ASSERT_EQ(BSLHandOff(*host, *channel, false, 3), corv::kOk);
    host->progressReport = [this](uint32_t total, uint32_t done, int phase, char letter) {
      calls.push_back({total, done, phase, letter});
      return cancelAtCall == 0 || calls.size() < cancelAtCall;
    };
  }
  void TearDown() override {
    host.reset();
    channel.reset();
    sim.reset();
  }

  // Loader frames the simulator received, without their checksum ("X8000", "W[512]", "@8000").
  std::vector<std::string> Frames(char letter = 0) const {
    std::vector<std::string> frames;
    for (const std::string& command : sim->Report().commands) {
      if (command.rfind("bsl ", 0) != 0) continue;
      std::string frame = command.substr(4);
      const size_t point = frame.rfind('.');
      if (point != std::string::npos) frame.resize(point);
      if (letter == 0 || frame[0] == letter) frames.push_back(frame);
    }
    return frames;
  }
  std::string Log() const { return ReadWholeFile(logPath); }
  size_t Count(const std::string& text) const {
    const std::string log = Log();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  // The sensor's own verdict, asked over the SDI-12 bridge once the host has let go of the port.
  std::string PostAnswer() {
    // Only gives the port back; the answer below is what counts.
    (void)BSLRelease(*host);
    uint32_t written = 0;
    EXPECT_EQ(DSWrite(*channel, "[", 1, &written), 1);
    DelayMs(100);
    // Stale bytes only.
    (void)DSPurge(*channel, 1);
    EXPECT_EQ(DSWrite(*channel, "?post!", 6, &written), 6);
    EXPECT_EQ(DSWait(*channel, 3000, '\r'), '\r');
    char answer[64] = {};
    uint32_t count = 0;
    // What came is the answer; nothing read is an empty one.
    (void)DSRead(*channel, answer, sizeof answer - 1, &count);
    return std::string(answer, count);
  }

  bsltest::ScratchDir dir;
  std::unique_ptr<corvsim::Simulator> sim;
  std::string logPath;
  std::unique_ptr<CorvLog> log;
  std::unique_ptr<CorvBSLHost> host;
  std::unique_ptr<CorvSerial> channel;
  std::vector<ProgressCall> calls;
  size_t cancelAtCall = 0;  // the report returns false at this call (0: never)
};

TEST_F(FlashTest, InfoMemoryErasesItsThreeSegments) {
  Start();
  EXPECT_GT(BSLEraseINFO(*host, 0x1000, 3, 64, false), 0);
  EXPECT_EQ(Frames(), (std::vector<std::string>{"X1000", "X1040", "X1080"}));
  EXPECT_EQ(Count("BSLEraseINFO successful: 3 segments @ 1000 ("), 1u);
}

TEST_F(FlashTest, MainFlashErasesEverySegmentUpToTheLoader) {
  Start();
  host->progress = true;
  EXPECT_GT(BSLEraseFlash(*host, 0x8000, 0xF9FF, false), 0);
  const std::vector<std::string> frames = Frames();
  ASSERT_EQ(frames.size(), 61u);
  for (size_t i = 0; i < frames.size(); ++i) {
    char expected[8];
    std::snprintf(expected, sizeof expected, "X%04X", static_cast<unsigned>(0x8000 + 512 * i));
    EXPECT_EQ(frames[i], expected);
  }
  EXPECT_EQ(sim->Report().segmentsErased, 61u);
  // A report before the first and every tenth segment, then the end; 60 is (end - start) / 512.
  const std::vector<ProgressCall> expected = {{60, 0, 1, 'X'},  {60, 10, 1, 'X'}, {60, 20, 1, 'X'},
                                              {60, 30, 1, 'X'}, {60, 40, 1, 'X'}, {60, 50, 1, 'X'},
                                              {60, 60, 1, 'X'}, {60, 60, 2, 'X'}};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(Count("BSLEraseFlash successful: segment 8000 to F9FF ("), 1u);
}

TEST_F(FlashTest, EraseStartInTheLoaderIsRefused) {
  Start();
  EXPECT_EQ(BSLEraseFlash(*host, 0xFA00, 0xFFFF, false), corv::kErrOutOfRange);
  EXPECT_EQ(BSLEraseFlash(*host, 0xFFFF, 0x10400, true), corv::kErrOutOfRange);
  DelayMs(100);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(FlashTest, CancelDuringEraseSendsNothingMore) {
  Start();
  host->progress = true;
  cancelAtCall = 2;
  EXPECT_EQ(BSLEraseFlash(*host, 0x8000, 0xF9FF, false), corv::kErrCancelled);
  DelayMs(300);
  EXPECT_EQ(Frames().size(), 10u);
  ASSERT_EQ(calls.size(), 2u);  // no closing report after a cancel
  EXPECT_EQ(Count("BSLEraseFlash failed with error -40"), 1u);
}

TEST_F(FlashTest, BuiltinImageGoesOutIn123FullBlocksAndTwoShortOnes) {
  Start();
  host->progress = true;
  EXPECT_GT(BSLSendFirmware(*host, false), 0);
  const std::vector<std::string> frames = Frames();
  std::vector<std::string> addresses;
  size_t full = 0;
  std::vector<std::string> shortBlocks;
  for (const std::string& frame : frames) {
    if (frame[0] == '@') addresses.push_back(frame);
    else if (frame == "W[512]") ++full;
    else shortBlocks.push_back(frame);
  }
  EXPECT_EQ(addresses, (std::vector<std::string>{"@8000", "@FE00", "@FFC0"}));
  EXPECT_EQ(full, 123u);
  EXPECT_EQ(shortBlocks, (std::vector<std::string>{"W[384]", "W[64]"}));
  EXPECT_EQ(sim->Report().blocksWritten, 125u);
  EXPECT_EQ(sim->Report().refusedFrames, 0u);

  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), (ProgressCall{63442, 0, 1, 'W'}));
  EXPECT_EQ(calls.back(), (ProgressCall{63442, 63442, 2, 'W'}));
  for (size_t i = 0; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i].done % 512, 0u);
    if (i > 0) {
      EXPECT_GT(calls[i].done, calls[i - 1].done);
    }
  }
  EXPECT_EQ(Count("BSLSendFirmware successful ("), 1u);
}

TEST_F(FlashTest, RefusedBlockIsSentAgainAfterItsAddress) {
  Start([](corvsim::SimConfig& config) { config.faults.refuseFrames = {2}; });  // the first block
  EXPECT_GT(BSLSendFirmware(*host, false), 0);
  const std::vector<std::string> frames = Frames();
  ASSERT_GE(frames.size(), 5u);
  EXPECT_EQ(frames[0], "@8000");
  EXPECT_EQ(frames[1], "W[512]");
  EXPECT_EQ(frames[2], "@8000");
  EXPECT_EQ(frames[3], "W[512]");
  EXPECT_EQ(frames[4], "W[512]");
  EXPECT_EQ(Count("BSLSendAddress (08000) successful"), 2u);
  EXPECT_EQ(sim->Report().refusedFrames, 1u);
  EXPECT_EQ(sim->Report().blocksWritten, 125u);
}

TEST_F(FlashTest, BlockRefusedEveryTimeStopsTheWrite) {
  Start([](corvsim::SimConfig& config) { config.faults.refuseFrames = {2, 4, 6}; });
  EXPECT_EQ(BSLSendFirmware(*host, false), corv::kErrRefused);
  // Three attempts, the address sent again between them, nothing after.
  EXPECT_EQ(Frames(), (std::vector<std::string>{"@8000", "W[512]", "@8000", "W[512]", "@8000", "W[512]"}));
  EXPECT_EQ(Count("BSLSendFirmware failed with error -1"), 1u);
}

TEST_F(FlashTest, FirmwareNeedsAnImageThatBeginsWithAnAddress) {
  Start();
  host->imageText.clear();
  EXPECT_EQ(BSLSendFirmware(*host, false), corv::kErrMissingArgument);
  host->imageText = "0201@08000";
  EXPECT_EQ(BSLSendFirmware(*host, false), corv::kErrOutOfRange);
  DelayMs(100);
  EXPECT_TRUE(Frames().empty());
}

// A four-digit device cannot be given an address above 0xFFFF: cut to four digits, 1FA00 would
// write the loader's flash at FA00. Nothing at all is sent, not even the segments before it.
TEST_F(FlashTest, AddressAboveFourDigitsIsRefusedBeforeAnythingIsSent) {
  Start();
  host->imageText = "@080000201@1FA000403";
  EXPECT_EQ(BSLSendFirmware(*host, false), corv::kErrOutOfRange);
  DelayMs(100);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(FlashTest, VectorsWithoutAcknowledgementStillSucceed) {
  Start([](corvsim::SimConfig& config) {
    config.faults.commands.push_back({corvsim::FaultKind::NoAnswer, "V", 0});
  });
  EXPECT_EQ(BSLSendVectors(*host), 0);
  EXPECT_EQ(Frames('V').size(), 3u);
  EXPECT_EQ(Count("BSLSendVectors with digital sensor didn't hear ACK"), 1u);
  EXPECT_EQ(Count("BSLSendVectors successful"), 1u);
}

TEST_F(FlashTest, FullProgrammingPassesTheSensorsSelfCheck) {
  Start([](corvsim::SimConfig& config) { config.faults.corruptCode = true; });
  EXPECT_GT(BSLEraseINFO(*host, 0x1000, 3, 64, false), 0);
  EXPECT_GT(BSLEraseFlash(*host, 0x8000, 0xF9FF, false), 0);
  EXPECT_GT(BSLSendFirmware(*host, false), 0);
  EXPECT_GT(BSLSendVectors(*host), 0);
  const corvsim::SimReport report = sim->Report();
  EXPECT_EQ(report.vectorWrites, 1u);
  EXPECT_TRUE(report.crcMatches);
  EXPECT_EQ(report.crcStored, report.crcComputed);
  EXPECT_NE(PostAnswer().find("Code Good"), std::string::npos);
}

// Five-digit devices: the erase steps over the loader and the vectors to 0x10000.
TEST(FlashEraseJump, FiveDigitEraseContinuesAbove64K) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Ok());
  CorvSerial channel(nullptr);
  ASSERT_EQ(DSOpen(channel, peer.SlavePath().c_str(), 9600), corv::kOk);
  CorvBSLHost host(nullptr);
  ASSERT_EQ(BSLHandOff(host, channel, false, 3), corv::kOk);
  const char* expected[] = {"X0F000.", "X0F200.", "X0F400.", "X0F600.", "X0F800.", "X10000.", "X10200."};
  std::vector<PtyPeer::Step> script;
  for (const char* frame : expected) script.push_back({frame, "+\r", 0});
  peer.Run(script);
  EXPECT_GT(BSLEraseFlash(host, 0xF000, 0x10400, true), 0);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
  EXPECT_EQ(peer.ReadFor(200).find('X'), std::string::npos);  // nothing after 0x10200
  // Cleanup only: the test has its verdict.
  (void)BSLRelease(host);
}

}  // namespace
