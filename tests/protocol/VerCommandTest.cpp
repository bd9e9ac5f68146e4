// Reading the device's identity: the version answer, loaders on the line, relays, old Tq3 firmware
// through "show", and the baud-rate change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelFixture.h"
#include "common/CorvCodes.h"
#include "serial/Timing.h"

using namespace corv;

namespace {

// Commands as the channel writes them, each ended by a carriage return. kShowAnswer is a complete
// show answer whose fields the old-firmware tests expect back.
constexpr const char* kVer = "get -ver\r";
constexpr const char* kShow = "show\r";
const std::string kShowAnswer = "\rID: TQ3-17\r\nVersion: 1.12\r\nRadio: 4\r\nWake: 2\r\nResets: 9\r\n>";

// One script step per answer, all expecting the same command. The number of answers is therefore
// the number of writes the peer takes before the script is met.
std::vector<PtyPeer::Step> Answers(const char* command, const std::vector<std::string>& answers) {
  std::vector<PtyPeer::Step> steps;
  for (const auto& a : answers) steps.push_back({command, a, 0});
  return steps;
}

using VerCommandTest = ChannelFixture;

// Each answer is read on a fresh channel. The text between the line ends becomes versionText, and
// its digits become versionNumber: "1.23" gives 123 and "3.1" gives 310. An unknown name such as
// WIDGET still succeeds, with family 0, and lower-case "jd" is accepted.
TEST_F(VerCommandTest, VersionAnswersFillTheIdentity) {
  const struct {
    std::string answer;
    uint8_t family;
    int32_t version;
    uint32_t mask;
    const char* text;
  } cases[] = {
      {"\rNTB 1.23\r\n>", 8, 123, 0x3007, "NTB 1.23"},
      {"\r\njd 2.05\r\n>", 10, 205, 0x1D3083, "jd 2.05"},
      {"\rTQ30 1.19\r\n>", 3, 119, 0xE7FFF7, "TQ30 1.19"},
      {"\rTQ30 2.02\r\n>", 3, 202, 0x5E7FFF7, "TQ30 2.02"},
      {"\rRC 1.09\r\n>", 4, 109, 0x24583, "RC 1.09"},
      {"\rTQ3B 2.04\r\n>", 6, 204, 0x474BE, "TQ3B 2.04"},
      {"\rWIDGET 3.1\r\n>", 0, 310, 0x1005, "WIDGET 3.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Reopen();
    peer->Run(Answers(kVer, {c.answer}));
    EXPECT_EQ(VerCommand(*channel, 0), kOk);
    ExpectScriptMet();
    EXPECT_EQ(channel->identity.family, c.family);
    EXPECT_EQ(channel->identity.versionNumber, c.version);
    EXPECT_EQ(channel->identity.capabilityMask, c.mask);
    EXPECT_STREQ(channel->identity.versionText, c.text);
    // Every answer to get -ver here leaves the firmware marked as new.
    EXPECT_TRUE(channel->identity.newFirmware);
  }
  EXPECT_NE(LogText().find("VerCommand found \"NTB 1.23\" ver 123"), std::string::npos);
}

// The identity is filled with stale values first, so each failure must be seen to clear family,
// text and number.
TEST_F(VerCommandTest, FailuresEndWithTheirCodeAndClearTheIdentity) {
  // tries 1: every round is one command.
  const struct {
    const char* name;
    std::vector<std::string> answers;
    int32_t result;
    int writes;
  } cases[] = {
      {"loader active", {"+ABCD"}, kErrLoaderActive, 1},
      {"echoed command", {"get -ver\r>"}, kErrEcho, 1},
      {"short plus is no loader", {"+AB", "+AB", "+AB", "+AB"}, kErrNotRecognised, 4},
      {"relay", {"1>", "1>", "1>", "1>"}, kErrEcho, 4},
      {"undecipherable", {"\rhello\r\n>", "\rhello\r\n>", "\rhello\r\n>", "\rhello\r\n>"}, kErrNotRecognised, 4},
      {"version without digits", {"\rNTB 1.\r\n>", "\rNTB 1.\r\n>", "\rNTB 1.\r\n>", "\rNTB 1.\r\n>"},
       kErrNotRecognised, 4},
      {"prompt only three times", {"\r>", "\r>", "\r>"}, kErrNotRecognised, 3},
      {"never answered, single try goes on", {"", "", "", ""}, kErrNoAnswer, 4},
  };
  // A loader answer or an echo ends after one write. A short "+AB", a relay prompt, undecipherable
  // text or a version without digits is retried up to four writes, and three bare prompts end
  // after three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    channel->identity.family = 7;
    std::snprintf(channel->identity.versionText, sizeof channel->identity.versionText, "old");
    channel->identity.versionNumber = 5;
    // Gives the peer time for as many scripted answers as the case has.
    channel->settings.extraTimeout = PeerSlackFor(c.answers);
    peer->Run(Answers(kVer, c.answers));
    EXPECT_EQ(VerCommand(*channel, 0), c.result);
    ExpectScriptMet();
    EXPECT_EQ(Count(Sent(), kVer), c.writes);
    EXPECT_EQ(channel->identity.family, 0);
    EXPECT_STREQ(channel->identity.versionText, "");
    EXPECT_EQ(channel->identity.versionNumber, 0);
  }
  // Both log lines are matched as written, spelling included; the undecipherable answer is logged
  // raw with its line ends.
  EXPECT_NE(LogText().find("VerCommand couldn't deciper \"\rhello\r\n>\""), std::string::npos);
  EXPECT_NE(LogText().find("VerCommand failed with error -80"), std::string::npos);
}

// With two tries, a silent device gets one round of two writes, where a single try went on for
// four rounds.
TEST_F(VerCommandTest, NoAnswerWithSeveralTriesStopsAfterTheFirstRound) {
  Reopen(2);
  channel->settings.extraTimeout = 0;  // nothing to wait for
  EXPECT_EQ(VerCommand(*channel, 0), kErrNoAnswer);
  EXPECT_EQ(Count(Sent(), kVer), 2);  // one round of two attempts
}

// After "$", VerCommand waits at least three seconds and asks once more before ending with
// kErrLoaderWaiting.
TEST_F(VerCommandTest, WaitingLoaderIsGivenThreeSecondsThenReported) {
  peer->Run(Answers(kVer, {"$", "$"}));
  const uint32_t start = TickMs();
  EXPECT_EQ(VerCommand(*channel, 0), kErrLoaderWaiting);
  EXPECT_GE(TickMs() - start, 3000u);
  ExpectScriptMet();
  EXPECT_EQ(Count(Sent(), kVer), 2);
}

// Two ERROR answers to get -ver make it fall back to show. ID, Version, Radio and Wake fill the
// identity, while Resets goes to channel->resets.
TEST_F(VerCommandTest, OldTq3FirmwareIsReadThroughShow) {
  peer->Run({{kVer, "\rERROR\r\n>", 0}, {kVer, "\rERROR\r\n>", 0}, {kShow, kShowAnswer, 0}});
  EXPECT_EQ(VerCommand(*channel, 0), kOk);
  ExpectScriptMet();
  const ChannelIdentity& id = channel->identity;
  EXPECT_FALSE(id.newFirmware);
  EXPECT_EQ(id.family, 2);
  EXPECT_EQ(id.capabilityMask, 0x331Cu);
  EXPECT_STREQ(id.deviceName, "TQ3-17");
  EXPECT_STREQ(id.versionText, "1.12");
  EXPECT_EQ(id.versionNumber, 112);
  EXPECT_EQ(id.radio, 4);
  EXPECT_EQ(id.wake, 2);
  EXPECT_EQ(channel->resets, 9);
  EXPECT_NE(LogText().find("VerCommand found Tq3 with old firmware"), std::string::npos);
  EXPECT_NE(LogText().find("ParseShowCommand found TQ3-17:1.12:4:2:9"), std::string::npos);

  // Known as old firmware now: the next reading goes straight to "show".
  peer->Run({{kShow, kShowAnswer, 0}});
  EXPECT_EQ(VerCommand(*channel, 0), kOk);
  ExpectScriptMet();
  // Sent() counts from the start of the test, so still two get -ver writes means none was sent
  // this time.
  EXPECT_EQ(Count(Sent(), kVer), 2);
}

// With 1 as the second argument, two ERROR answers still give family 2, but show is never sent.
TEST_F(VerCommandTest, OldTq3WithoutShowWhenAsked) {
  peer->Run({{kVer, "\rERROR\r\n>", 0}, {kVer, "\rERROR\r\n>", 0}});
  EXPECT_EQ(VerCommand(*channel, 1), kOk);
  ExpectScriptMet();
  EXPECT_EQ(channel->identity.family, 2);
  EXPECT_EQ(Count(Sent(), kShow), 0);
}

// Family 2 is set first, as the old-firmware path sets it. Version 1.09 is below 1.10 and refused
// as not supported. A missing or unreadable field fails recognition and blanks the identity, with
// versionNumber and wake at -1.
TEST_F(VerCommandTest, ShowAnswers) {
  const struct {
    const char* name;
    std::string answer;
    int32_t result;
  } cases[] = {
      {"complete", kShowAnswer, kOk},
      {"firmware older than 1.10", "\rID: TQ3-1\r\nVersion: 1.09\r\nRadio: 4\r\nWake: 2\r\nResets: 9\r\n>",
       kErrNotSupported},
      {"wake missing", "\rID: TQ3-1\r\nVersion: 1.12\r\nRadio: 4\r\nResets: 9\r\n>", kErrNotRecognised},
      {"version unreadable", "\rID: TQ3-1\r\nVersion: x\r\nRadio: 4\r\nWake: 2\r\nResets: 9\r\n>",
       kErrNotRecognised},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    channel->identity.family = 2;
    peer->Run({{kShow, c.answer, 0}});
    EXPECT_EQ(ParseShowCommand(*channel, nullptr), c.result);
    ExpectScriptMet();
    if (c.result == kErrNotRecognised) {
      EXPECT_STREQ(channel->identity.deviceName, "");
      EXPECT_EQ(channel->identity.versionNumber, -1);
      EXPECT_EQ(channel->identity.wake, -1);
      EXPECT_STREQ(channel->identity.versionText, "");
    }
  }
  EXPECT_NE(LogText().find(" and 8 ("), std::string::npos);
  EXPECT_NE(LogText().find("ParseShowCommand failed with errors "), std::string::npos);
}

TEST_F(VerCommandTest, ShowGivesTheNameAloneAndRefusesNewFirmware) {
  channel->identity.family = 2;
  peer->Run({{kShow, kShowAnswer, 0}});
  char name[9] = {};
  // With a buffer given, the device name is copied there; nine bytes hold "TQ3-17" and its
  // terminator.
  EXPECT_EQ(ParseShowCommand(*channel, name), kOk);
  ExpectScriptMet();
  EXPECT_STREQ(name, "TQ3-17");

  channel->identity.newFirmware = true;
  // Once the firmware is new, show is refused with kErrOutOfRange before anything is written, so
  // the count stays at one.
  EXPECT_EQ(ParseShowCommand(*channel, nullptr), kErrOutOfRange);
  EXPECT_EQ(Count(Sent(), kShow), 1);
}

using SetBaudCommandTest = ChannelFixture;

// Rates 9600 to 460800 map to codes 0 to 6. Any other rate here, 4800 or 1200, is sent as code 0,
// and 4800 is logged as unsupported.
TEST_F(SetBaudCommandTest, RatesBecomeCodes) {
  const struct {
    uint32_t baud;
    const char* command;
  } cases[] = {
      {9600, "set -baud 0\r"},   {19200, "set -baud 1\r"},  {38400, "set -baud 2\r"},
      {57600, "set -baud 3\r"},  {115200, "set -baud 4\r"}, {230400, "set -baud 5\r"},
      {460800, "set -baud 6\r"}, {4800, "set -baud 0\r"},   {1200, "set -baud 0\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    Reopen();
    // SetBaudCommand needs new firmware; without it the command is refused, as the last test
    // shows.
    channel->identity.newFirmware = true;
    peer->Run({{c.command, "\rOK\r\n>", 0}});
    EXPECT_EQ(SetBaudCommand(*channel, c.baud), kOk);
    ExpectScriptMet();
  }
  EXPECT_NE(LogText().find("SetBaudCommand: unsupported baud rate 4800, using 9600"), std::string::npos);
}

// A bare prompt is retried and a NO ends at once. Silence counts as success only when the new rate
// is 9600.
TEST_F(SetBaudCommandTest, Answers) {
  const struct {
    const char* name;
    uint32_t baud;
    uint32_t tries;
    std::vector<std::string> answers;
    int32_t result;
    int writes;
  } cases[] = {
      {"prompt, then OK", 19200, 3, {"\r>", "\rOK\r\n>"}, kOk, 2},
      {"refused at once", 19200, 3, {"\rNO\r\n>"}, kErrNotRecognised, 1},
      {"silence going to 9600 is success", 9600, 1, {""}, kOk, 1},
      {"silence going elsewhere", 19200, 1, {""}, kErrNoAnswer, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.tries);
    channel->identity.newFirmware = true;
    char command[32];
    // 9600 is code 0, and 19200, the only other rate in these cases, is code 1.
    std::snprintf(command, sizeof command, "set -baud %d\r", c.baud == 9600 ? 0 : 1);
    channel->settings.extraTimeout = PeerSlackFor(c.answers);
    peer->Run(Answers(command, c.answers));
    EXPECT_EQ(SetBaudCommand(*channel, c.baud), c.result);
    ExpectScriptMet();
    EXPECT_EQ(Count(Sent(), command), c.writes);
  }
}

TEST_F(SetBaudCommandTest, DeviceWithoutNewFirmwareCannotChange) {
  // Refused without a single byte written.
  EXPECT_EQ(SetBaudCommand(*channel, 19200), kErrRefused);
  EXPECT_EQ(Sent(), "");
}

}  // namespace
