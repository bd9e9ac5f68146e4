// Each requested fault doing what it says, seen from the host's side of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "SimLineFixture.h"

namespace {

using corvsim::CommandFault;
using corvsim::FaultKind;

// Byte positions for the drop and garble faults count from 1 over the whole run. The next incoming
// byte is therefore the count so far plus one.
class SimFaultsTest : public SimLineFixture {
 protected:
  // Number the next byte from the host will have.
  uint64_t NextByteIn() { return sim_->Report().bytesIn + 1; }
};

// A fault with times 1 is spent on its first match, so only the first query goes unanswered within
// 300 ms.
TEST_F(SimFaultsTest, NoAnswerOnceThenAnswersAgain) {
  corvsim::SimConfig config;
  config.faults.commands.push_back(CommandFault{FaultKind::NoAnswer, "get -batt", 1});
  Start(config);
  EXPECT_EQ(line().Ask("get -batt\r", '>', 300), "");
  EXPECT_EQ(line().Ask("get -batt\r", '>'), "\r87\r\n>");
  EXPECT_EQ(sim_->Report().faults.size(), 1u);
}

// times 0 applies the fault to every match in each role: device commands, SDI commands and loader
// frames.
TEST_F(SimFaultsTest, NoAnswerAlwaysCoversEveryRole) {
  corvsim::SimConfig config;
  config.faults.commands.push_back(CommandFault{FaultKind::NoAnswer, "get -ver", 0});
  config.faults.commands.push_back(CommandFault{FaultKind::NoAnswer, "?X4!", 0});
  config.faults.commands.push_back(CommandFault{FaultKind::NoAnswer, "X80", 0});
  Start(config);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(line().Ask("get -ver\r", '>', 200), "");
  // A command outside the match list is still answered while the others stay silent.
  EXPECT_EQ(line().Ask("get -hver\r", '>'), "\r\nB\r\n>");
  line().Send("[");
  EXPECT_EQ(line().Ask("?X4!", '\r', 200), "");
  EXPECT_EQ(line().Ask("?X4!", '\r', 200), "");
  // "?X8!" is not matched by "?X4!" and is answered normally.
  EXPECT_EQ(line().Ask("?X8!", '\r'), "0p\r");
  ASSERT_TRUE(StartLoader(line()));
  // "X80" matches the frame for X8000 but not the one for X9000, which is accepted.
  EXPECT_EQ(line().Frame('X', "8000", 300), "");
  EXPECT_EQ(line().Frame('X', "9000"), "+\r");
}

TEST_F(SimFaultsTest, ErrorAnswersInEachRole) {
  corvsim::SimConfig config;
  config.faults.commands.push_back(CommandFault{FaultKind::ErrorAnswer, "get -batt", 1});
  // With times 2 the next two matches get an error and the third is answered. "?X5" matches the
  // longer "?X51 2!".
  config.faults.commands.push_back(CommandFault{FaultKind::ErrorAnswer, "?X5", 2});
  config.faults.commands.push_back(CommandFault{FaultKind::ErrorAnswer, "W", 1});
  Start(config);
  EXPECT_EQ(line().Ask("get -batt\r", '>'), "\r\nERROR\r\n>");
  EXPECT_EQ(line().Ask("get -batt\r", '>'), "\r87\r\n>");
  line().Send("[");
  // In the SDI role the error text follows the sensor address '0'.
  EXPECT_EQ(line().Ask("?X51 2!", '\r'), "0ERROR\r");
  EXPECT_EQ(line().Ask("?X51 2!", '\r'), "0ERROR\r");
  EXPECT_EQ(line().Ask("?X51 2!", '\r'), "0OK\r");
  ASSERT_TRUE(StartLoader(line()));
  // The address frame does not match "W" and is accepted; only the first write frame is refused.
  EXPECT_EQ(line().Frame('@', "8000"), "+\r");
  EXPECT_EQ(line().Frame('W', "0000"), "-\r");
  EXPECT_EQ(line().Frame('W', "0000"), "+\r");
}

TEST_F(SimFaultsTest, EchoRepeatsTheCommandBeforeTheAnswer) {
  corvsim::SimConfig config;
  config.faults.echo = true;
  Start(config);
  // The echo includes the command's carriage return on the device side; in the SDI bridge the echo
  // is followed straight by the answer.
  EXPECT_EQ(line().Ask("get -ver\r", '>'), "get -ver\r\r\nNTB 1.23\r\n>");
  line().Send("[");
  EXPECT_EQ(line().Ask("?X8!", '\r'), "?X8!0p\r");
}

TEST_F(SimFaultsTest, PromptOnlyAnswersEveryCommandWithItsPrompt) {
  corvsim::SimConfig config;
  config.faults.promptOnly = true;
  Start(config);
  // The command is swallowed and only the CR and prompt come back.
  EXPECT_EQ(line().Ask("get -ver\r", '>'), "\r\r>");
  EXPECT_EQ(line().Ask("get -batt\r", '>'), "\r\r>");
}

TEST_F(SimFaultsTest, CorruptCodeIsHealedByAGoodUpdate) {
  corvsim::SimConfig config;
  config.faults.corruptCode = true;
  Start(config);
  line().Send("[");
  EXPECT_EQ(line().Ask("?post!", '\r'), "0Code Corrupt\r");
  ASSERT_TRUE(StartLoader(line()));
  std::string failure;
  // Programming a full test image through the loader replaces the corrupt code, so the next
  // self-test reports good code.
  ASSERT_TRUE(ProgramImage(line(), MakeTestImage(3), {}, &failure)) << failure;
  line().Send("[");
  EXPECT_EQ(line().Ask("?post!", '\r'), "0Code Good\r");
}

TEST_F(SimFaultsTest, PostAlwaysCorruptEvenWhenTheFlashChecksOut) {
  corvsim::SimConfig config;
  config.faults.postAlwaysCorrupt = true;
  Start(config);
  line().Send("[");
  EXPECT_EQ(line().Ask("?post!", '\r'), "0Code Corrupt\r");
  // The self-test answer and the flash CRC disagree here: only the answer is forced.
  EXPECT_TRUE(sim_->Report().crcMatches);
}

TEST_F(SimFaultsTest, RefusesTheNamedFrameOnlyAndAcceptsItsRepeat) {
  corvsim::SimConfig config;
  config.faults.refuseFrames = {2};
  Start(config);
  ASSERT_TRUE(StartLoader(line()));
  EXPECT_EQ(line().Frame('X', "8000"), "+\r");
  EXPECT_EQ(line().Frame('X', "8200"), "-\r");
  // The repeat of a refused frame counts as a new frame, so it is accepted and only one refusal is
  // recorded.
  EXPECT_EQ(line().Frame('X', "8200"), "+\r");
  EXPECT_EQ(sim_->Report().refusedFrames, 1u);
}

TEST_F(SimFaultsTest, DroppedOrGarbledInputBytesSpoilTheFrame) {
  Start(corvsim::SimConfig{});
  ASSERT_TRUE(StartLoader(line()));
  for (bool drop : {true, false}) {
    // The third byte of the next frame: if 40 bytes have come in, the next is 41 and the third is
    // 43.
    uint64_t third = NextByteIn() + 2;
    // The running simulator is changed in place; the first pass drops that byte and the second
    // garbles it.
    sim_->Update([&](corvsim::SimConfig& c) { (drop ? c.faults.dropIn : c.faults.garbleIn) = {third}; });
    EXPECT_EQ(line().Frame('X', "8000"), "-\r") << (drop ? "drop" : "garble");
    EXPECT_EQ(line().Frame('X', "8000"), "+\r");
  }
  // One bad frame is recorded for each pass; the retry in each pass is clean.
  EXPECT_EQ(sim_->Report().badFrames, 2u);
}

TEST_F(SimFaultsTest, DroppedOrGarbledOutputBytes) {
  Start(corvsim::SimConfig{});
  // Output bytes are numbered after those already sent, so out + 3 and out + 4 fall in the next
  // answer.
  uint64_t out = sim_->Report().bytesOut;
  // "\r\nNTB 1.23\r\n>": byte 3 is the 'N', byte 4 the 'T'.
  sim_->Update([&](corvsim::SimConfig& c) {
    c.faults.dropOut = {out + 3};
    c.faults.garbleOut = {out + 4};
  });
  // The dropped 'N' is missing, and the garbled 'T' arrives as 'U'.
  EXPECT_EQ(line().Ask("get -ver\r", '>'), "\r\nUB 1.23\r\n>");
  // Each position is passed once, so the second answer is whole.
  EXPECT_EQ(line().Ask("get -ver\r", '>'), "\r\nNTB 1.23\r\n>");
}

TEST_F(SimFaultsTest, CutLinkAfterBlocksStaysDeadUntilRestored) {
  corvsim::SimConfig config;
  // After two written blocks the link goes dead: the third write, a bare CR and device commands
  // all go unanswered.
  config.faults.cutAfterBlocks = 2;
  Start(config);
  ASSERT_TRUE(StartLoader(line()));
  EXPECT_EQ(line().Frame('@', "8000"), "+\r");
  EXPECT_EQ(line().Frame('W', "0000"), "+\r");
  EXPECT_EQ(line().Frame('W', "0000"), "+\r");
  EXPECT_EQ(line().Frame('W', "0000", 300), "");
  EXPECT_EQ(line().Ask("\r", '\r', 200), "");
  line().Send("`");
  EXPECT_EQ(line().Ask("get -ver\r", '>', 200), "");
  corvsim::SimReport report = sim_->Report();
  EXPECT_TRUE(report.linkCut);
  EXPECT_EQ(report.blocksWritten, 2u);

  // Back on the line; the grave accent sent into the dead link was lost with everything else.
  sim_->RestoreLink();
  // The grave accent is sent again because the first one was lost, so the device prompt can
  // answer.
  line().Send("`");
  EXPECT_EQ(line().Ask("get -ver\r", '>'), "\r\nNTB 1.23\r\n>");
}

TEST_F(SimFaultsTest, SlowAnswersComeNoSoonerThanAsked) {
  corvsim::SimConfig config;
  config.faults.slowAnswerMs = 300;
  Start(config);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line().Ask("get -ver\r", '>', 2000), "\r\nNTB 1.23\r\n>");
  // A 10 ms margin below the configured 300 ms leaves room for clock granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
}

TEST_F(SimFaultsTest, BaudPacingHoldsBytesToTheLineRate) {
  corvsim::SimConfig config;
  config.timing.baudPacing = true;
  Start(config);
  std::string longCommand(150, 'x');
  auto start = std::chrono::steady_clock::now();
  // 150 x's are not a known command, so the device answers ERROR.
  EXPECT_EQ(line().Ask(longCommand + "\r", '>', 3000), "\r\nERROR\r\n>");
  // 151 bytes in and 10 out at 9600 baud 8N1: about 168 ms on the wire.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  // The modelled time is 161 bytes at 10 bits each over 9600 baud, about 167.7 ms, checked to
  // within 1 ms.
  EXPECT_NEAR(sim_->Report().lineMs, 161 * 10000.0 / 9600, 1.0);
}

TEST_F(SimFaultsTest, DeviceTimesAreModelledAlwaysAndWaitedOnRequest) {
  // The modelled erase time is counted in both passes; real waiting happens only when deviceTimes
  // is set.
  for (bool wait : {false, true}) {
    corvsim::SimConfig config;
    config.timing.deviceTimes = wait;
    config.timing.eraseMsPerSegment = 40;
    Start(config);
    ASSERT_TRUE(StartLoader(line()));
    double before = sim_->Report().deviceMs;
    auto start = std::chrono::steady_clock::now();
    // 0x8000 to 0x8800 in steps of 0x200 gives five segments, so 5 × 40 = 200 ms modelled, with 10
    // ms slack on the wait.
    for (uint32_t a = 0x8000; a < 0x8A00; a += 0x200) {
      char address[8];
      std::snprintf(address, sizeof address, "%04X", a);
      EXPECT_EQ(line().Frame('X', address), "+\r");
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NEAR(sim_->Report().deviceMs - before, 5 * 40.0, 0.01);
    if (wait) {
      EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    }
  }
}

TEST_F(SimFaultsTest, LateAnswersKeepTheLineInOrderAndRepeatedAnswersComeTwice) {
  corvsim::SimConfig config;
  CommandFault late{FaultKind::LateAnswer, "?X4!", 1};
  late.delayMs = 800;
  config.faults.commands.push_back(late);
  CommandFault lateAlways{FaultKind::LateAnswer, "?X#", 0};
  lateAlways.delayMs = 800;
  config.faults.commands.push_back(lateAlways);
  config.faults.commands.push_back(CommandFault{FaultKind::RepeatAnswer, "?X8!", 1});
  Start(config);
  // Everything that comes within `ms`, up to `lines` answers.
  auto gather = [&](size_t lines, uint32_t ms) {
    std::string all;
    for (uint32_t waited = 0; waited < ms && static_cast<size_t>(std::count(all.begin(), all.end(), '\r')) < lines;
         waited += 100) {
      all += line().Collect('\r', 100);
    }
    return all;
  };
  line().Send("[");
  // Nothing within the wait; a command sent meanwhile is answered behind the late answer.
  EXPECT_EQ(line().Ask("?X4!", '\r', 150), "");
  line().Send("?!");
  const std::string x4 = "0 " + config.sensor.calibrationX4 + "\r";
  EXPECT_EQ(gather(2, 3000), x4 + "0\r");
  // times 1 makes the delay a one-off, so the repeat of the query is answered at once.
  EXPECT_EQ(line().Ask("?X4!", '\r'), x4);  // once only
  for (int i = 0; i < 2; ++i) {
    // "?X#" with times 0 delays "?X#!" on each pass.
    EXPECT_EQ(line().Ask("?X#!", '\r', 150), "");  // every time
    EXPECT_EQ(gather(1, 3000), "0 HQ3-104711\r");
  }
  line().Send("?X8!");
  // The repeat fault sends the answer twice once; the next query, after it is spent, gets a single
  // answer within 500 ms.
  EXPECT_EQ(gather(2, 2000), "0p\r0p\r");
  line().Send("?X8!");
  EXPECT_EQ(gather(2, 500), "0p\r");
  const std::vector<std::string> faults = sim_->Report().faults;
  // Four faults: the once-late "?X4!", the two late "?X#!" and one repeat.
  ASSERT_EQ(faults.size(), 4u);
  EXPECT_EQ(faults[0], "late-answer sdi ?X4!");
  EXPECT_EQ(faults[3], "repeat-answer sdi ?X8!");
}

TEST_F(SimFaultsTest, DeviceStartsInABridgeAndMayIgnoreDtr) {
  corvsim::SimConfig config;
  config.device.startBridge = ']';
  config.device.ignoreDtr = true;
  config.sensor.loader = corvsim::LoaderState::Connected;
  Start(config);
  EXPECT_EQ(sim_->Report().mode, "loader-bridge");
  // Starting in the ']' bridge with the loader connected, a bare CR reaches the loader, which
  // answers "?\r".
  EXPECT_EQ(line().Ask("\r", '\r'), "?\r");  // the loader, not the device's prompt
  // The hang-up is polled for up to a second in 10 ms steps.
  line_.reset();  // the host goes: DTR drops, and the device does not care
  for (int i = 0; i < 100 && sim_->Report().hangups == 0; ++i) DelayMs(10);
  EXPECT_EQ(sim_->Report().hangups, 1u);
  EXPECT_EQ(sim_->Report().mode, "loader-bridge");
  line_ = std::make_unique<SimLine>(sim_->PortPath());
  ASSERT_TRUE(line().ok());
  // The grave accent leaves the loader bridge and returns to the device prompt, while the loader
  // stays connected.
  line().Send("`");
  EXPECT_EQ(line().Ask("get -ver\r", '>'), "\r\nNTB 1.23\r\n>");
  EXPECT_EQ(sim_->Report().loader, "connected");

  config.device.startBridge = '[';
  config.device.ignoreDtr = false;
  config.sensor.loader = corvsim::LoaderState::Off;
  Start(config);
  // In the second start the device begins in the SDI bridge, so "?!" is answered with no '[' sent
  // first.
  EXPECT_EQ(line().Ask("?!", '\r'), "0\r");  // relayed straight away
}

}  // namespace
